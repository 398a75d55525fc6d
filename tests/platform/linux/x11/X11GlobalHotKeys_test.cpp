// The system-wide keys against a real Xvfb, pressed with XTest: every lock
// combination, a key another client holds, keyboard map changes, auto-repeat,
// Escape coming and going, and the hub's own actions through the real grabs.

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/Hub.h"
#include "app/OverlayController.h"
#include "base/Clock.h"
#include "base/MemorySettings.h"
#include "base/PollLoop.h"
#include "platform/linux/x11/X11Errors.h"
#include "platform/linux/x11/X11GlobalHotKeys.h"

// clang-format off
#include "support/XServer.h"
#include <X11/XKBlib.h>
#include <X11/keysym.h>
// clang-format on

namespace vel {
namespace {

using test::XServer;

// The keyboard as the presenter uses it, through XTest on the test's own
// connection.
class Keyboard {
public:
    explicit Keyboard(XServer& server) : server_(server) {}

    KeyCode code(KeySym sym) const { return XKeysymToKeycode(server_.display, sym); }

    // Presses the keys in order and lets go of them in reverse.
    void chord(const std::vector<KeyCode>& keys) {
        for (KeyCode key : keys) XTestFakeKeyEvent(server_.display, key, True, CurrentTime);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            XTestFakeKeyEvent(server_.display, *it, False, CurrentTime);
        XSync(server_.display, False);
    }
    // Control+Alt+Super with the key at this code.
    void shortcutAt(KeyCode key) { chord({code(XK_Control_L), code(XK_Alt_L), code(XK_Super_L), key}); }
    void shortcut(KeySym key) { shortcutAt(code(key)); }

    unsigned lockedModifiers() {
        XkbStateRec state{};
        XkbGetState(server_.display, XkbUseCoreKbd, &state);
        return state.locked_mods;
    }
    // Turns the lock that this key toggles on or off.
    void setLock(KeySym lockKey, unsigned bit, bool on) {
        if (((lockedModifiers() & bit) != 0) != on) chord({code(lockKey)});
    }

private:
    XServer& server_;
};

class X11GlobalHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = XServer::missing()) GTEST_SKIP() << *why;
        ASSERT_TRUE(server.start()) << server.failure;
        keys = open();
        ASSERT_NE(keys, nullptr);
    }

    std::unique_ptr<X11GlobalHotKeys> open() {
        return X11GlobalHotKeys::open(
            loop, server.name, [this](X11GlobalHotKeys::LogLevel level, std::string_view line) {
                log.push_back(std::string(level == X11GlobalHotKeys::LogLevel::error ? "error: " : "") +
                              std::string(line));
            });
    }

    // Actions for every id of the set that record their id when run.
    GlobalHotKeysPort::Actions recording(HotKeySet set, std::vector<std::uint32_t>& into) {
        GlobalHotKeysPort::Actions actions;
        for (const HotKeyRow& row : hotKeyRows(set)) actions[row.id] = [&into, id = row.id] { into.push_back(id); };
        return actions;
    }

    // Turns the loop (and hands the test connection's own events to
    // `onEvent`) until `done` holds; the limit only ends a failing test.
    bool turnUntil(const std::function<bool()>& done, const std::function<void(const XEvent&)>& onEvent = {}) {
        return server.waitFor(
            done, onEvent, [this] { loop.runOnce(0.02); }, 20);
    }

    XServer server;
    ManualClock clock;
    PollLoop loop{clock};
    std::vector<std::string> log;
    std::unique_ptr<X11GlobalHotKeys> keys;
    std::vector<std::uint32_t> fired;
    Keyboard keyboard{server};
};

// The shortcut keys on a US keyboard, by id.
KeySym keyOf(std::uint32_t id) {
    switch (id) {
        case 1:
            return XK_d;
        case 2:
            return XK_z;
        case 3:
            return XK_x;
        case 4:
            return XK_0;
        case 5:
            return XK_s;
        case 6:
            return XK_w;
        case 7:
            return XK_3;
        case 8:
            return XK_p;
        case 9:
            return XK_a;
        case 10:
            return XK_c;
        case 11:
            return XK_r;
        case 12:
            return XK_i;
    }
    return NoSymbol;
}

TEST_F(X11GlobalHotKeysTest, EveryShortcutRunsItsOwnActionWhateverLockIsOn) {
    keys->registerKeys(HotKeySet::shortcuts, recording(HotKeySet::shortcuts, fired));
    EXPECT_EQ(keys->heldIds(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 10, 7}));
    EXPECT_TRUE(keys->refusedIds().empty());
    EXPECT_EQ(log, (std::vector<std::string>{"registered 12 of 12 shortcuts"}));

    for (std::uint32_t id = 1; id <= 12; ++id) {
        keyboard.shortcut(keyOf(id));
        ASSERT_TRUE(turnUntil([&] { return fired.size() == id; })) << "id " << id;
        EXPECT_EQ(fired.back(), id);
    }

    struct Locks {
        bool caps;
        bool num;
    };
    const unsigned numBit = Mod2Mask;
    for (const Locks locks : {Locks{true, false}, Locks{false, true}, Locks{true, true}, Locks{false, false}}) {
        keyboard.setLock(XK_Caps_Lock, LockMask, locks.caps);
        keyboard.setLock(XK_Num_Lock, numBit, locks.num);
        ASSERT_EQ(keyboard.lockedModifiers() & (LockMask | numBit),
                  (locks.caps ? LockMask : 0U) | (locks.num ? numBit : 0U));
        fired.clear();
        keyboard.shortcut(XK_d);
        EXPECT_TRUE(turnUntil([&] { return fired == std::vector<std::uint32_t>{1}; }))
            << "caps " << locks.caps << " num " << locks.num;
    }
}

TEST_F(X11GlobalHotKeysTest, AKeyAnotherClientHoldsIsRefusedForItsRowOnly) {
    // The test's own connection takes Control+Alt+Super+Z first.
    const KeyCode z = keyboard.code(XK_z);
    XGrabKey(server.display, z, ControlMask | Mod1Mask | Mod4Mask, server.root, False, GrabModeAsync, GrabModeAsync);
    XSync(server.display, False);

    // Whoever reads the refusal may press the keys after it at once: W comes
    // later in the table, and is already held when Z's refusal is said.
    std::optional<bool> laterKeyHeld;
    keys = X11GlobalHotKeys::open(loop, server.name, [&](X11GlobalHotKeys::LogLevel level, std::string_view line) {
        log.push_back(std::string(level == X11GlobalHotKeys::LogLevel::error ? "error: " : "") + std::string(line));
        if (level != X11GlobalHotKeys::LogLevel::error || laterKeyHeld) return;
        const KeyCode w = keyboard.code(XK_w);
        const unsigned modifiers = ControlMask | Mod1Mask | Mod4Mask;
        x11::ErrorTrap trap(server.display);
        XGrabKey(server.display, w, modifiers, server.root, False, GrabModeAsync, GrabModeAsync);
        laterKeyHeld = trap.failed();
        if (!*laterKeyHeld) XUngrabKey(server.display, w, modifiers, server.root);
    });
    ASSERT_NE(keys, nullptr);

    // A toolkit in the same process puts its own quiet error handler in
    // place after ours, as Qt's X11 platform does.
    const auto toolkitHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    keys->registerKeys(HotKeySet::shortcuts, recording(HotKeySet::shortcuts, fired));
    XSetErrorHandler(toolkitHandler);
    EXPECT_EQ(laterKeyHeld, std::optional<bool>(true)) << "Z's refusal was said before W was taken";
    EXPECT_EQ(keys->refusedIds(), (std::map<std::uint32_t, int>{{2, BadAccess}}));
    EXPECT_EQ(keys->heldIds(), (std::vector<std::uint32_t>{1, 3, 4, 5, 6, 8, 9, 11, 12, 10, 7}));
    EXPECT_EQ(log, (std::vector<std::string>{"error: shortcut Ctrl+Alt+Super+Z refused: 10",
                                             "registered 11 of 12 shortcuts"}));

    // Nothing of the refused row is kept: with a lock on, the key is free
    // for others too.
    {
        x11::ErrorTrap trap(server.display);
        XGrabKey(server.display, z, ControlMask | Mod1Mask | Mod4Mask | Mod2Mask, server.root, False, GrabModeAsync,
                 GrabModeAsync);
        EXPECT_FALSE(trap.failed()) << "X error " << trap.code();
    }

    // The other client keeps its key; the rest still work, with the locks
    // that the refused row would have grabbed too.
    int otherPresses = 0;
    const auto countOther = [&](const XEvent& e) {
        if (e.type == KeyPress && e.xkey.keycode == z) ++otherPresses;
    };
    keyboard.shortcutAt(z);
    ASSERT_TRUE(turnUntil([&] { return otherPresses == 1; }, countOther));
    keyboard.setLock(XK_Num_Lock, Mod2Mask, true);
    keyboard.shortcut(XK_x);
    ASSERT_TRUE(turnUntil([&] { return !fired.empty(); }, countOther));
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{3}));
}

TEST_F(X11GlobalHotKeysTest, RegisteringAgainReplacesTheKeysAndReleasingLetsOthersTakeThem) {
    std::vector<std::uint32_t> first;
    keys->registerKeys(HotKeySet::shortcuts, recording(HotKeySet::shortcuts, first));
    keys->registerKeys(HotKeySet::shortcuts, recording(HotKeySet::shortcuts, fired));
    EXPECT_EQ(keys->heldIds().size(), 12u);
    EXPECT_TRUE(keys->refusedIds().empty());

    // One press, one action, the second registration's; Undo marks the end.
    keyboard.shortcut(XK_d);
    keyboard.shortcut(XK_z);
    ASSERT_TRUE(turnUntil([&] { return fired.size() >= 2; }));
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(first.empty());

    // A registration for fewer ids grabs only those.
    GlobalHotKeysPort::Actions some;
    some[6] = [this] { fired.push_back(6); };
    keys->registerKeys(HotKeySet::shortcuts, std::move(some));
    EXPECT_EQ(keys->heldIds(), (std::vector<std::uint32_t>{6}));

    keys->unregisterAll();
    keys->unregisterAll();
    EXPECT_TRUE(keys->heldIds().empty());
    // Every variant is free for another client again.
    x11::ErrorTrap trap(server.display);
    for (unsigned locks : {0U, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                           static_cast<unsigned>(LockMask | Mod2Mask)})
        XGrabKey(server.display, keyboard.code(XK_w), ControlMask | Mod1Mask | Mod4Mask | locks, server.root, False,
                 GrabModeAsync, GrabModeAsync);
    EXPECT_FALSE(trap.failed()) << "X error " << trap.code();
}

TEST_F(X11GlobalHotKeysTest, AHeldShortcutRunsItsActionOnceWhileTheKeyboardRepeatsIt) {
    keys->registerKeys(HotKeySet::shortcuts, recording(HotKeySet::shortcuts, fired));
    // The server repeats a held key after 5 ms, every 5 ms.
    XAutoRepeatOn(server.display);
    ASSERT_TRUE(XkbSetAutoRepeatRate(server.display, XkbUseCoreKbd, 5, 5));
    const std::vector<KeyCode> modifiers = {keyboard.code(XK_Control_L), keyboard.code(XK_Alt_L),
                                            keyboard.code(XK_Super_L)};
    const KeyCode d = keyboard.code(XK_d);
    for (KeyCode key : modifiers) XTestFakeKeyEvent(server.display, key, True, CurrentTime);
    XTestFakeKeyEvent(server.display, d, True, CurrentTime);
    XSync(server.display, False);
    ASSERT_TRUE(turnUntil([&] { return keys->repeatsSeen() >= 3; }));
    XTestFakeKeyEvent(server.display, d, False, CurrentTime);
    for (KeyCode key : modifiers) XTestFakeKeyEvent(server.display, key, False, CurrentTime);
    XSync(server.display, False);

    // Undo marks the end; D pressed afresh counts again.
    keyboard.shortcut(XK_z);
    keyboard.shortcutAt(d);
    ASSERT_TRUE(turnUntil([&] { return fired.size() >= 3; }));
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{1, 2, 1}));
}

TEST_F(X11GlobalHotKeysTest, EscapeAloneGoesToItsOwnRegistrationAndIsFreeAgainWhenReleased) {
    std::unique_ptr<X11GlobalHotKeys> escape = open();
    ASSERT_NE(escape, nullptr);
    keys->registerKeys(HotKeySet::shortcuts, recording(HotKeySet::shortcuts, fired));
    std::vector<std::uint32_t> escapes;
    escape->registerKeys(HotKeySet::escape, recording(HotKeySet::escape, escapes));
    EXPECT_EQ(escape->heldIds(), (std::vector<std::uint32_t>{1}));

    const KeyCode esc = keyboard.code(XK_Escape);
    keyboard.setLock(XK_Num_Lock, Mod2Mask, true);
    keyboard.chord({esc});
    // Control+Alt+Super+Escape is no shortcut; Undo marks the end.
    keyboard.shortcutAt(esc);
    keyboard.shortcut(XK_z);
    ASSERT_TRUE(turnUntil([&] { return !escapes.empty() && !fired.empty(); }));
    EXPECT_EQ(escapes, (std::vector<std::uint32_t>{1}));
    // The shortcuts' own id 1 (Show or hide drawings) did not run.
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{2}));

    escape->unregisterAll();
    EXPECT_TRUE(escape->heldIds().empty());
    // Another client can take Escape at once, and gets the next press.
    x11::ErrorTrap trap(server.display);
    XGrabKey(server.display, esc, Mod2Mask, server.root, False, GrabModeAsync, GrabModeAsync);
    ASSERT_FALSE(trap.failed()) << "X error " << trap.code();
    int otherPresses = 0;
    keyboard.chord({esc});
    keyboard.shortcut(XK_z);
    ASSERT_TRUE(turnUntil([&] { return otherPresses == 1 && fired.size() == 2; },
                          [&](const XEvent& e) {
                              if (e.type == KeyPress && e.xkey.keycode == esc) ++otherPresses;
                          }));
    EXPECT_EQ(escapes.size(), 1u);
}

// Moves a key name (a key position) from one key code to another, as a new
// keyboard description would.
bool swapKeyNames(Display* display, KeyCode a, KeyCode b) {
    XkbDescPtr desc = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!desc) return false;
    bool done = false;
    if (XkbGetNames(display, XkbKeyNamesMask, desc) == Success && desc->names && desc->names->keys) {
        std::swap(desc->names->keys[a].name, desc->names->keys[b].name);
        XkbNameChangesRec changes{};
        changes.changed = XkbKeyNamesMask;
        changes.first_key = std::min(a, b);
        changes.num_keys = static_cast<unsigned char>(std::max(a, b) - changes.first_key + 1);
        done = XkbChangeNames(display, desc, &changes);
    }
    XkbFreeKeyboard(desc, 0, True);
    XSync(display, False);
    return done;
}

// The keyboard map of the keys from `first` to `last`: their names and
// symbols, as a server hands them out.
struct KeyMap {
    KeyCode first = 0;
    KeyCode last = 0;
    int perCode = 0;
    std::vector<KeySym> syms;
    std::vector<std::array<char, XkbKeyNameLength>> names;

    static KeyMap read(Display* display, KeyCode first, KeyCode last) {
        KeyMap map{first, last};
        const int count = last - first + 1;
        KeySym* syms = XGetKeyboardMapping(display, first, count, &map.perCode);
        map.syms.assign(syms, syms + static_cast<std::ptrdiff_t>(count) * map.perCode);
        XFree(syms);
        XkbDescPtr desc = XkbGetMap(display, 0, XkbUseCoreKbd);
        if (desc && XkbGetNames(display, XkbKeyNamesMask, desc) == Success && desc->names && desc->names->keys) {
            for (int code = first; code <= last; ++code) {
                std::array<char, XkbKeyNameLength> name{};
                std::copy_n(desc->names->keys[code].name, XkbKeyNameLength, name.begin());
                map.names.push_back(name);
            }
        }
        if (desc) XkbFreeKeyboard(desc, 0, True);
        return map;
    }
    // The same keys with no name and no symbol.
    KeyMap blank() const {
        KeyMap empty = *this;
        std::fill(empty.syms.begin(), empty.syms.end(), NoSymbol);
        for (auto& name : empty.names) name.fill(0);
        return empty;
    }
    bool write(Display* display) const {
        XChangeKeyboardMapping(display, first, perCode, const_cast<KeySym*>(syms.data()), last - first + 1);
        XkbDescPtr desc = XkbGetMap(display, 0, XkbUseCoreKbd);
        bool done = false;
        if (desc && XkbGetNames(display, XkbKeyNamesMask, desc) == Success && desc->names && desc->names->keys) {
            done = true;
            // A few keys a request, as the server takes them.
            for (int from = first; from <= last; from += 16) {
                const int to = std::min<int>(last, from + 15);
                for (int code = from; code <= to; ++code)
                    std::copy_n(names[code - first].begin(), XkbKeyNameLength, desc->names->keys[code].name);
                XkbNameChangesRec changes{};
                changes.changed = XkbKeyNamesMask;
                changes.first_key = static_cast<unsigned char>(from);
                changes.num_keys = static_cast<unsigned char>(to - from + 1);
                // A key the server has no name slot for refuses its change;
                // what the keys were given is read back by the test.
                (void)XkbChangeNames(display, desc, &changes);
            }
        }
        if (desc) XkbFreeKeyboard(desc, 0, True);
        XSync(display, False);
        return done;
    }
};

// A keyboard that lacks the keys is no other program holding them: the
// cause is said once, for all of them, and the keys are taken as soon as
// the keyboard has them.
TEST_F(X11GlobalHotKeysTest, KeysTheKeyboardLacksAreSaidOnceForWhatTheyAre) {
    int minKey = 0;
    int maxKey = 0;
    XDisplayKeycodes(server.display, &minKey, &maxKey);
    const KeyMap whole =
        KeyMap::read(server.display, static_cast<KeyCode>(minKey), static_cast<KeyCode>(std::min(maxKey, 255)));
    ASSERT_FALSE(whole.names.empty());
    // Looked up while the keyboard has them.
    const std::vector<KeyCode> modifiers = {keyboard.code(XK_Control_L), keyboard.code(XK_Alt_L),
                                            keyboard.code(XK_Super_L)};
    const KeyCode d = keyboard.code(XK_d);
    const KeyCode three = keyboard.code(XK_3);

    // A keyboard map without the shortcuts' keys (the server keeps the names
    // of some keys whatever is asked, so this is not a map with nothing).
    ASSERT_TRUE(whole.blank().write(server.display));
    keys = open();
    keys->registerKeys(HotKeySet::shortcuts, recording(HotKeySet::shortcuts, fired));
    EXPECT_TRUE(keys->heldIds().empty());
    // One line for the twelve, where each used to be a refusal of its own.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "error: No shortcut works: the keyboard in this session has none of their keys "
                       "(Ctrl+Alt+Super+D, Ctrl+Alt+Super+Z, Ctrl+Alt+Super+X, Ctrl+Alt+Super+0, Ctrl+Alt+Super+S, "
                       "Ctrl+Alt+Super+W, Ctrl+Alt+Super+P, Ctrl+Alt+Super+A, Ctrl+Alt+Super+R, Ctrl+Alt+Super+I, "
                       "Ctrl+Alt+Super+C, Ctrl+Alt+Super+3).",
                       "registered 0 of 12 shortcuts"}));

    // The map arrives: the keys are taken and work.
    const unsigned before = keys->keyboardChanges();
    ASSERT_TRUE(whole.write(server.display));
    ASSERT_TRUE(turnUntil([&] { return keys->keyboardChanges() > before && keys->heldIds().size() == 12; }));
    std::vector<KeyCode> chord = modifiers;
    chord.push_back(d);
    keyboard.chord(chord);
    ASSERT_TRUE(turnUntil([&] { return !fired.empty(); }));
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{1}));

    // A map without two of the keys: one line names both.
    KeyMap lacking = whole;
    for (KeyCode code : {d, three}) {
        std::fill_n(lacking.syms.begin() + (code - whole.first) * whole.perCode, whole.perCode, NoSymbol);
        lacking.names[code - whole.first].fill(0);
    }
    ASSERT_TRUE(lacking.write(server.display));
    log.clear();
    keys->registerKeys(HotKeySet::shortcuts, recording(HotKeySet::shortcuts, fired));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "error: shortcuts Ctrl+Alt+Super+D, Ctrl+Alt+Super+3: the keyboard in this session has no "
                       "such key.",
                       "registered 10 of 12 shortcuts"}));
    EXPECT_EQ(keys->refusedIds(), (std::map<std::uint32_t, int>{{1, 0}, {7, 0}}));
    ASSERT_TRUE(whole.write(server.display));
}

TEST_F(X11GlobalHotKeysTest, TheGrabsFollowKeyboardMapChanges) {
    keys->registerKeys(HotKeySet::shortcuts, recording(HotKeySet::shortcuts, fired));
    const KeyCode d = keyboard.code(XK_d);
    const KeyCode f = keyboard.code(XK_f);
    const KeyCode q = keyboard.code(XK_q);
    const KeyCode z = keyboard.code(XK_z);
    // Each change is made after the previous step's last press came through,
    // so the notice waited for is this change's.
    const auto changeAndWait = [&](const std::function<void()>& change) {
        const unsigned before = keys->keyboardChanges();
        change();
        return turnUntil([&] { return keys->keyboardChanges() > before; });
    };

    // A layout that types d on another key: the shortcut stays on the key
    // where D is on the keyboard, not on the key that now types d.
    ASSERT_TRUE(changeAndWait([&] {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(server.display, d, 1, &per);
        XChangeKeyboardMapping(server.display, q, per, syms, 1);
        XFree(syms);
        XSync(server.display, False);
    }));
    keyboard.shortcutAt(q);
    keyboard.shortcutAt(d);
    keyboard.shortcutAt(z);
    ASSERT_TRUE(turnUntil([&] { return fired.size() >= 2; }));
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{1, 2}));

    // The key names move: the position of D is now the key at f's code.
    ASSERT_TRUE(changeAndWait([&] { ASSERT_TRUE(swapKeyNames(server.display, d, f)); }));
    fired.clear();
    keyboard.shortcutAt(d);
    keyboard.shortcutAt(f);
    keyboard.shortcutAt(z);
    ASSERT_TRUE(turnUntil([&] { return fired.size() >= 2; }));
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{1, 2}));

    // Num Lock moves to another modifier bit: the lock variants follow.
    ASSERT_TRUE(changeAndWait([&] {
        const KeyCode numLock = keyboard.code(XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(server.display);
        map = XDeleteModifiermapEntry(map, numLock, Mod2MapIndex);
        map = XInsertModifiermapEntry(map, numLock, Mod3MapIndex);
        ASSERT_EQ(XSetModifierMapping(server.display, map), MappingSuccess);
        XFreeModifiermap(map);
        XSync(server.display, False);
    }));
    keyboard.chord({keyboard.code(XK_Num_Lock)});
    ASSERT_EQ(keyboard.lockedModifiers() & (Mod2Mask | Mod3Mask), static_cast<unsigned>(Mod3Mask));
    fired.clear();
    keyboard.shortcutAt(f);
    ASSERT_TRUE(turnUntil([&] { return !fired.empty(); }));
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{1}));
}

// The hub with the real grabs: the whiteboard's shortcut opens the board,
// which arms Escape, and Escape closes it and lets go of the key.
TEST_F(X11GlobalHotKeysTest, TheHubsShortcutsAndEscapeWorkThroughTheGrabs) {
    MemorySettings settings;
    std::shared_ptr<X11GlobalHotKeys> shortcuts = std::move(keys);
    std::shared_ptr<X11GlobalHotKeys> escape = open();
    ASSERT_NE(escape, nullptr);
    HubServices services(ServiceMode::withServices, loop, clock, settings);
    services.serverPort = 0;
    services.serverBind = BindAddress::loopbackOnly;
    services.hotKeys = shortcuts;
    services.escapeKey = escape;
    std::shared_ptr<Hub> hub = Hub::create(std::move(services));
    EXPECT_EQ(shortcuts->heldIds().size(), 12u);
    EXPECT_TRUE(escape->heldIds().empty());

    keyboard.shortcut(XK_w);
    ASSERT_TRUE(turnUntil([&] { return hub->model().board() == "white"; }));
    EXPECT_EQ(escape->heldIds(), (std::vector<std::uint32_t>{1}));

    keyboard.chord({keyboard.code(XK_Escape)});
    ASSERT_TRUE(turnUntil([&] { return hub->model().board().empty(); }));
    EXPECT_TRUE(escape->heldIds().empty());

    // Switched off, the keys go; switched on, they come back once.
    hub->overlayController().keys().setShortcutsEnabled(false);
    EXPECT_TRUE(shortcuts->heldIds().empty());
    hub->overlayController().keys().setShortcutsEnabled(true);
    EXPECT_EQ(shortcuts->heldIds().size(), 12u);
    keyboard.shortcut(XK_w);
    ASSERT_TRUE(turnUntil([&] { return hub->model().board() == "white"; }));
    hub.reset();
}

}  // namespace
}  // namespace vel

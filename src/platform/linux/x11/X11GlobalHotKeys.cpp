#include "platform/linux/x11/X11GlobalHotKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Errors.h"

namespace vel {

namespace {

// Where each key of the ANSI layout sits: the keyboard's own name for that
// position, and the key's character on a US layout for a server that names
// no keys.
struct Position {
    int keyCode;
    const char* name;
    KeySym keysym;
};

constexpr std::array<Position, 37> positions = {{
    {0, "AC01", XK_a},  {1, "AC02", XK_s},      {2, "AC03", XK_d},  {3, "AC04", XK_f},  {4, "AC06", XK_h},
    {5, "AC05", XK_g},  {6, "AB01", XK_z},      {7, "AB02", XK_x},  {8, "AB03", XK_c},  {9, "AB04", XK_v},
    {11, "AB05", XK_b}, {12, "AD01", XK_q},     {13, "AD02", XK_w}, {14, "AD03", XK_e}, {15, "AD04", XK_r},
    {16, "AD06", XK_y}, {17, "AD05", XK_t},     {18, "AE01", XK_1}, {19, "AE02", XK_2}, {20, "AE03", XK_3},
    {21, "AE04", XK_4}, {22, "AE06", XK_6},     {23, "AE05", XK_5}, {25, "AE09", XK_9}, {26, "AE07", XK_7},
    {28, "AE08", XK_8}, {29, "AE10", XK_0},     {31, "AD09", XK_o}, {32, "AD07", XK_u}, {34, "AD08", XK_i},
    {35, "AD10", XK_p}, {37, "AC09", XK_l},     {38, "AC07", XK_j}, {40, "AC08", XK_k}, {45, "AB06", XK_n},
    {46, "AB07", XK_m}, {53, "ESC", XK_Escape},
}};

const Position* positionOf(int keyCode) {
    for (const Position& p : positions)
        if (p.keyCode == keyCode) return &p;
    return nullptr;
}

constexpr unsigned allModifiers =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// The keyboard as the server has it now, read afresh (Xlib's own copy may
// lag behind a change we are just being told of).
struct Keyboard {
    std::map<std::string, KeyCode> byName;
    int minKey = 0;
    int perCode = 0;
    std::vector<KeySym> syms;
    unsigned numLock = 0;
    unsigned alt = Mod1Mask;
    unsigned super = Mod4Mask;

    bool produces(KeyCode code, KeySym wanted) const {
        const int row = code - minKey;
        if (row < 0 || perCode <= 0) return false;
        const std::size_t start = static_cast<std::size_t>(row) * static_cast<std::size_t>(perCode);
        // The plain and shifted symbols of the first group.
        for (std::size_t i = start; i < start + std::min<std::size_t>(2, perCode) && i < syms.size(); ++i)
            if (syms[i] == wanted) return true;
        return false;
    }
    bool producesAnyLevel(KeyCode code, KeySym wanted) const {
        const int row = code - minKey;
        if (row < 0 || perCode <= 0) return false;
        const std::size_t start = static_cast<std::size_t>(row) * static_cast<std::size_t>(perCode);
        for (std::size_t i = start; i < start + static_cast<std::size_t>(perCode) && i < syms.size(); ++i)
            if (syms[i] == wanted) return true;
        return false;
    }

    // A server whose keyboard names no key and gives no key a symbol: an
    // XWayland whose seat has not handed it a keyboard map.
    bool empty() const {
        return byName.empty() && std::all_of(syms.begin(), syms.end(), [](KeySym sym) { return sym == NoSymbol; });
    }

    std::optional<KeyCode> codeOf(int keyCode) const {
        const Position* p = positionOf(keyCode);
        if (!p) return std::nullopt;
        if (auto it = byName.find(p->name); it != byName.end()) return it->second;
        const int keys = perCode > 0 ? static_cast<int>(syms.size()) / perCode : 0;
        for (int i = 0; i < keys; ++i) {
            const auto code = static_cast<KeyCode>(minKey + i);
            if (produces(code, p->keysym)) return code;
        }
        return std::nullopt;
    }
};

Keyboard readKeyboard(Display* display, bool xkb) {
    Keyboard keyboard;
    int minKey = 0;
    int maxKey = 0;
    XDisplayKeycodes(display, &minKey, &maxKey);
    keyboard.minKey = minKey;
    if (KeySym* syms =
            XGetKeyboardMapping(display, static_cast<KeyCode>(minKey), maxKey - minKey + 1, &keyboard.perCode)) {
        keyboard.syms.assign(syms, syms + static_cast<std::size_t>(maxKey - minKey + 1) *
                                              static_cast<std::size_t>(std::max(0, keyboard.perCode)));
        XFree(syms);
    }
    // Which modifier bit each lock and modifier key sets: Num Lock has no
    // fixed bit, and a keymap may move Alt or Super.
    bool altFound = false;
    bool superFound = false;
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        for (int mod = 0; mod < 8; ++mod) {
            const unsigned bit = 1U << mod;
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
                if (code == 0) continue;
                if (keyboard.producesAnyLevel(code, XK_Num_Lock)) keyboard.numLock |= bit;
                if (!altFound && mod > 2 &&
                    (keyboard.producesAnyLevel(code, XK_Alt_L) || keyboard.producesAnyLevel(code, XK_Alt_R))) {
                    keyboard.alt = bit;
                    altFound = true;
                }
                if (!superFound && mod > 2 &&
                    (keyboard.producesAnyLevel(code, XK_Super_L) || keyboard.producesAnyLevel(code, XK_Super_R))) {
                    keyboard.super = bit;
                    superFound = true;
                }
            }
        }
        XFreeModifiermap(map);
    }
    // Caps Lock's own bit is never also Num Lock's.
    keyboard.numLock &= ~static_cast<unsigned>(LockMask);
    if (xkb) {
        if (XkbDescPtr desc = XkbGetMap(display, 0, XkbUseCoreKbd)) {
            if (XkbGetNames(display, XkbKeyNamesMask, desc) == Success && desc->names && desc->names->keys) {
                for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
                    const char* raw = desc->names->keys[code].name;
                    const std::string name(raw, strnlen(raw, XkbKeyNameLength));
                    // The first key of a name wins, as the server resolves it.
                    if (!name.empty()) keyboard.byName.emplace(name, static_cast<KeyCode>(code));
                }
            }
            XkbFreeKeyboard(desc, 0, True);
        }
    }
    return keyboard;
}

struct Grab {
    std::uint32_t id;
    KeyCode code;
    bool operator==(const Grab&) const = default;
};

// Everything a registration grabs, as worked out from one keyboard.
struct Plan {
    unsigned modifiers = 0;
    unsigned numLock = 0;
    bool emptyKeyboard = false;
    // Per row in table order: its key, or nothing when the keyboard lacks it.
    std::vector<std::pair<const HotKeyRow*, std::optional<KeyCode>>> rows;
    bool operator==(const Plan& other) const {
        if (modifiers != other.modifiers || numLock != other.numLock || emptyKeyboard != other.emptyKeyboard ||
            rows.size() != other.rows.size())
            return false;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].first->id != other.rows[i].first->id || rows[i].second != other.rows[i].second) return false;
        return true;
    }
    std::vector<unsigned> lockVariants() const {
        std::vector<unsigned> variants = {0, LockMask};
        if (numLock != 0) {
            variants.push_back(numLock);
            variants.push_back(numLock | LockMask);
        }
        return variants;
    }
};

}  // namespace

struct X11GlobalHotKeys::Impl {
    explicit Impl(MainQueue& q) : queue(q) {}

    MainQueue& queue;
    std::shared_ptr<X11Connection> connection;
    X11Connection::Subscription subscription;
    Display* display = nullptr;
    Window root = None;
    bool xkb = false;
    int xkbEvent = 0;
    // A keyboard map change came in the batch under way.
    bool keyboardChanged = false;
    Log log;

    std::optional<HotKeySet> set;
    Actions actions;
    Plan plan;
    std::vector<Grab> held;
    std::map<std::uint32_t, int> refused;
    // Keys down since a grab of ours became active; a press of one of them
    // again is the keyboard's auto-repeat, not the presenter.
    std::set<KeyCode> down;
    std::optional<KeyCode> activatingKey;
    unsigned keyboardChanges = 0;
    unsigned repeatsSeen = 0;

    void say(LogLevel level, const std::string& line) const {
        if (log) log(level, line);
    }

    void drainQueued() { connection->drainQueued(); }

    Plan planFor(const Keyboard& keyboard) const {
        Plan next;
        next.numLock = keyboard.numLock;
        next.emptyKeyboard = keyboard.empty();
        next.modifiers = *set == HotKeySet::shortcuts ? (ControlMask | keyboard.alt | keyboard.super) : 0;
        for (const HotKeyRow& row : hotKeyRows(*set)) {
            if (!actions.contains(row.id)) continue;
            next.rows.emplace_back(&row, keyboard.codeOf(row.keyCode));
        }
        return next;
    }

    void ungrabAll() {
        for (const Grab& grab : held)
            for (unsigned variant : plan.lockVariants()) XUngrabKey(display, grab.code, plan.modifiers | variant, root);
        held.clear();
        refused.clear();
        down.clear();
        activatingKey.reset();
        // Waits for the server, so that once this returns another program
        // can take the keys.
        XSync(display, False);
    }

    void grabAll() {
        const std::vector<unsigned> variants = plan.lockVariants();
        std::vector<const HotKeyRow*> refusedRows;
        std::vector<const HotKeyRow*> missingRows;
        for (const auto& [row, code] : plan.rows) {
            if (!code) {
                refused[row->id] = 0;
                missingRows.push_back(row);
                continue;
            }
            x11::ErrorTrap trap(display);
            for (unsigned variant : variants)
                XGrabKey(display, *code, plan.modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
            if (trap.failed()) {
                // Half a key would work only with some locks on; it is
                // refused as a whole, and what was taken is given back.
                for (unsigned variant : variants) XUngrabKey(display, *code, plan.modifiers | variant, root);
                refused[row->id] = trap.code();
                refusedRows.push_back(row);
                continue;
            }
            held.push_back({row->id, *code});
        }
        // Said once every other key is in place at the server, so whoever
        // reads a refusal may press the keys that were taken.
        XSync(display, False);
        for (const HotKeyRow* row : refusedRows)
            say(LogLevel::error,
                "shortcut " + std::string(row->symbol) + " refused: " + std::to_string(refused[row->id]));
        if (!missingRows.empty()) say(LogLevel::error, missingKeysLine(missingRows));
    }

    // Keys the keyboard lacks were never asked for, so no other program
    // holds them: the cause is the keyboard, said once for all of them.
    std::string missingKeysLine(const std::vector<const HotKeyRow*>& missing) const {
        if (missing.size() == plan.rows.size() && plan.emptyKeyboard)
            return "No shortcut works yet: the keyboard in this session has no key map (Vellora takes the keys as "
                   "soon as it gets one).";
        std::string keys;
        for (const HotKeyRow* row : missing) keys += (keys.empty() ? "" : ", ") + std::string(row->symbol);
        if (missing.size() == plan.rows.size())
            return "No shortcut works: the keyboard in this session has none of their keys (" + keys + ").";
        return std::string(missing.size() == 1 ? "shortcut " : "shortcuts ") + keys +
               ": the keyboard in this session has no such key.";
    }

    // A keyboard map change moves keys and lock bits: the grabs follow, but
    // only when what they would be differs.
    void remap() {
        ++keyboardChanges;
        if (!set) return;
        Plan next = planFor(readKeyboard(display, xkb));
        if (next == plan) return;
        ungrabAll();
        plan = std::move(next);
        grabAll();
    }

    // One of our grabs, which a press of this key with these modifiers
    // starts.
    const Grab* grabOf(const XKeyEvent& key) const {
        const auto code = static_cast<KeyCode>(key.keycode);
        const unsigned state = key.state & allModifiers & ~(LockMask | plan.numLock);
        if (state != plan.modifiers) return nullptr;
        auto grab = std::find_if(held.begin(), held.end(), [&](const Grab& g) { return g.code == code; });
        return grab == held.end() ? nullptr : &*grab;
    }

    // Whether the press was ours: it started one of our grabs, or came while
    // one is active (the server then sends every key to its client). The
    // connection is shared with the other key sets, whose grabs differ.
    bool pressed(const XKeyEvent& key) {
        const auto code = static_cast<KeyCode>(key.keycode);
        if (!activatingKey) {
            if (!grabOf(key)) return false;
            activatingKey = code;
        }
        if (!down.insert(code).second) {
            ++repeatsSeen;
            return true;
        }
        const Grab* grab = grabOf(key);
        if (!grab) return true;
        auto action = actions.find(grab->id);
        if (action == actions.end() || !action->second) return true;
        // Never inside the event handling: the action may register or
        // release keys itself.
        queue.post(action->second);
        return true;
    }

    bool released(const XKeyEvent& key) {
        if (!activatingKey) return false;
        const auto code = static_cast<KeyCode>(key.keycode);
        // The grab ends with the key that started it; the other keys' releases
        // go to whatever window has the focus then.
        if (activatingKey == code) {
            down.clear();
            activatingKey.reset();
            return true;
        }
        down.erase(code);
        return true;
    }
};

std::unique_ptr<X11GlobalHotKeys> X11GlobalHotKeys::open(MainQueue& queue, const std::string& displayName, Log log) {
    std::shared_ptr<X11Connection> connection = X11Connection::open(displayName);
    if (!connection) return nullptr;
    connection->pumpOn(queue);
    return open(queue, std::move(connection), std::move(log));
}

std::unique_ptr<X11GlobalHotKeys> X11GlobalHotKeys::open(MainQueue& queue, std::shared_ptr<X11Connection> connection,
                                                         Log log) {
    auto impl = std::make_unique<Impl>(queue);
    impl->connection = std::move(connection);
    impl->display = impl->connection->display();
    Display* display = impl->display;
    impl->root = impl->connection->root();
    impl->log = std::move(log);
    int opcode = 0;
    int xkbError = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    impl->xkb = XkbQueryExtension(display, &opcode, &impl->xkbEvent, &xkbError, &major, &minor);
    if (impl->xkb) {
        constexpr unsigned long changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbNamesNotifyMask;
        XkbSelectEvents(display, XkbUseCoreKbd, changes, changes);
        // Auto-repeat then shows as presses without releases between them.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
    }
    XFlush(display);

    std::unique_ptr<X11GlobalHotKeys> keys(new X11GlobalHotKeys(std::move(impl)));
    X11GlobalHotKeys* self = keys.get();
    // The subscription ends with the keys, so `self` is alive whenever the
    // connection calls it.
    self->impl_->subscription = self->impl_->connection->subscribe(
        NoEventMask, {.event = [self](XEvent& event) { return self->handleEvent(event); },
                      .settled = [self] { self->eventsSettled(); }});
    return keys;
}

X11GlobalHotKeys::X11GlobalHotKeys(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11GlobalHotKeys::~X11GlobalHotKeys() {
    unregisterAll();
}

void X11GlobalHotKeys::registerKeys(HotKeySet set, Actions actions) {
    unregisterAll();
    impl_->set = set;
    impl_->actions = std::move(actions);
    impl_->plan = impl_->planFor(readKeyboard(impl_->display, impl_->xkb));
    impl_->grabAll();
    impl_->say(LogLevel::info, "registered " + std::to_string(impl_->held.size()) + " of " +
                                   std::to_string(impl_->plan.rows.size()) + " shortcuts");
    impl_->drainQueued();
}

void X11GlobalHotKeys::unregisterAll() {
    if (!impl_->set) return;
    impl_->ungrabAll();
    impl_->set.reset();
    impl_->plan = {};
    impl_->drainQueued();
}

std::vector<std::uint32_t> X11GlobalHotKeys::heldIds() const {
    std::vector<std::uint32_t> ids;
    for (const Grab& grab : impl_->held) ids.push_back(grab.id);
    return ids;
}

std::map<std::uint32_t, int> X11GlobalHotKeys::refusedIds() const {
    return impl_->refused;
}

unsigned X11GlobalHotKeys::keyboardChanges() const {
    return impl_->keyboardChanges;
}

unsigned X11GlobalHotKeys::repeatsSeen() const {
    return impl_->repeatsSeen;
}

bool X11GlobalHotKeys::handleEvent(XEvent& event) {
    Impl& impl = *impl_;
    if (event.type == KeyPress) return impl.pressed(event.xkey);
    if (event.type == KeyRelease) return impl.released(event.xkey);
    // Keyboard changes concern every key set on the connection.
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request != MappingPointer) impl.keyboardChanged = true;
    } else if (impl.xkb && event.type == impl.xkbEvent) {
        const int kind = reinterpret_cast<const XkbAnyEvent*>(&event)->xkb_type;
        if (kind == XkbNewKeyboardNotify || kind == XkbMapNotify || kind == XkbNamesNotify) impl.keyboardChanged = true;
    }
    return false;
}

void X11GlobalHotKeys::eventsSettled() {
    if (std::exchange(impl_->keyboardChanged, false)) impl_->remap();
}

}  // namespace vel

// The settings window's pages and what their controls do, from hand-made
// snapshots, with the hub's operations and the desktop's services recorded.

#include "ui/settings/SettingsView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/Toolbar.h"
#include "support/FakeLoginItem.h"
#include "ui/main/RecordingHubActions.h"
#include "ui/settings/SettingsActions.h"

namespace vel::ui::settings {
namespace {

using test::RecordingHubActions;
using vel::test::FakeLoginItem;

// GNOME's keyboard shortcuts as the settings window sees them: whether
// Vellora's are there, and whether the next change is taken.
class FakeDesktopShortcuts final : public DesktopShortcutsPort {
public:
    bool available() const override { return true; }
    bool added() const override { return present; }
    bool add() override {
        if (accept) present = true;
        return accept;
    }
    bool remove() override {
        if (accept) present = false;
        return accept;
    }
    bool present = false;
    bool accept = true;
};

class RecordingServices final : public SettingsServices {
public:
    FakeDesktopShortcuts gnome;
    KeysSession session = KeysSession::x11;
    std::string programPath = "/usr/bin/Vellora";
    DesktopShortcutsPort* desktopShortcuts() override { return &gnome; }
    KeysSession keysSession() const override { return session; }
    std::string program() const override { return programPath; }
    FakeLoginItem login;
    std::vector<std::string> calls;
    LoginItemPort& loginItem() override { return login; }
    void setAutomaticUpdates(bool on) override {
        calls.push_back(std::string("setAutomatic(") + (on ? "true" : "false") + ")");
    }
    void checkForUpdates() override { calls.push_back("checkForUpdates()"); }
    void reveal(const std::string& path) override { calls.push_back("reveal(" + path + ")"); }
    void requestAutomation(const std::string& name) override { calls.push_back("requestAutomation(" + name + ")"); }
};

const Card& card(const std::vector<Card>& cards, std::string_view title) {
    const auto found = std::find_if(cards.begin(), cards.end(), [&](const Card& c) { return c.title == title; });
    if (found == cards.end()) throw std::runtime_error("no card " + std::string(title));
    return *found;
}

std::vector<std::string> titles(const std::vector<Card>& cards) {
    std::vector<std::string> out;
    for (const Card& c : cards) out.push_back(c.title);
    return out;
}

const Item* itemTitled(const Card& c, std::string_view text) {
    for (const Item& item : c.items)
        if (item.text == text) return &item;
    return nullptr;
}

std::vector<const Item*> itemsOf(const Card& c, Item::Kind kind) {
    std::vector<const Item*> out;
    for (const Item& item : c.items)
        if (item.kind == kind) out.push_back(&item);
    return out;
}

std::vector<std::string> texts(const Card& c, Item::Kind kind) {
    std::vector<std::string> out;
    for (const Item* item : itemsOf(c, kind)) out.push_back(item->text);
    return out;
}

const ActionButton* buttonTitled(const Card& c, std::string_view title) {
    for (const Item& item : c.items)
        for (const ActionButton& b : item.buttons)
            if (b.title == title) return &b;
    return nullptr;
}

// ---- The frame ---------------------------------------------------------------------------------

TEST(SettingsFrameTest, TheTabKeyChoosesTheSegmentAndThePage) {
    const struct {
        std::string tab;
        PageKind page;
        std::string selected;
    } cases[] = {
        {"general", PageKind::general, "General"},
        {"tools", PageKind::tools, "Tools"},
        {"connections", PageKind::connections, "Connections"},
        {"library", PageKind::library, "Library"},
        {"permissions", PageKind::permissions, "Permissions"},
        // A key none of the segments has: General, and nothing selected.
        {"bogus", PageKind::general, ""},
        {"", PageKind::general, ""},
        {"Permissions", PageKind::general, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        ViewState view;
        view.tab = c.tab;
        EXPECT_EQ(pageFor(c.tab), c.page);
        std::vector<std::string> order, selected;
        for (const Segment& s : segments(view)) {
            order.push_back(s.title);
            if (s.selected) selected.push_back(s.title);
        }
        EXPECT_EQ(order, (std::vector<std::string>{"General", "Tools", "Connections", "Library", "Permissions"}));
        EXPECT_EQ(selected, c.selected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.selected});
        EXPECT_EQ(makePage(SettingsSnapshot{}, view).kind, c.page);
    }
}

TEST(SettingsFrameTest, EachPageHasItsCardsInOrder) {
    SettingsSnapshot s;
    ViewState view;
    EXPECT_EQ(titles(generalPage(s, view)),
              (std::vector<std::string>{"Updates", "Startup", "Keyboard shortcuts", "On screen"}));
    EXPECT_EQ(titles(toolsPage(s, view)),
              (std::vector<std::string>{"Profiles", "Tools on your devices", "Shortcuts and Stream Deck"}));
    EXPECT_EQ(titles(connectionsPage(s, view)),
              (std::vector<std::string>{"Wi-Fi", "Encrypted browser page", "Bluetooth", "Allowed devices"}));
    EXPECT_EQ(titles(libraryPage(s, view)), (std::vector<std::string>{"Drawing", "Images", "Projects"}));
    EXPECT_EQ(titles(permissionsPage(s, view)), (std::vector<std::string>{"This copy of Vellora", "Permissions"}));
}

TEST(SettingsFrameTest, AFreshContentReadsTheLoginItemOnceAndStartsEverythingElseEmpty) {
    FakeLoginItem login;
    login.status = true;
    const ViewState view = freshState("permissions", login);
    EXPECT_EQ(view.tab, "permissions");
    EXPECT_TRUE(view.loginItem);
    EXPECT_EQ(view.loginError, "");
    EXPECT_FALSE(view.confirmReset || view.renaming || view.deleting || view.expandedPicker);
    EXPECT_EQ(view.copiedAction, "");
}

// ---- General: the login item ----------------------------------------------------------------

TEST(GeneralTabTest, TheLoginSwitchShowsWhatTheDesktopReportsAfterEachRequest) {
    const struct {
        const char* name;
        bool before;
        bool ask;
        bool accept;
        std::optional<bool> statusAfter;
        bool shown;
        bool error;
    } cases[] = {
        {"turned on", false, true, true, std::nullopt, true, false},
        {"turned off", true, false, true, std::nullopt, false, false},
        {"refused on", false, true, false, std::nullopt, false, true},
        {"refused off", true, false, false, std::nullopt, true, true},
        // Accepted, but the entry is not one the desktop will start.
        {"accepted, still off", false, true, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHubActions hub;
        RecordingServices services;
        services.login.status = c.before;
        services.login.accept = c.accept;
        services.login.statusAfter = c.statusAfter;
        ViewState view = freshState("general", services.login);
        perform(act::SetLoginItem{c.ask}, view, hub, services);
        EXPECT_EQ(view.loginItem, c.shown);
        EXPECT_EQ(view.loginError, c.error ? std::string(text::loginError) : "");
        const Card startup = card(generalPage(SettingsSnapshot{}, view), "Startup");
        EXPECT_EQ(itemTitled(startup, "Open Vellora at login")->on, c.shown);
        EXPECT_EQ(itemsOf(startup, Item::Kind::errorLine).size(), c.error ? 1u : 0u);
        EXPECT_TRUE(hub.calls.empty());
    }
}

TEST(GeneralTabTest, ALoginFailureStaysAcrossTabsUntilTheNextUseOfTheSwitch) {
    RecordingHubActions hub;
    RecordingServices services;
    services.login.accept = false;
    ViewState view = freshState("general", services.login);
    perform(act::SetLoginItem{true}, view, hub, services);
    perform(act::ShowTab{"library"}, view, hub, services);
    perform(act::ShowTab{"general"}, view, hub, services);
    EXPECT_EQ(view.loginError, text::loginError);
    services.login.accept = true;
    perform(act::SetLoginItem{true}, view, hub, services);
    EXPECT_EQ(view.loginError, "");
    EXPECT_TRUE(view.loginItem);
}

// ---- General: the keys in a Wayland session ----------------------------------------------

// The Keyboard shortcuts card says how the keys reach every app in the
// session at hand: nothing more on X11, one button on GNOME, the commands to
// bind elsewhere.
TEST(GeneralTabTest, TheShortcutsCardSaysHowTheKeysWorkInThisSession) {
    RecordingHubActions hub;
    const auto lastItems = [](const ViewState& view) {
        const Card keys = card(generalPage(SettingsSnapshot{}, view), "Keyboard shortcuts");
        std::vector<std::string> out;
        bool after = false;
        for (const Item& item : keys.items) {
            if (after) {
                std::string line = item.kind == Item::Kind::buttons ? "[" + item.buttons.at(0).title + "]" : item.text;
                if (item.kind == Item::Kind::errorLine) line = "! " + line;
                out.push_back(line);
            }
            after = after || item.text.starts_with("Super is the Windows");
        }
        return out;
    };
    {
        RecordingServices services;
        ViewState view = freshState("general", services.login);
        view.desktopKeys = readDesktopKeys(services);
        EXPECT_TRUE(lastItems(view).empty());
    }
    {
        SCOPED_TRACE("sway");
        RecordingServices services;
        services.session = KeysSession::otherWayland;
        services.programPath = "/opt/it's here/Vellora";
        ViewState view = freshState("general", services.login);
        view.desktopKeys = readDesktopKeys(services);
        const std::vector<std::string> items = lastItems(view);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1], "bindsym Ctrl+Mod1+Mod4+d exec '/opt/it'\\''s here/Vellora' --action toggle-drawings");
    }
    {
        SCOPED_TRACE("GNOME");
        RecordingServices services;
        services.session = KeysSession::gnome;
        ViewState view = freshState("general", services.login);
        view.desktopKeys = readDesktopKeys(services);
        std::vector<std::string> items = lastItems(view);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1], "[Add to GNOME Keyboard Shortcuts]");
        const Card keys = card(generalPage(SettingsSnapshot{}, view), "Keyboard shortcuts");
        EXPECT_EQ(itemsOf(keys, Item::Kind::buttons).back()->buttons.at(0).action,
                  std::optional<Action>(act::SetDesktopShortcuts{true}));

        perform(act::SetDesktopShortcuts{true}, view, hub, services);
        EXPECT_TRUE(services.gnome.present);
        items = lastItems(view);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1], "[Remove from GNOME Keyboard Shortcuts]");

        // A change GNOME refuses is said, and the button shows what GNOME has.
        services.gnome.accept = false;
        perform(act::SetDesktopShortcuts{false}, view, hub, services);
        EXPECT_TRUE(services.gnome.present);
        EXPECT_EQ(lastItems(view), (std::vector<std::string>{items[0], "[Remove from GNOME Keyboard Shortcuts]",
                                                             "! " + std::string(text::desktopShortcutsError)}));
        services.gnome.accept = true;
        perform(act::SetDesktopShortcuts{false}, view, hub, services);
        EXPECT_FALSE(services.gnome.present);
        EXPECT_EQ(lastItems(view).back(), "[Add to GNOME Keyboard Shortcuts]");
        EXPECT_TRUE(hub.calls.empty());
    }
}

// ---- General: shortcuts and the image menu ---------------------------------------------------

TEST(GeneralTabTest, TheImageMenuOffersTheImagesAddImageAndNoneOnlyWhileOneIsChosen) {
    const std::vector<LibraryEntry> images{{"a", "Logo"}, {"b", "Map"}};
    const struct {
        const char* name;
        bool library;
        std::vector<LibraryEntry> images;
        std::string chosen;
        std::string title;
        std::vector<std::string> options;
    } cases[] = {
        {"nothing chosen", true, images, "", "Choose\u2026", {"Logo", "Map", "-", "Add Image\u2026"}},
        {"one chosen", true, images, "b", "Map", {"Logo", "Map", "-", "Add Image\u2026", "None"}},
        {"chosen image gone", true, images, "zz", "Choose\u2026", {"Logo", "Map", "-", "Add Image\u2026", "None"}},
        {"empty library", true, {}, "", "Choose\u2026", {"Add Image\u2026"}},
        {"no library", false, {}, "a", "Choose\u2026", {"Add Image\u2026", "None"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsSnapshot s;
        s.hub.libraryAvailable = c.library;
        s.hub.libraryImages = c.images;
        s.hub.shortcutImageID = c.chosen;
        const Card keys = card(generalPage(s, ViewState{}), "Keyboard shortcuts");
        const auto menus = itemsOf(keys, Item::Kind::menu);
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_EQ(menus[0]->detail, c.title);
        std::vector<std::string> options;
        for (const MenuOption& o : menus[0]->options) options.push_back(o.separator ? "-" : o.title);
        EXPECT_EQ(options, c.options);
        if (c.options.back() == "None") {
            EXPECT_EQ(menus[0]->options.back().action, Action{Intent{intent::SetShortcutImage{""}}});
        }
    }
}

TEST(GeneralTabTest, ShortcutRowsDimWhileShortcutsAreOffAndTeachTheirKeys) {
    for (const bool on : {true, false}) {
        SettingsSnapshot s;
        s.hub.shortcutsEnabled = on;
        const Card keys = card(generalPage(s, ViewState{}), "Keyboard shortcuts");
        const auto rows = itemsOf(keys, Item::Kind::shortcut);
        ASSERT_EQ(rows.size(), 12u);
        EXPECT_EQ(rows[0]->detail, "Ctrl+Alt+Super+D");
        EXPECT_EQ(rows[0]->accessibleLabel, "Ctrl+Alt+Super+D");
        EXPECT_EQ(rows[0]->tooltip, "Ctrl+Alt+Super+D");
        for (const Item* row : rows) EXPECT_EQ(row->colour, on ? "ink" : "muted");
        // The image menu stays usable either way.
        EXPECT_EQ(itemsOf(keys, Item::Kind::menu).size(), 1u);
        EXPECT_EQ(itemTitled(keys, "Use shortcuts in any app")->on, on);
    }
}

// ---- General: fading ---------------------------------------------------------------------------

TEST(GeneralTabTest, FadingControlsShowOnlyWhileSomeGroupFades) {
    SettingsSnapshot s;
    Card screen = card(generalPage(s, ViewState{}), "On screen");
    EXPECT_FALSE(itemTitled(screen, "Fade drawings")->on);
    EXPECT_TRUE(itemsOf(screen, Item::Kind::stepper).empty());
    EXPECT_TRUE(itemsOf(screen, Item::Kind::fadeGroup).empty());

    s.fadeTools = {"pen"};
    screen = card(generalPage(s, ViewState{}), "On screen");
    EXPECT_TRUE(itemTitled(screen, "Fade drawings")->on);
    EXPECT_EQ(itemsOf(screen, Item::Kind::stepper).size(), 1u);
    EXPECT_EQ(texts(screen, Item::Kind::fadeGroup),
              (std::vector<std::string>{"Pen", "Highlighter", "Shapes", "Arrow", "Steps", "Text"}));
}

TEST(GeneralTabTest, SteppersShowWholeSecondsAndStepFromThemWithinOneToSixty) {
    const struct {
        double seconds;
        std::string shown;
        std::optional<double> up;
        std::optional<double> down;
    } cases[] = {
        {5, "Fade after 5 s", 6, 4},
        // A time set from a device: the fraction dropped, steps from the whole number.
        {5.5, "Fade after 5 s", 6, 4},
        {1, "Fade after 1 s", 2, std::nullopt},
        {1.9, "Fade after 1 s", 2, std::nullopt},
        {60, "Fade after 60 s", std::nullopt, 59},
        {59.99, "Fade after 59 s", 60, 58},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        SettingsSnapshot s;
        s.fadeTools = {"pen"};
        s.timeoutSeconds = c.seconds;
        const Card screen = card(generalPage(s, ViewState{}), "On screen");
        const Item* stepper = itemsOf(screen, Item::Kind::stepper).at(0);
        EXPECT_EQ(stepper->detail, c.shown);
        const auto step = [](const std::optional<Action>& a) -> std::optional<double> {
            if (!a) return std::nullopt;
            const auto& send = std::get<intent::SendCommand>(std::get<Intent>(*a));
            EXPECT_EQ(send.command.kind, "timeout");
            EXPECT_FALSE(send.command.name);
            EXPECT_FALSE(send.command.enabled);
            return send.command.value;
        };
        EXPECT_EQ(step(stepper->stepUp), c.up);
        EXPECT_EQ(step(stepper->stepDown), c.down);
    }
}

TEST(GeneralTabTest, EachFadeGroupShowsItsOwnTimeAndSendsItsOwnCommands) {
    SettingsSnapshot s;
    s.fadeTools = {"pen", "arrow"};
    s.timeoutSeconds = 5;
    s.fadeAfter = {{"pen", 12}, {"arrow", 5}};
    const Card screen = card(generalPage(s, ViewState{}), "On screen");
    EXPECT_EQ(itemsOf(screen, Item::Kind::stepper).at(0)->detail, "Fade after 5 s");
    const Item* pen = itemTitled(screen, "Pen");
    const Item* arrow = itemTitled(screen, "Arrow");
    const Item* text = itemTitled(screen, "Text");
    EXPECT_TRUE(pen->on && arrow->on);
    EXPECT_FALSE(text->on);
    EXPECT_EQ(pen->detail, "after 12 s");
    EXPECT_EQ(arrow->detail, "after 5 s");

    RecordingHubActions hub;
    RecordingServices services;
    ViewState view;
    for (const auto& a : {*pen->stepUp, *pen->turnOff, *text->turnOn, *itemTitled(screen, "Fade drawings")->turnOff})
        perform(a, view, hub, services);
    EXPECT_EQ(hub.calls,
              (std::vector<std::string>{
                  "handleCommand(timeout, value=13, name=pen)", "handleCommand(timeout, enabled=false, name=pen)",
                  "handleCommand(timeout, enabled=true, name=text)", "handleCommand(timeout, enabled=false)"}));
}

// ---- Updates -------------------------------------------------------------------------------------

TEST(UpdateSettingsTest, CheckNowWaitsOnlyWhileTheUpdaterIsBusy) {
    using Kind = UpdatePhase::Kind;
    const std::pair<Kind, bool> cases[] = {
        {Kind::idle, true},        {Kind::checking, false}, {Kind::available, true}, {Kind::downloading, false},
        {Kind::installing, false}, {Kind::upToDate, true},  {Kind::failed, true}};
    for (const auto& [kind, enabled] : cases) {
        SCOPED_TRACE(static_cast<int>(kind));
        SettingsSnapshot s;
        s.hub.update.kind = kind;
        const auto items = updateSettings(s);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[2].buttons.at(0).title, "Check Now");
        EXPECT_EQ(items[2].buttons.at(0).enabled, enabled);
    }
}

TEST(UpdateSettingsTest, TheVersionLineSaysWhetherThisCopyCanUpdateItself) {
    SettingsSnapshot s;
    s.hub.versionLabel = "1.4 (57)";
    s.updatable = true;
    s.automaticUpdates = true;
    auto items = updateSettings(s);
    EXPECT_EQ(items[0].text, "Check for updates automatically");
    EXPECT_TRUE(items[0].on);
    EXPECT_EQ(items[1].text,
              "You're on Vellora 1.4 (57). New versions install only when you click Install and Restart.");
    s.updatable = false;
    s.automaticUpdates = false;
    items = updateSettings(s);
    EXPECT_FALSE(items[0].on);
    EXPECT_EQ(items[1].text,
              "This copy of Vellora can't update itself. Download the latest version from vellora.example.");

    RecordingHubActions hub;
    RecordingServices services;
    ViewState view;
    perform(*items[0].turnOn, view, hub, services);
    perform(*items[2].buttons[0].action, view, hub, services);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"setAutomatic(true)", "checkForUpdates()"}));
}

// "Check Now" answers under itself; a copy that can't update itself says so
// once, with the one site name, not in the caption and again below.
TEST(UpdateSettingsTest, CheckNowAnswersUnderItselfAndSaysASentenceOnce) {
    const std::string cannot =
        "This copy of Vellora can't update itself. Download the latest version from vellora.example.";
    const std::string offline = "Couldn't check for updates. Check this computer is online, then try again.";
    struct Case {
        const char* name;
        bool updatable;
        std::string failure;
    };
    for (const Case& c : {Case{"a copy that can't update itself", false, cannot},
                          Case{"an updatable copy that is offline", true, offline}}) {
        SCOPED_TRACE(c.name);
        SettingsSnapshot s;
        s.updatable = c.updatable;
        s.hub.versionLabel = "1.4 (57)";
        s.hub.update.kind = UpdatePhase::Kind::failed;
        s.hub.update.message = c.failure;
        ViewState view;
        view.reported = Action{act::CheckForUpdates{}};
        const Card updates = card(makePage(s, view).cards, "Updates");
        std::vector<std::string> texts;
        for (const Item& item : updates.items)
            if (!item.text.empty()) texts.push_back(item.text);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), c.failure), 1);
        ASSERT_GE(updates.items.size(), 2u);
        EXPECT_EQ(updates.items.back().kind, Item::Kind::outcome);
        EXPECT_EQ(updates.items.back().text, c.failure);
        EXPECT_EQ(updates.items[updates.items.size() - 2].buttons.at(0).title, "Check Now");
    }
}

// ---- Tools ------------------------------------------------------------------------------------------

TEST(ToolsTabTest, ProfileRowsListTheirToolsAndTheOneInUse) {
    SettingsSnapshot s;
    s.currentUseCase = "every";
    const Card profiles = card(toolsPage(s, ViewState{}), "Profiles");
    const auto rows = itemsOf(profiles, Item::Kind::profile);
    ASSERT_EQ(rows.size(), 5u);
    const std::pair<std::string, std::string> expected[] = {
        {"Presenting", "Pen, Laser pointer, Spotlight, Zoom, Arrow, Highlighter, Timer"},
        {"Teaching", "Pen, Highlighter, Shapes, Text, Eraser, Whiteboard, Timer"},
        {"Demos and reviews", "Numbered steps, Arrow, Shapes, Highlighter, Text, Spotlight, Zoom, Copy screenshot"},
        {"Drawing and streaming", "Pen, Highlighter, Eraser, Shapes, Text, Image, Whiteboard, Laser pointer"},
        {"Everything", "All 14 tools. Small screens put the rest under More."},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->text, expected[i].first);
        EXPECT_EQ(rows[i]->detail, expected[i].second);
        const bool inUse = i == 4;
        EXPECT_EQ(rows[i]->on, inUse);
        EXPECT_EQ(rows[i]->buttons.size(), inUse ? 0u : 1u);
    }
    EXPECT_EQ(rows[0]->buttons[0].accessibleLabel, "Use the Presenting tools");
    EXPECT_EQ(rows[0]->buttons[0].action, Action{Intent{intent::ChooseUseCases{std::set<std::string>{"presenting"}}}});

    // A toolbar that matches no profile: every row offers "Use".
    s.currentUseCase.reset();
    const Card none = card(toolsPage(s, ViewState{}), "Profiles");
    for (const Item* row : itemsOf(none, Item::Kind::profile)) EXPECT_FALSE(row->on);
}

TEST(ToolsTabTest, ToolRowsOfferTheArrowsAndSwitchesThatCanActNow) {
    const struct {
        const char* name;
        std::vector<std::string> toolbar;
        std::vector<std::string> on;
        std::size_t hidden;
    } cases[] = {
        {"all", toolbar::allTools(), {"Pen"}, 0},
        {"three", {"zoom", "pen", "timer"}, {"Zoom", "Pen", "Timer"}, tool::table.size() - 3},
        {"one", {"text"}, {"Text"}, tool::table.size() - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsSnapshot s;
        s.hub.toolbar = c.toolbar;
        const Card tools = card(toolsPage(s, ViewState{}), "Tools on your devices");
        std::vector<const Item*> on, off;
        for (const Item* row : itemsOf(tools, Item::Kind::tool)) (row->on ? on : off).push_back(row);
        ASSERT_EQ(on.size(), c.toolbar.size());
        EXPECT_EQ(off.size(), c.hidden);
        for (std::size_t i = 0; i < c.on.size(); ++i) EXPECT_EQ(on[i]->text, c.on[i]);
        // Up is off on the first row, down on the last.
        EXPECT_FALSE(on.front()->buttons[0].enabled);
        EXPECT_FALSE(on.back()->buttons[1].enabled);
        EXPECT_EQ(on.front()->buttons[1].enabled, on.size() > 1);
        EXPECT_EQ(on.front()->buttons[0].accessibleLabel, "Move " + on.front()->text + " up");
        // The last tool shown can't be switched off; hidden ones always can be switched on.
        for (const Item* row : on) EXPECT_EQ(row->enabled, on.size() > 1);
        for (const Item* row : off) {
            EXPECT_TRUE(row->enabled);
            EXPECT_TRUE(row->buttons.empty());
            EXPECT_EQ(row->colour, "muted");
        }
        EXPECT_EQ(itemsOf(tools, Item::Kind::rule).size(), c.hidden ? 1u : 0u);
        EXPECT_EQ(itemTitled(tools, "Not shown") != nullptr, c.hidden > 0);
    }
}

TEST(ToolsTabTest, CopiedFollowsTheLastCopiedLinkUntilNewLinksAreMade) {
    SettingsSnapshot s;
    s.actions = {{"toggle", "Show or hide drawings", "http://127.0.0.1:49217/action/toggle?key=k"},
                 {"timer?minutes=5", "Start a 5-minute timer", "http://127.0.0.1:49217/action/timer?minutes=5&key=k"}};
    RecordingHubActions hub;
    RecordingServices services;
    ViewState view;
    const auto buttons = [&] {
        std::vector<std::string> out;
        const Card shown = card(toolsPage(s, view), "Shortcuts and Stream Deck");
        for (const Item* row : itemsOf(shown, Item::Kind::action)) out.push_back(row->buttons.at(0).title);
        return out;
    };
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Copy Link", "Copy Link"}));
    const Card links = card(toolsPage(s, view), "Shortcuts and Stream Deck");
    perform(*itemsOf(links, Item::Kind::action)[1]->buttons[0].action, view, hub, services);
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Copy Link", "Copied"}));
    perform(*itemsOf(links, Item::Kind::action)[0]->buttons[0].action, view, hub, services);
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Copied", "Copy Link"}));
    perform(*buttonTitled(links, "Make New Links")->action, view, hub, services);
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Copy Link", "Copy Link"}));
    EXPECT_EQ(hub.calls,
              (std::vector<std::string>{"copyText(http://127.0.0.1:49217/action/timer?minutes=5&key=k)",
                                        "copyText(http://127.0.0.1:49217/action/toggle?key=k)", "resetActionKey()"}));
}

// ---- Connections ---------------------------------------------------------------------------------

TEST(ConnectionsTabTest, TheAddressPickerNeedsTwoLinksAndNamesEachByItsAddress) {
    const std::string a = "https://c.example/controller/#endpoint=http://192.168.1.5:49217/api/secure";
    const std::string b = "https://c.example/controller/#endpoint=http://10.0.0.7:49217/api/secure";
    const std::string broken = "not a link";
    const struct {
        const char* name;
        std::vector<std::string> urls;
        std::string pairing;
        std::vector<std::string> titles;
        std::string chosen;
    } cases[] = {
        {"none", {}, "", {}, ""},
        {"one", {a}, a, {}, ""},
        {"two", {a, b}, b, {"192.168.1.5 (default)", "10.0.0.7"}, "10.0.0.7"},
        {"unparsed first", {broken, b}, broken, {"Network (default)", "10.0.0.7"}, "Network (default)"},
        {"unparsed second", {a, broken}, a, {"192.168.1.5 (default)", "Network"}, "192.168.1.5 (default)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsSnapshot s;
        s.hub.urls = c.urls;
        s.hub.pairingURL = c.pairing;
        s.linkHosts = {{a, "192.168.1.5"}, {b, "10.0.0.7"}};
        const Card wifi = card(connectionsPage(s, ViewState{}), "Wi-Fi");
        const auto pickers = itemsOf(wifi, Item::Kind::picker);
        ASSERT_EQ(pickers.size(), c.titles.empty() ? 0u : 1u);
        EXPECT_EQ(itemsOf(wifi, Item::Kind::caption).size(), c.titles.empty() ? 1u : 2u);
        if (c.titles.empty()) continue;
        std::vector<std::string> titles;
        for (const MenuOption& o : pickers[0]->options) titles.push_back(o.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(pickers[0]->detail, c.chosen);
    }
}

TEST(ConnectionsTabTest, SwitchesCallTheHubOncePerChangeAndTheResetAsksFirst) {
    SettingsSnapshot s;
    s.hub.rememberedDevices = {
        RememberedDevice{.id = "d1", .credentialHash = "", .name = "Ana's iPad", .device = "iPad", .lastSeen = 0}};
    s.lastSeenTexts = {{"d1", "3/4/26 10:15 AM"}};
    RecordingHubActions hub;
    RecordingServices services;
    ViewState view;
    view.tab = "connections";
    const auto cards = connectionsPage(s, view);
    perform(*itemTitled(card(cards, "Wi-Fi"), "Allow new Wi-Fi connections")->turnOff, view, hub, services);
    const Card devices = card(cards, "Allowed devices");
    EXPECT_EQ(itemsOf(devices, Item::Kind::device).at(0)->detail, "iPad, last connected 3/4/26 10:15 AM");
    perform(*buttonTitled(devices, "Forget")->action, view, hub, services);

    perform(*buttonTitled(devices, "Reset All Connections\u2026")->action, view, hub, services);
    auto page = makePage(s, view);
    ASSERT_TRUE(page.dialog);
    EXPECT_EQ(page.dialog->title, "Reset all connections?");
    perform(*page.dialog->buttons.at(1).action, view, hub, services);  // Cancel
    EXPECT_FALSE(makePage(s, view).dialog);
    perform(act::AskReset{}, view, hub, services);
    page = makePage(s, view);
    EXPECT_EQ(page.dialog->buttons.at(0).title, "Reset");
    perform(*page.dialog->buttons.at(0).action, view, hub, services);
    EXPECT_FALSE(makePage(s, view).dialog);
    // The dialog belongs to its tab.
    view.confirmReset = true;
    view.tab = "general";
    EXPECT_FALSE(makePage(s, view).dialog);

    EXPECT_EQ(hub.calls,
              (std::vector<std::string>{"setNearbyEnabled(false)", "forgetDevice(d1)", "resetAllConnections()"}));
}

// The controller page's address: what is typed goes to the hub on Save; a
// refused entry stays in the field with the sentence under it, and the
// stored origin is what the field shows otherwise.
TEST(ConnectionsTabTest, TheControllerPageAddressIsSavedOrRefusedWithASentence) {
    SettingsSnapshot s;
    RecordingHubActions hub;
    RecordingServices services;
    ViewState view;
    view.tab = "connections";
    const auto field = [&] {
        const Card page = card(connectionsPage(s, view), "Encrypted browser page");
        return *itemsOf(page, Item::Kind::field).at(0);
    };
    const auto errors = [&] {
        return texts(card(connectionsPage(s, view), "Encrypted browser page"), Item::Kind::errorLine);
    };
    EXPECT_EQ(field().text, "Controller page address");
    EXPECT_EQ(field().detail, "");
    const Action save = *field().buttons.at(0).action;

    // Save with nothing typed changes nothing.
    perform(save, view, hub, services);
    EXPECT_TRUE(hub.calls.empty());

    view.originDraft = "http://draw.example.org";
    perform(save, view, hub, services);
    EXPECT_EQ(errors(), std::vector<std::string>{std::string(text::originRefused)});
    EXPECT_EQ(field().detail, "http://draw.example.org");

    view.originDraft = "  https://draw.example.org \n";
    perform(save, view, hub, services);
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(view.originDraft);
    s.controllerOrigin = "https://draw.example.org";
    EXPECT_EQ(field().detail, "https://draw.example.org");

    view.originDraft = "";
    perform(save, view, hub, services);
    EXPECT_EQ(hub.calls,
              (std::vector<std::string>{"setControllerOrigin(http://draw.example.org)",
                                        "setControllerOrigin(https://draw.example.org)", "setControllerOrigin()"}));
}

TEST(ConnectionsTabTest, BluetoothShowsItsStatusWhileOnAndTheSettingsButtonWhenRefused) {
    using Auth = BluetoothAuthorization;
    const struct {
        bool on;
        Auth auth;
        bool status;
        bool button;
    } cases[] = {
        {false, Auth::notDetermined, false, false},
        {true, Auth::allowed, true, false},
        {false, Auth::denied, false, true},
        // No adapter: its own sentence instead, and no settings that could help.
        {true, Auth::restricted, false, false},
    };
    for (const auto& c : cases) {
        SettingsSnapshot s;
        s.hub.bluetoothEnabled = c.on;
        s.hub.bluetoothAuthorization = c.auth;
        s.hub.bluetoothStatus = BLEStatus::radioOff;
        const Card bt = card(connectionsPage(s, ViewState{}), "Bluetooth");
        EXPECT_EQ(
            itemTitled(bt, "Bluetooth is turned off on this computer. Turn it on in Settings → Bluetooth.") != nullptr,
            c.status);
        EXPECT_EQ(buttonTitled(bt, "Open Bluetooth Settings") != nullptr, c.button);
    }
}

TEST(ConnectionsTabTest, NoRememberedDevicesShowsTheExplanationAndStillTheReset) {
    const Card devices = card(connectionsPage(SettingsSnapshot{}, ViewState{}), "Allowed devices");
    EXPECT_TRUE(itemsOf(devices, Item::Kind::device).empty());
    EXPECT_TRUE(itemTitled(
        devices, "Devices you allow with \"Always allow this device\" appear here and connect without asking."));
    EXPECT_TRUE(buttonTitled(devices, "Reset All Connections\u2026"));
}

// ---- Library --------------------------------------------------------------------------------------------

TEST(LibraryTabTest, EmptyListsExplainThemselvesAndRowsShowTheirPreview) {
    SettingsSnapshot s;
    auto cards = libraryPage(s, ViewState{});
    EXPECT_TRUE(itemTitled(card(cards, "Images"), "No images yet. Import one, or save the current drawing."));
    EXPECT_TRUE(itemTitled(card(cards, "Projects"),
                           "No projects yet. Save Project keeps your drawings so you can open them later."));

    s.hub.libraryImages = {{"i1", "Logo"}, {"i2", "Broken"}};
    s.libraryProjects = {{"p1", "Talk"}};
    s.thumbnails = {"i1"};
    cards = libraryPage(s, ViewState{});
    const auto images = itemsOf(card(cards, "Images"), Item::Kind::library);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->thumbnail, "i1");
    EXPECT_EQ(images[1]->thumbnail, "");
    EXPECT_EQ(images[1]->symbol, "photo");
    const auto projects = itemsOf(card(cards, "Projects"), Item::Kind::library);
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0]->symbol, "doc.richtext");
    EXPECT_EQ(projects[0]->buttons.at(0).title, "Open");
    EXPECT_EQ(images[0]->buttons.at(0).title, "Show");
    EXPECT_EQ(itemsOf(card(cards, "Images"), Item::Kind::caption).size(), 0u);
}

TEST(LibraryTabTest, RenameAndDeleteAskFirstAndSendOneCommandOnlyWhenConfirmed) {
    SettingsSnapshot s;
    s.hub.libraryImages = {{"i1", "Logo"}};
    s.libraryProjects = {{"p1", "Talk"}};
    RecordingHubActions hub;
    RecordingServices services;
    ViewState view;
    view.tab = "library";
    const auto cards = libraryPage(s, view);
    const Item* image = itemsOf(card(cards, "Images"), Item::Kind::library).at(0);
    const Item* project = itemsOf(card(cards, "Projects"), Item::Kind::library).at(0);
    const auto press = [&](const Action& a) { perform(a, view, hub, services); };
    const auto dialog = [&] { return makePage(s, view).dialog; };

    // Rename, typed, cancelled: nothing sent; opened again, the current name is back.
    press(*image->buttons[1].action);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->title, "Rename");
    EXPECT_EQ(dialog()->fieldPlaceholder, "Name");
    EXPECT_EQ(dialog()->fieldText, "Logo");
    view.newName = "Something else";
    press(*dialog()->buttons.at(1).action);
    EXPECT_FALSE(dialog());
    press(*image->buttons[1].action);
    EXPECT_EQ(dialog()->fieldText, "Logo");
    // An empty name is sent as it is: the library gives it its default.
    view.newName = "";
    press(*dialog()->buttons.at(0).action);
    EXPECT_FALSE(dialog());

    press(*project->buttons[1].action);
    view.newName = "Keynote";
    press(*dialog()->buttons.at(0).action);

    press(*project->buttons[2].action);
    EXPECT_EQ(dialog()->title, "Delete \"Talk\"?");
    EXPECT_EQ(dialog()->message, "This can't be undone.");
    press(*dialog()->buttons.at(1).action);
    EXPECT_FALSE(dialog());
    press(*image->buttons[2].action);
    press(*dialog()->buttons.at(0).action);
    // A second confirm with nothing pending sends nothing.
    press(act::ConfirmDelete{});
    press(act::ConfirmRename{});
    press(*project->buttons[0].action);

    EXPECT_EQ(hub.calls, (std::vector<std::string>{"handleCommand(renameImage, name=, imageID=i1)",
                                                   "handleCommand(renameProject, name=Keynote, imageID=p1)",
                                                   "handleCommand(deleteImage, imageID=i1)",
                                                   "handleCommand(loadProject, imageID=p1)"}));
}

TEST(LibraryTabTest, TheDrawingCardsButtonsSaveImportAndExport) {
    RecordingHubActions hub;
    RecordingServices services;
    ViewState view;
    const Card drawing = card(libraryPage(SettingsSnapshot{}, view), "Drawing");
    for (const char* title : {"Import Image\u2026", "Save to Library", "Save Project", "Export Drawing as PNG\u2026"})
        perform(*buttonTitled(drawing, title)->action, view, hub, services);
    EXPECT_EQ(hub.calls, (std::vector<std::string>{"importImage()", "handleCommand(saveImage)",
                                                   "handleCommand(saveProject)", "exportDrawing()"}));
}

// ---- Permissions --------------------------------------------------------------------------------------------

PermissionFacts someFacts() {
    PermissionFacts p;
    p.copy = {"/usr/bin/Vellora", "1.4 (57)", "Vellora Team", "", "Installed build"};
    p.targets = {"Keynote", "PowerPoint"};
    return p;
}

TEST(PermissionsTabTest, CopyDetailsIsSevenLinesWithTheStatusWords) {
    PermissionFacts p = someFacts();
    p.accessibility = true;
    p.screenRecording = false;
    p.automation = {{"Keynote", AutomationStatus::allowed}, {"PowerPoint", AutomationStatus::notRunning}};
    EXPECT_EQ(copyDetails(p),
              "Vellora 1.4 (57)\n/usr/bin/Vellora\nVellora Team \nAccessibility: on\n"
              "Screen Recording: off\nKeynote: Allowed\nPowerPoint: Open it to check");
    p.copy.team = "AB12";
    p.automation = {{"Keynote", AutomationStatus::off}};
    EXPECT_EQ(copyDetails(p),
              "Vellora 1.4 (57)\n/usr/bin/Vellora\nVellora Team AB12\nAccessibility: on\n"
              "Screen Recording: off\nKeynote: Off\nPowerPoint: Open it to check");
}

TEST(PermissionsTabTest, EachAutomationStatusHasItsWordDetailAndButton) {
    const struct {
        std::optional<AutomationStatus> status;
        bool ok;
        std::string word;
        std::string button;
        bool primary;
        bool asks;
    } cases[] = {
        {AutomationStatus::allowed, true, "Allowed", "Open Automation Settings", false, false},
        {AutomationStatus::off, false, "Off", "Open Automation Settings", true, true},
        {AutomationStatus::notAsked, false, "Not asked yet", "Allow\u2026", true, true},
        {AutomationStatus::notRunning, false, "Open it to check", "Open Automation Settings", false, false},
        {std::nullopt, false, "Open it to check", "Open Automation Settings", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        PermissionFacts p = someFacts();
        if (c.status) p.automation["Keynote"] = *c.status;
        SettingsSnapshot s;
        s.permissions = p;
        const Card card2 = card(permissionsPage(s, ViewState{}), "Permissions");
        const Item* row = itemTitled(card2, "Automation: Keynote");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->on, c.ok);
        EXPECT_EQ(row->detail, c.word);
        EXPECT_EQ(row->symbol, c.ok ? "checkmark.circle.fill" : "exclamationmark.circle.fill");
        ASSERT_EQ(row->buttons.size(), 1u);
        EXPECT_EQ(row->buttons[0].title, c.button);
        EXPECT_EQ(row->buttons[0].style == ButtonStyle::primary, c.primary);
        EXPECT_EQ(row->buttons[0].action == Action{act::RequestAutomation{"Keynote"}}, c.asks);
        const bool running = c.status && *c.status != AutomationStatus::notRunning;
        EXPECT_EQ(row->note.starts_with("Lets Vellora ask Keynote"), running);
    }
}

TEST(PermissionsTabTest, AccessibilityAndScreenRecordingRowsOfferWhatIsMissing) {
    for (const bool ok : {false, true}) {
        SettingsSnapshot s;
        s.permissions = someFacts();
        s.permissions.accessibility = ok;
        s.permissions.screenRecording = ok;
        const Card perms = card(permissionsPage(s, ViewState{}), "Permissions");
        std::vector<std::string> access, screen;
        for (const auto& b : itemTitled(perms, "Accessibility")->buttons) access.push_back(b.title);
        for (const auto& b : itemTitled(perms, "Screen Recording")->buttons) screen.push_back(b.title);
        EXPECT_EQ(itemTitled(perms, "Accessibility")->detail, ok ? "On" : "Off");
        if (ok) {
            EXPECT_EQ(access, (std::vector<std::string>{"Open Accessibility Settings"}));
            EXPECT_EQ(screen, (std::vector<std::string>{"Open Screen Recording Settings"}));
        } else {
            EXPECT_EQ(access, (std::vector<std::string>{"Allow\u2026", "Open Accessibility Settings"}));
            EXPECT_EQ(screen, (std::vector<std::string>{"Allow\u2026", "Quit & Reopen"}));
        }
    }
}

TEST(PermissionsTabTest, InAWaylandSessionScreenRecordingIsTheDesktopsDialog) {
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "a screen chosen" : "none chosen yet");
        SettingsSnapshot s;
        s.permissions = someFacts();
        s.permissions.screenRecordingByPortal = true;
        s.permissions.screenRecording = chosen;
        const Card perms = card(permissionsPage(s, ViewState{}), "Permissions");
        const auto* row = itemTitled(perms, "Screen Recording");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->detail, chosen ? "On" : "Off");
        std::vector<std::string> screen;
        for (const auto& b : row->buttons) screen.push_back(b.title);
        // Allow… opens the dialog and takes effect at once: no restart, no
        // settings page that does not exist.
        EXPECT_EQ(screen, chosen ? std::vector<std::string>{} : std::vector<std::string>{"Allow\u2026"});
        EXPECT_EQ(row->note.find("X11"), std::string::npos) << row->note;
        EXPECT_EQ(row->note.find("haven't chosen a screen") != std::string::npos, !chosen) << row->note;
    }
}

TEST(PermissionsTabTest, TheOtherCopiesWarningNamesWhatWasFound) {
    const struct {
        std::vector<std::string> others;
        long long buildCopies;
        std::optional<std::string> title;
        std::size_t paths;
        std::optional<std::string> plus;
    } cases[] = {
        {{}, 0, std::nullopt, 0, std::nullopt},
        {{}, 2, "Other copies of Vellora are on this computer", 0, "Plus 2 in build or archive folders."},
        {{"/opt/Vellora/Vellora"}, 0, "Other copies of Vellora are installed", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SettingsSnapshot s;
        s.permissions = someFacts();
        s.permissions.others = c.others;
        s.permissions.buildCopies = c.buildCopies;
        const Card copy = card(permissionsPage(s, ViewState{}), "This copy of Vellora");
        const auto warnings = itemsOf(copy, Item::Kind::warning);
        ASSERT_EQ(warnings.size(), c.title ? 1u : 0u);
        if (!c.title) continue;
        EXPECT_EQ(warnings[0]->text, *c.title);
        EXPECT_EQ(warnings[0]->rows.size(), c.paths);
        EXPECT_EQ(warnings[0]->lines.size(), c.plus ? 2u : 1u);
        if (c.plus) {
            EXPECT_EQ(warnings[0]->lines[0], *c.plus);
        }
        if (c.paths) {
            EXPECT_EQ(warnings[0]->rows[0].buttons.at(0).action, Action{act::RevealFile{"/opt/Vellora/Vellora"}});
        }
    }
}

TEST(PermissionsTabTest, FactsAndButtonsOfThisCopy) {
    SettingsSnapshot s;
    s.permissions = someFacts();
    s.permissions.copy.team = "AB12";
    RecordingHubActions hub;
    RecordingServices services;
    ViewState view;
    const Card copy = card(permissionsPage(s, view), "This copy of Vellora");
    std::vector<std::string> facts;
    for (const Item* f : itemsOf(copy, Item::Kind::fact)) facts.push_back(f->text + "=" + f->detail);
    EXPECT_EQ(facts, (std::vector<std::string>{"Running=/usr/bin/Vellora", "Version=1.4 (57)",
                                               "Signed by=Vellora Team \u00B7 team AB12", "Type=Installed build"}));
    perform(*buttonTitled(copy, "Show in File Manager")->action, view, hub, services);
    perform(*buttonTitled(copy, "Copy Details")->action, view, hub, services);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"reveal(/usr/bin/Vellora)"}));
    ASSERT_EQ(hub.calls.size(), 1u);
    EXPECT_TRUE(hub.calls[0].starts_with("copyText(Vellora 1.4 (57)\n/usr/bin/Vellora\nVellora Team AB12\n"));
}

}  // namespace
}  // namespace vel::ui::settings

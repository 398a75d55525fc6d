#include "ui/main/Menus.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TestPeople.h"
#include "ui/main/Footer.h"

namespace vel::ui {
namespace {

using test::canvasWindow;
using test::phone;

const MenuItem* find(const std::vector<MenuItem>& items, const std::string& title) {
    for (const MenuItem& item : items)
        if (item.title == title) return &item;
    return nullptr;
}

const MenuItem* findInBar(const std::vector<Menu>& menus, const std::string& menu, const std::string& title) {
    for (const Menu& m : menus)
        if (m.title == menu) return find(m.items, title);
    return nullptr;
}

// Titles in order, separators as "-".
std::vector<std::string> titles(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const MenuItem& item : items) out.push_back(item.separator ? "-" : item.title);
    return out;
}

TEST(MainMenusTest, EveryMenuHoldsItsItemsInOrderWithTheirKeys) {
    const std::vector<Menu> menus = mainMenus(HubSnapshot{});
    struct Expected {
        std::string menu;
        std::vector<std::pair<std::string, std::string>> items;  // title, shortcut ("-" separator)
    };
    const std::vector<Expected> expected = {
        {"Vellora",
         {{"About Vellora", ""},
          {"Check for Updates\u2026", ""},
          {"-", ""},
          {"Settings\u2026", "Ctrl+,"},
          {"-", ""},
          {"Hide Vellora", "Ctrl+H"},
          {"-", ""},
          {"Quit Vellora", "Ctrl+Q"}}},
        {"Edit",
         {{"Undo", "Ctrl+Z"},
          {"Redo", "Ctrl+Shift+Z"},
          {"-", ""},
          {"Cut", "Ctrl+X"},
          {"Copy", "Ctrl+C"},
          {"Paste", "Ctrl+V"},
          {"Select All", "Ctrl+A"},
          {"-", ""},
          {"Clear Drawings", "Ctrl+Backspace"}}},
        {"View",
         {{"Show Drawings", "Ctrl+Alt+Meta+D"},
          {"Whiteboard", "Ctrl+Alt+Meta+W"},
          {"Live View", ""},
          {"Reset Zoom", "Ctrl+Alt+Meta+0"},
          {"-", ""},
          {"Copy Screenshot with Drawings", "Ctrl+Alt+Meta+3"}}},
        {"Window", {{"Minimize", "Ctrl+M"}, {"Close", "Ctrl+W"}, {"-", ""}, {"Vellora", ""}, {"Vellora Canvas", ""}}},
        {"Help", {{"Vellora Help", ""}, {"Contact Support", ""}}},
    };
    ASSERT_EQ(menus.size(), expected.size());
    for (std::size_t m = 0; m < menus.size(); ++m) {
        SCOPED_TRACE(expected[m].menu);
        EXPECT_EQ(menus[m].title, expected[m].menu);
        ASSERT_EQ(menus[m].items.size(), expected[m].items.size());
        for (std::size_t i = 0; i < menus[m].items.size(); ++i) {
            const MenuItem& item = menus[m].items[i];
            EXPECT_EQ(item.separator ? "-" : item.title, expected[m].items[i].first);
            EXPECT_EQ(item.shortcut, expected[m].items[i].second) << item.title;
            if (!item.separator) {
                EXPECT_NE(item.action, MenuAction::none) << item.title;
            }
        }
    }
}

// A menu key with the three presenting modifiers is also a system-wide key:
// the system takes it first while shortcuts are on, the menu while they are
// off, so both must mean the same thing.
TEST(MainMenusTest, EveryPresentingKeyDoesWhatTheSameSystemWideKeyDoes) {
    const std::map<MenuAction, std::string> sameAs = {
        {MenuAction::toggleDrawings, "Show or hide drawings"},
        {MenuAction::toggleWhiteboard, "Whiteboard on or off"},
        {MenuAction::resetZoom, "Reset zoom and spotlight"},
        {MenuAction::copyScreenshot, "Copy screenshot with drawings"},
    };
    const std::string presenter = "Ctrl+Alt+Meta+";
    int checked = 0;
    for (const Menu& menu : mainMenus(HubSnapshot{})) {
        for (const MenuItem& item : menu.items) {
            if (!item.shortcut.starts_with(presenter)) continue;
            SCOPED_TRACE(item.title);
            const std::string cap = keyLabel(item.shortcut);
            const Shortcut* global = nullptr;
            for (const Shortcut& s : shortcutTable())
                if (s.cap == cap) global = &s;
            ASSERT_NE(global, nullptr) << cap << " is no system-wide key";
            ASSERT_TRUE(sameAs.contains(item.action));
            EXPECT_EQ(global->title, sameAs.at(item.action)) << cap;
            ++checked;
        }
    }
    EXPECT_EQ(checked, static_cast<int>(sameAs.size())) << "an item lost its key";
}

TEST(MainMenusTest, KeysReadWithTheLogoKeyNamedSuper) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ctrl+Alt+Meta+D", "Ctrl+Alt+Super+D"},
        {"Ctrl+Shift+Z", "Ctrl+Shift+Z"},
        {"Ctrl+,", "Ctrl+,"},
        {"Ctrl++", "Ctrl++"},
        {"Meta+Metadata", "Super+Metadata"},
        {"", ""},
    };
    for (const auto& [portable, shown] : cases) EXPECT_EQ(keyLabel(portable), shown) << portable;
}

TEST(MainMenusTest, ChecksAndEnabledStatesFollowTheHubInBothMenus) {
    struct Case {
        const char* name;
        void (*change)(HubSnapshot&);
        std::string title;
        std::optional<bool> checked;
        bool enabled;
    };
    const Case cases[] = {
        {"drawings shown", [](HubSnapshot&) {}, "Show Drawings", true, true},
        {"drawings hidden", [](HubSnapshot& h) { h.drawingsVisible = false; }, "Show Drawings", false, true},
        {"no whiteboard", [](HubSnapshot&) {}, "Whiteboard", false, true},
        {"a dark whiteboard", [](HubSnapshot& h) { h.board = "dark"; }, "Whiteboard", true, true},
        {"plain scale, no spotlight", [](HubSnapshot&) {}, "Reset Zoom", std::nullopt, false},
        {"zoomed in", [](HubSnapshot& h) { h.zoomScale = 1.5; }, "Reset Zoom", std::nullopt, true},
        {"spotlight on", [](HubSnapshot& h) { h.spotlightEnabled = true; }, "Reset Zoom", std::nullopt, true},
        {"copy screenshot", [](HubSnapshot&) {}, "Copy Screenshot with Drawings", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubSnapshot hub;
        c.change(hub);
        // The menus stay alive while their items are looked at.
        const auto bar = mainMenus(hub);
        const auto tray = statusMenu(hub);
        const MenuItem* inBar = findInBar(bar, "View", c.title);
        const MenuItem* inTray = find(tray, c.title);
        for (const MenuItem* item : {inBar, inTray}) {
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->checked, c.checked);
            EXPECT_EQ(item->enabled, c.enabled);
        }
    }
    HubSnapshot live;
    const auto off = mainMenus(live);
    EXPECT_EQ(findInBar(off, "View", "Live View")->checked, false);
    live.previewEnabled = true;
    const auto on = mainMenus(live);
    EXPECT_EQ(findInBar(on, "View", "Live View")->checked, true);
}

TEST(StatusMenuTest, ListsTheHubsStateInOrder) {
    HubSnapshot hub;
    hub.waitingPeople = {phone("ann", "Ann"), phone("bo", "Bo")};
    const std::vector<MenuItem> items = statusMenu(hub);
    EXPECT_EQ(titles(items),
              (std::vector<std::string>{"Show Drawings", "No devices connected", "Allow Ann\u2026", "Allow Bo\u2026",
                                        "Ready to draw", "-", "Slides Remote", "-", "Undo", "Clear Drawings",
                                        "Reset Zoom", "Whiteboard", "Copy Screenshot with Drawings", "-",
                                        "Open Vellora", "Draw with Mouse", "Settings\u2026", "-", "Quit Vellora"}));
    // Each waiting device's item only brings the main window forward.
    EXPECT_EQ(items[2].action, MenuAction::approveFromMenu);
    EXPECT_EQ(items[2].participantID, "ann");
    EXPECT_EQ(items[3].participantID, "bo");
    for (const MenuItem& item : items) {
        EXPECT_TRUE(item.shortcut.empty()) << item.title;
        const bool isLabel = item.title == "No devices connected" || item.title == "Ready to draw";
        if (!item.separator) {
            EXPECT_EQ(item.enabled, !isLabel && item.title != "Reset Zoom") << item.title;
        }
    }
    EXPECT_EQ(find(items, "Undo")->action, MenuAction::undo);
    EXPECT_EQ(find(items, "Clear Drawings")->action, MenuAction::clear);
}

TEST(StatusMenuTest, TheConnectionLineLeavesOutTheCanvasWindow) {
    struct Case {
        std::vector<ControllerParticipant> connected;
        std::string line;
    };
    const Case cases[] = {
        {{}, "No devices connected"},
        {{canvasWindow()}, "No devices connected"},
        {{phone("a"), canvasWindow()}, "1 device connected"},
        {{phone("a"), phone("b")}, "2 devices connected"},
        {{phone("a"), phone("b"), phone("c"), canvasWindow()}, "3 devices connected"},
    };
    for (const Case& c : cases) {
        HubSnapshot hub;
        hub.connectedPeople = c.connected;
        const MenuItem line = statusMenu(hub)[1];
        EXPECT_EQ(line.title, c.line);
        EXPECT_FALSE(line.enabled);
        EXPECT_EQ(line.action, MenuAction::none);
    }
}

TEST(StatusMenuTest, TheSlidesHeadlineShowsOnlyWhileTheRemoteIsOn) {
    struct Case {
        const char* name;
        bool enabled;
        SlidesPort::Phase phase;
        std::optional<MenuSymbol> headline;
    };
    const Case cases[] = {
        {"off", false, SlidesPort::Phase::off, std::nullopt},
        {"on, waiting", true, SlidesPort::Phase::waiting, MenuSymbol::slidesWaiting},
        {"on, live", true, SlidesPort::Phase::live, MenuSymbol::slidesLive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubSnapshot hub;
        hub.slidesEnabled = c.enabled;
        hub.slidesPhase = c.phase;
        hub.slidesHeadline = "Slide 3 of 12";
        const std::vector<MenuItem> items = statusMenu(hub);
        const MenuItem* remote = find(items, "Slides Remote");
        ASSERT_NE(remote, nullptr);
        EXPECT_EQ(remote->checked, c.enabled);
        EXPECT_TRUE(remote->enabled);
        const MenuItem* headline = find(items, "Slide 3 of 12");
        ASSERT_EQ(headline != nullptr, c.headline.has_value());
        if (!headline) continue;
        EXPECT_EQ(headline - remote, 1) << "the headline follows the switch";
        EXPECT_EQ(headline->symbol, *c.headline);
        EXPECT_FALSE(headline->enabled);
    }
}

TEST(QuitQuestionTest, AsksOnlyWhenThePresenterQuitsWithDevicesInTheRoom) {
    const std::string tail = " Quitting disconnects them and removes your drawings from the screen.";
    struct Case {
        const char* name;
        QuitReason reason;
        std::vector<ControllerParticipant> connected;
        std::optional<std::string> informative;
    };
    const Case cases[] = {
        {"nobody connected", QuitReason::presenter, {}, std::nullopt},
        {"only the canvas window", QuitReason::presenter, {canvasWindow()}, std::nullopt},
        {"one phone", QuitReason::presenter, {phone("a"), canvasWindow()}, "1 device is connected." + tail},
        {"three phones",
         QuitReason::presenter,
         {phone("a"), phone("b"), phone("c")},
         "3 devices are connected." + tail},
        {"a hand-over or an update's restart", QuitReason::onItsOwnBehalf, {phone("a"), phone("b")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto question = quitQuestion(c.reason, c.connected);
        ASSERT_EQ(question.has_value(), c.informative.has_value());
        if (!question) continue;
        EXPECT_EQ(question->message, "Quit Vellora?");
        EXPECT_EQ(question->informative, *c.informative);
        EXPECT_EQ(question->quitTitle, "Quit");
        EXPECT_EQ(question->cancelTitle, "Cancel");
    }
}

}  // namespace
}  // namespace vel::ui

#include "ui/main/Footer.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "RecordingHubActions.h"
#include "TestPeople.h"

namespace vel::ui {
namespace {

constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();

struct TipCase {
    const char* name;
    std::int64_t counter;
    std::size_t index;
};

class ShortcutTipTest : public ::testing::TestWithParam<TipCase> {};

TEST_P(ShortcutTipTest, TheTipIsTheCountersMagnitudeModuloTheTable) {
    EXPECT_EQ(shortcutTipIndex(GetParam().counter), GetParam().index);
    HubSnapshot hub;
    const Footer footer = makeFooter(hub, {GetParam().counter, false});
    EXPECT_EQ(footer.tip, &shortcutTable()[GetParam().index]);
}

// 2^63 - 1 leaves 7 after twelves, and 2^63 leaves 8.
INSTANTIATE_TEST_SUITE_P(Counters, ShortcutTipTest,
                         ::testing::Values(TipCase{"zero", 0, 0}, TipCase{"one", 1, 1}, TipCase{"eleven", 11, 11},
                                           TipCase{"twelve", 12, 0}, TipCase{"thirteen", 13, 1},
                                           TipCase{"minusOne", -1, 1}, TipCase{"minusTwelve", -12, 0},
                                           TipCase{"minusThirteen", -13, 1}, TipCase{"largest", most, 7},
                                           TipCase{"smallest", least, 8}, TipCase{"smallestPlusOne", least + 1, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// A chord reads the same on its key cap, in its tooltip and to a screen
// reader, and as the global keys name it.
TEST(ShortcutTipTest, EveryChordIsWrittenOneWay) {
    for (const Shortcut& shortcut : shortcutTable()) {
        EXPECT_EQ(shortcut.keys, shortcut.cap) << shortcut.title;
        EXPECT_TRUE(shortcut.cap.starts_with("Ctrl+Alt+Super+")) << shortcut.cap;
    }
}

TEST(ShortcutTipTest, TheFirstTipsAreDrawingsThenUndoAndEscapeIsNeverOne) {
    ASSERT_EQ(shortcutTable().size(), 12u);
    EXPECT_EQ(shortcutTable()[0].title, "Show or hide drawings");
    EXPECT_EQ(shortcutTable()[0].cap, "Ctrl+Alt+Super+D");
    EXPECT_EQ(shortcutTable()[0].keys, "Ctrl+Alt+Super+D");
    EXPECT_EQ(shortcutTable()[1].title, "Undo");
    for (std::int64_t n = 0; n < 24; ++n) EXPECT_NE(makeFooter(HubSnapshot{}, {n, false}).tip, &escapeShortcut());
}

TEST(ShortcutTipTest, EachAppearanceMovesToTheNextTipEvenFromTheLargestCounter) {
    for (const std::int64_t n : {std::int64_t{0}, std::int64_t{11}, std::int64_t{41}, most - 13, most - 1, most}) {
        const std::int64_t next = nextShortcutTip(n);
        EXPECT_EQ(shortcutTipIndex(next), (shortcutTipIndex(n) + 1) % 12) << n;
        EXPECT_GE(next, 0) << n;
    }
    EXPECT_EQ(nextShortcutTip(0), 1);
    EXPECT_EQ(nextShortcutTip(-1), 0);
    EXPECT_EQ(nextShortcutTip(most - 1), most);
    EXPECT_EQ(nextShortcutTip(least), least + 1);
}

struct MessageCase {
    const char* name;
    std::vector<ControllerParticipant> connected;
    std::optional<Notice> toast;
    std::optional<std::string> mouseTool;
    bool visible;
    std::string message;
    const char* symbol;
};

class FooterMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FooterMessageTest, TheMessageIsTheToastAloneOrTheCountAndWhatClicksDo) {
    HubSnapshot hub;
    hub.connectedPeople = GetParam().connected;
    hub.toast = GetParam().toast;
    hub.mouseTool = GetParam().mouseTool;
    hub.drawingsVisible = GetParam().visible;
    const Footer footer = makeFooter(hub, {});
    EXPECT_EQ(footer.message, GetParam().message);
    EXPECT_EQ(footer.statusSymbol, GetParam().symbol);
    EXPECT_EQ(footer.statusColour, std::string_view(GetParam().symbol) == "info.circle" ? "muted" : "success");
}

// Where the desktop keeps clicks for the overlay, the footer never says they
// get through; with the drawings hidden or the mouse pen on there is nothing
// to take back.
TEST(FooterClicksTest, NoPromiseOfClicksWhereTheDesktopKeepsThem) {
    HubSnapshot hub;
    hub.clicksPassTheOverlay = false;
    EXPECT_EQ(makeFooter(hub, {}).message,
              "No devices connected. While drawings show, most apps don't get your clicks: hide the drawings to use "
              "them.");
    hub.drawingsVisible = false;
    EXPECT_EQ(makeFooter(hub, {}).message, "No devices connected. Drawings are hidden.");
    hub.drawingsVisible = true;
    hub.mouseTool = "pen";
    EXPECT_EQ(makeFooter(hub, {}).message,
              "No devices connected. Drawing with your mouse on the screen. Press Esc to stop.");
}

INSTANTIATE_TEST_SUITE_P(
    States, FooterMessageTest,
    ::testing::Values(MessageCase{"nobody",
                                  {},
                                  std::nullopt,
                                  std::nullopt,
                                  true,
                                  "No devices connected. Your clicks still reach your apps.",
                                  "info.circle"},
                      MessageCase{"onlyTheCanvas",
                                  {test::canvasWindow()},
                                  std::nullopt,
                                  std::nullopt,
                                  true,
                                  "No devices connected. Your clicks still reach your apps.",
                                  "info.circle"},
                      MessageCase{"one",
                                  {test::canvasWindow(), test::phone("p1")},
                                  std::nullopt,
                                  std::nullopt,
                                  false,
                                  "1 device connected. Drawings are hidden.",
                                  "checkmark.circle.fill"},
                      MessageCase{"two",
                                  {test::phone("p1"), test::phone("p2")},
                                  std::nullopt,
                                  std::nullopt,
                                  true,
                                  "2 devices connected. Your clicks still reach your apps.",
                                  "checkmark.circle.fill"},
                      MessageCase{"mouseWhileHidden",
                                  {},
                                  std::nullopt,
                                  "pen",
                                  false,
                                  "No devices connected. Drawing with your mouse on the screen. Press Esc to stop.",
                                  "info.circle"},
                      MessageCase{"emptyToolName",
                                  {},
                                  std::nullopt,
                                  "",
                                  true,
                                  "No devices connected. Drawing with your mouse on the screen. Press Esc to stop.",
                                  "info.circle"},
                      MessageCase{"toast",
                                  {test::phone("p1")},
                                  Notice::of(Notice::Kind::projectRestored),
                                  "pen",
                                  false,
                                  "Project restored.",
                                  "checkmark.circle.fill"}),
    [](const auto& info) { return std::string(info.param.name); });

// The footer says every notice: the windows' own in their words, the rest as
// the devices read them, with what the notice carries.
TEST(FooterNoticeTest, EachNoticeIsSaidWithWhatItCarries) {
    using Kind = Notice::Kind;
    const struct {
        Notice notice;
        std::string said;
    } cases[] = {
        {Notice::of(Kind::copyFailed), "Vellora couldn't copy that. Try again."},
        {Notice::about(Kind::noFileManager, "/home/ann/Pictures/plan.png"),
         "There's no file manager on this computer to show it in. It is at /home/ann/Pictures/plan.png."},
        {Notice{.kind = Kind::noSettingsApp, .page = SystemPage::automation},
         "This desktop asks no permission to control other apps: there is nothing to turn on."},
        {Notice::about(Kind::savedToLibrary, "Plan"), "Saved Plan to your Library."},
        {Notice::about(Kind::deletedFromLibrary, "Week 2"), "Deleted Week 2 from your Library."},
        {Notice::failed(LibraryError::tooLarge), "Choose an image smaller than 20 MB."},
        {Notice{.kind = Kind::fileUnreadable, .fileError = std::make_error_code(std::errc::no_such_file_or_directory)},
         "No such file or directory"},
        {Notice{.kind = Kind::screenNotRead, .reason = "The picture came back black."}, "The picture came back black."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(noticeSentence(c.notice), c.said);
        HubSnapshot hub;
        hub.toast = c.notice;
        EXPECT_EQ(makeFooter(hub, {}).message, c.said);
    }
    // No kind goes unsaid.
    for (int kind = 0; kind <= static_cast<int>(Kind::noFileManager); ++kind) {
        Notice notice{.kind = static_cast<Kind>(kind),
                      .subject = "x",
                      .libraryError = LibraryError::full,
                      .settingsError = SettingsError::unwritable,
                      .fileError = std::make_error_code(std::errc::io_error),
                      .page = SystemPage::network,
                      .reason = "r"};
        EXPECT_FALSE(noticeSentence(notice).empty()) << kind;
    }
}

TEST(FooterTipTest, WithShortcutsOffTheTipSaysSoAndTheLinkStillOpensTheList) {
    HubSnapshot hub;
    Footer footer = makeFooter(hub, {4, false});
    EXPECT_TRUE(footer.shortcutsOn);
    EXPECT_EQ(footer.tipAccessibleLabel,
              "Shortcut: Spotlight on or off: follows your pointer, scroll to resize, Ctrl+Alt+Super+S");
    EXPECT_FALSE(footer.popoverOpen);

    hub.shortcutsEnabled = false;
    footer = makeFooter(hub, {4, true});
    EXPECT_FALSE(footer.shortcutsOn);
    EXPECT_EQ(footer.tipAccessibleLabel, "Keyboard shortcuts are off");
    EXPECT_TRUE(footer.popoverOpen);

    const ShortcutsList list = makeShortcutsList(hub);
    EXPECT_EQ(list.rowsOpacity, 0.55);
    EXPECT_EQ(test::callsOf(list.toggleShortcuts), (std::vector<std::string>{"setShortcutsEnabled(true)"}));
}

TEST(ShortcutsListTest, TheListHoldsTheTwelveShortcutsThenEscape) {
    const ShortcutsList list = makeShortcutsList(HubSnapshot{});
    EXPECT_EQ(list.rowsOpacity, 1.0);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(list.rows[i], &shortcutTable()[i]);
    EXPECT_EQ(list.rows[12], &escapeShortcut());
    EXPECT_EQ(escapeShortcut().cap, "Esc");
    EXPECT_EQ(escapeShortcut().keys, "Esc");
    EXPECT_EQ(test::callsOf(list.toggleShortcuts), (std::vector<std::string>{"setShortcutsEnabled(false)"}));
    EXPECT_EQ(list.legend[2].accessibleLabel,
              std::string(list.legend[2].symbol) + " is " + std::string(list.legend[2].name));
}

// The list says where the keys work: everywhere under X11, and in a Wayland
// session only once the desktop runs them, which Settings helps with.
TEST(ShortcutsListTest, TheHeadingSaysWhereTheKeysWorkInThisSession) {
    const std::pair<KeysSession, std::string_view> cases[] = {
        {KeysSession::x11, "They work in any app while you present."},
        {KeysSession::gnome, "On GNOME they work in any app once you add them in Settings, under General."},
        {KeysSession::otherWayland,
         "Here they work only while a Vellora window is in front; Settings, under General, shows how to bind them in "
         "your desktop."},
    };
    for (const auto& [session, text] : cases) {
        HubSnapshot hub;
        hub.keysSession = session;
        EXPECT_EQ(makeShortcutsList(hub).subheading, text);
    }
}

LibraryEntry image(std::string id, std::string name) {
    return LibraryEntry{std::move(id), std::move(name)};
}

struct ImageMenuCase {
    const char* name;
    bool library;
    std::vector<LibraryEntry> images;
    std::string chosen;
    std::string buttonTitle;
    bool separator;
};

class ImageMenuTest : public ::testing::TestWithParam<ImageMenuCase> {};

TEST_P(ImageMenuTest, TheMenuListsTheLibraryAndTheButtonNamesTheChosenImageWhileItExists) {
    HubSnapshot hub;
    hub.libraryAvailable = GetParam().library;
    hub.libraryImages = GetParam().images;
    hub.shortcutImageID = GetParam().chosen;
    const ShortcutsList list = makeShortcutsList(hub);
    EXPECT_EQ(list.imageButtonTitle, GetParam().buttonTitle);
    EXPECT_EQ(list.imageMenuSeparator, GetParam().separator);
    const std::size_t expected = GetParam().library ? GetParam().images.size() : 0;
    ASSERT_EQ(list.imageMenu.size(), expected);
    for (std::size_t i = 0; i < expected; ++i) {
        EXPECT_EQ(list.imageMenu[i].title, GetParam().images[i].name);
        EXPECT_EQ(test::callsOf(list.imageMenu[i].choose),
                  (std::vector<std::string>{"setShortcutImageID(" + GetParam().images[i].id + ")"}));
    }
    EXPECT_EQ(test::callsOf(list.addImage), (std::vector<std::string>{"chooseShortcutImage()"}));
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ImageMenuTest,
    ::testing::Values(
        ImageMenuCase{"noLibrary", false, {image("i1", "Logo")}, "i1", "Choose…", false},
        ImageMenuCase{"emptyLibrary", true, {}, "", "Choose…", false},
        ImageMenuCase{"nothingChosen", true, {image("i1", "Logo"), image("i2", "Map")}, "", "Choose…", true},
        ImageMenuCase{"chosen", true, {image("i1", "Logo"), image("i2", "Map")}, "i2", "Map", true},
        ImageMenuCase{"chosenWasDeleted", true, {image("i1", "Logo")}, "i9", "Choose…", true},
        // An image may be called anything, the menu's own words included.
        ImageMenuCase{"namedLikeTheButton", true, {image("i1", "Choose…"), image("i2", "Map")}, "i1", "Choose…", true},
        ImageMenuCase{"emptyIdNeverMatches", true, {image("", "Odd")}, "", "Choose…", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel::ui

namespace vel::ui {
namespace {

struct StoredCase {
    const char* name;
    std::optional<Json> stored;
    std::int64_t counter;
};

class StoredTipTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredTipTest, AnyStoredValueBecomesACounterThatSelectsItsTip) {
    EXPECT_EQ(shortcutTipFromSetting(GetParam().stored), GetParam().counter);
}

INSTANTIATE_TEST_SUITE_P(
    Values, StoredTipTest,
    ::testing::Values(StoredCase{"absent", std::nullopt, 0}, StoredCase{"zero", Json(0), 0},
                      StoredCase{"count", Json(41), 41}, StoredCase{"negative", Json(-5), -5},
                      StoredCase{"largest", Json(most), most}, StoredCase{"smallest", Json(least), least},
                      // 2^64 - 1 leaves 3 after twelves.
                      StoredCase{"pastTheRange", Json(std::numeric_limits<std::uint64_t>::max()), 3},
                      StoredCase{"fraction", Json(5.7), 5}, StoredCase{"negativeFraction", Json(-5.7), -5},
                      // 1e20 leaves 4 after twelves.
                      StoredCase{"hugeDouble", Json(1e20), 4}, StoredCase{"hugeNegativeDouble", Json(-1e20), 4},
                      StoredCase{"text", Json("7"), 0}, StoredCase{"flag", Json(true), 0},
                      StoredCase{"null", Json(nullptr), 0}, StoredCase{"list", Json::array({3}), 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel::ui

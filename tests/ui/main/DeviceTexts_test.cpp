// Names and texts that come from devices, the library and the displays are
// shown as plain text: the view models hand them on byte for byte, however
// long or strange, and never add markup of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPeople.h"
#include "app/Toolbar.h"
#include "ui/main/ConnectedDevices.h"
#include "ui/main/Footer.h"
#include "ui/main/MainWindow.h"
#include "ui/main/RequestsBar.h"
#include "ui/main/StatusStrip.h"

namespace vel::ui {
namespace {

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct TextCase {
    const char* name;
    std::string text;
};

class DeviceTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DeviceTextTest, EveryViewModelPassesTheTextOnUntouched) {
    const std::string& text = GetParam().text;
    HubSnapshot hub;
    hub.waitingPeople = {test::person("w1", text, text + " iPad", Channel::bluetooth, "1A2B-3C4D-5E6F")};
    hub.connectedPeople = {test::person("c1", text, text, Channel::usb)};
    // A library item a device named.
    hub.toast = Notice::about(Notice::Kind::savedToLibrary, text);
    hub.libraryAvailable = true;
    hub.libraryImages = {LibraryEntry{"i1", text}};
    hub.shortcutImageID = "i1";
    hub.screens = {Screen{1, text, {}, {}}, Screen{2, "B", {}, {}}};
    hub.slidesEnabled = true;
    hub.slidesShortTitle = text;

    const RequestCard card = makeRequestsBar(hub).cards.at(0);
    EXPECT_EQ(card.title, text + " wants to draw");
    EXPECT_EQ(card.channel, text + " iPad · Bluetooth");

    const DeviceRow row = makeConnectedDevices(hub).rows.at(0);
    EXPECT_EQ(row.name, text);
    EXPECT_EQ(row.channel, text + " · USB");

    EXPECT_EQ(makeFooter(hub, {}).message, "Saved " + text + " to your Library.");
    const ShortcutsList list = makeShortcutsList(hub);
    EXPECT_EQ(list.imageButtonTitle, text);
    EXPECT_EQ(list.imageMenu.at(0).title, text);

    const StatusStrip strip = makeStatusStrip(hub, {});
    EXPECT_EQ(strip.screenPicker->options.at(0).title, text);
    EXPECT_EQ(strip.slides->title, text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DeviceTextTest,
    ::testing::Values(TextCase{"twoHundredCharacters", repeated("abcdefghij", 20)},
                      TextCase{"twoHundredWideCharacters", repeated("\xE6\xBC\xA2\xE5\xAD\x97", 100)},
                      // Right-to-left text with a right-to-left mark and an isolate.
                      TextCase{"rightToLeft",
                               "\xE2\x80\x8F\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x81\xA8"
                               "abc\xE2\x81\xA9 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
                      // A family joined with zero-width joiners and a flag.
                      TextCase{"emoji",
                               "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 "
                               "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
                      // Decomposed accents and a pile of combining marks.
                      TextCase{"combiningMarks", "Ame\xCC\x81lie Z\xCD\x91\xCD\x92\xCD\x93\xCD\x94\xCD\x95"},
                      TextCase{"looksLikeMarkup", "<b>Bo</b> &amp; <img src=x onerror=alert(1)> ${x} %1 {0}"},
                      TextCase{"onlySpaces", "  \t "}),
    [](const auto& info) { return std::string(info.param.name); });

// Every fixed text the sections show speaks of this computer's keys and
// places: no key glyphs of another system, no programs it lacks.
TEST(LinuxTextsTest, NoTextNamesKeysOrPlacesThisComputerDoesNotHave) {
    HubSnapshot hub;
    hub.waitingPeople = {test::phone("w1")};
    hub.connectedPeople = {test::phone("c1")};
    hub.rememberedDevices = {test::remembered("c1")};
    hub.board = "dark";
    hub.zoomScale = 2;
    hub.screens = {Screen{1, "A", {}, {}}, Screen{2, "B", {}, {}}};
    hub.slidesEnabled = true;
    hub.firstRequestThisSession = true;
    hub.notificationsAvailable = true;

    std::vector<std::string> texts;
    for (const HeaderButton& b : makeHeader(hub, {}).buttons) {
        texts.emplace_back(b.title);
        texts.emplace_back(b.tooltip);
    }
    texts.emplace_back(server_failure::text);
    texts.emplace_back(requests::codeLead);
    texts.emplace_back(requests::plainWarning);
    texts.emplace_back(requests::alwaysAllowTitle);
    texts.emplace_back(requests::browserNote);
    texts.emplace_back(requests::notificationNote);
    const StatusStrip strip = makeStatusStrip(hub, {});
    texts.emplace_back(strip.whiteboard->title);
    texts.emplace_back(strip.whiteboard->hint);
    texts.emplace_back(connected_devices::forgetTooltip);
    texts.emplace_back(connected_devices::removeTooltip);
    for (const Shortcut& s : shortcutTable()) {
        texts.emplace_back(s.cap);
        texts.emplace_back(s.keys);
        texts.emplace_back(s.title);
    }
    texts.emplace_back(escapeShortcut().cap);
    texts.emplace_back(escapeShortcut().title);
    const ShortcutsList list = makeShortcutsList(hub);
    for (const ModifierLegendItem& item : list.legend) {
        texts.emplace_back(item.symbol);
        texts.emplace_back(item.name);
        texts.emplace_back(item.accessibleLabel);
    }
    texts.emplace_back(shortcuts_list::imageRowTitle);
    texts.emplace_back(shortcuts_list::subheading);
    texts.emplace_back(shortcuts_list::note);
    texts.emplace_back(makeFooter(hub, {}).message);
    // The hints under "Won't connect?" come from the hub's own table.
    for (std::string_view hint : toolbar::troubleshootingSteps()) texts.emplace_back(hint);

    for (const std::string& text : texts) {
        for (const char* foreign : {"\xE2\x8C\x83", "\xE2\x8C\xA5", "\xE2\x8C\x98", "\xE2\x8E\x8B", "Option", "Command",
                                    "System Settings", "Finder", "Dock", "Mac"}) {
            EXPECT_EQ(text.find(foreign), std::string::npos) << '"' << text << "\" names " << foreign;
        }
    }
}

}  // namespace
}  // namespace vel::ui

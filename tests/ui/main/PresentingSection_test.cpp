#include "ui/main/PresentingSection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vel::ui {
namespace {

TEST(PresentingSectionTest, CardAndLiveViewSwitch) {
    const PresentingSection section = makePresentingSection(HubSnapshot{});
    EXPECT_EQ(section.card, (SectionCard{"Presenting", "", "play.rectangle", "blue"}));
    EXPECT_FALSE(section.card.showsSubtitle());
    EXPECT_EQ(section.liveView.title, "Live view");
    EXPECT_EQ(section.liveView.subtitle, "Show this screen on your devices");
    EXPECT_FALSE(section.liveView.on);
    EXPECT_EQ(section.liveView.flipped(true), Intent{intent::SwitchLiveView{true}});
    EXPECT_EQ(section.liveView.flipped(false), Intent{intent::SwitchLiveView{false}});
}

struct LiveViewCase {
    const char* name;
    bool enabled;
    bool needed;
    LiveViewStatus status;
    bool help;
    std::optional<Label> line;
    std::optional<std::string> problem;
};

class LiveViewLinesTest : public ::testing::TestWithParam<LiveViewCase> {};

TEST_P(LiveViewLinesTest, HelpPanelOrUpToTwoLines) {
    const LiveViewCase& c = GetParam();
    HubSnapshot hub;
    hub.previewEnabled = c.enabled;
    hub.screenRecordingNeeded = c.needed;
    hub.liveView = c.status;
    const PresentingSection section = makePresentingSection(hub);
    EXPECT_EQ(section.liveView.on, c.enabled);
    EXPECT_EQ(section.help.has_value(), c.help);
    EXPECT_EQ(section.status, c.line);
    EXPECT_EQ(section.issue, c.problem);
}

using LivePhase = LiveViewStatus::Phase;

INSTANTIATE_TEST_SUITE_P(
    Situations, LiveViewLinesTest,
    ::testing::Values(LiveViewCase{"Off", false, false, {}, false, std::nullopt, std::nullopt},
                      LiveViewCase{"Starting",
                                   true,
                                   false,
                                   {.phase = LivePhase::starting},
                                   false,
                                   Label{"Starting Live view…", "video", "muted"},
                                   std::nullopt},
                      LiveViewCase{"On",
                                   true,
                                   false,
                                   {.phase = LivePhase::running, .detailed = true},
                                   false,
                                   Label{"Live view is on (detailed)", "video", "muted"},
                                   std::nullopt},
                      // The panel takes the place of the status line and the problem text.
                      LiveViewCase{"NoPermission",
                                   false,
                                   true,
                                   {.phase = LivePhase::needsPermission, .askedHere = true},
                                   true,
                                   std::nullopt,
                                   std::nullopt},
                      LiveViewCase{"Stopped",
                                   false,
                                   false,
                                   {.phase = LivePhase::stopped, .error = ScreenPreviewError::displayDisconnected},
                                   false,
                                   Label{"Live view stopped", "video.slash", "coral-ink"},
                                   "That display was disconnected. Choose another display."},
                      LiveViewCase{
                          "DidNotStart",
                          false,
                          false,
                          {.phase = LivePhase::didNotStart, .error = ScreenPreviewError::screenNotChosen},
                          false,
                          Label{"Live view didn't start", "video.slash", "coral-ink"},
                          "You didn't choose a screen to share, so Live view is off. Turn it on again to choose one."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PresentingSectionTest, ScreenRecordingHelpInThisDesktopsWords) {
    HubSnapshot hub;
    hub.screenRecordingNeeded = true;
    const ScreenRecordingHelp help = *makePresentingSection(hub).help;
    EXPECT_EQ(help.message, "Vellora needs Screen Recording to show your screen on your devices.");
    EXPECT_EQ(help.openSettings.title, "Open Screen Recording Settings");
    EXPECT_EQ(help.openSettings.style, ButtonStyle::primary);
    // The hub asks the system at most once a run and opens the page every time.
    EXPECT_EQ(help.openSettings.intent, Intent{intent::OpenScreenRecordingSettings{}});
    EXPECT_EQ(help.hint, "After you allow it, quit and reopen Vellora.");
    EXPECT_EQ(help.quitAndReopen.title, "Quit & Reopen");
    EXPECT_EQ(help.quitAndReopen.style, ButtonStyle::plain);
    EXPECT_EQ(help.quitAndReopen.intent, Intent{intent::QuitAndReopen{}});
}

}  // namespace
}  // namespace vel::ui

#include "ui/main/HubActions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingHubActions.h"

namespace vel::ui {
namespace {

struct DispatchCase {
    const char* name;
    Intent intent;
    std::vector<std::string> calls;
};

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, EachIntentCallsTheHubInItsOrder) {
    test::RecordingHubActions hub;
    dispatch(hub, GetParam().intent);
    EXPECT_EQ(hub.calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Intents, DispatchTest,
    ::testing::Values(
        DispatchCase{"undo", intent::SendCommand{{"undo"}}, {"handleCommand(undo)"}},
        DispatchCase{"closeWhiteboard",
                     intent::SendCommand{{.kind = "board", .name = "off"}},
                     {"handleCommand(board, name=off)"}},
        DispatchCase{"fade",
                     intent::SendCommand{{.kind = "timeout", .enabled = true, .value = 6.5, .name = "pen"}},
                     {"handleCommand(timeout, enabled=true, value=6.5, name=pen)"}},
        DispatchCase{"allowAndRemember", intent::Approve{"tablet-1", true}, {"approveController(tablet-1, true)"}},
        DispatchCase{"allowOnce", intent::Approve{"tablet-1", false}, {"approveController(tablet-1, false)"}},
        DispatchCase{"remove", intent::Remove{"p2"}, {"removeController(p2)"}},
        DispatchCase{"forget", intent::Forget{"p2"}, {"forgetDevice(p2)"}},
        // The set is not published: the edit comes first, then every view hears of it.
        DispatchCase{"untick", intent::SetAlwaysAllow{"p3", false}, {"setAlwaysAllow(p3, false)"}},
        DispatchCase{"tick", intent::SetAlwaysAllow{"p3", true}, {"setAlwaysAllow(p3, true)"}},
        DispatchCase{"openController", intent::OpenController{}, {"openController()"}},
        DispatchCase{"tryAgain", intent::StartServer{}, {"startServer()"}},
        DispatchCase{"hideDrawings", intent::SetDrawingsVisible{false}, {"setDrawingsVisible(false)"}},
        // The zoom owner goes before the overlay moves to the new display.
        DispatchCase{
            "chooseScreen", intent::ChooseScreen{4242}, {"setTargetID(4242)", "clearZoomOwner()", "updateOverlay()"}},
        DispatchCase{"resetZoom", intent::ResetZoom{}, {"resetZoomAndSpotlight()"}},
        DispatchCase{"shortcutsOff", intent::SetShortcutsEnabled{false}, {"setShortcutsEnabled(false)"}},
        DispatchCase{"shortcutImage", intent::SetShortcutImage{"img-9"}, {"setShortcutImageID(img-9)"}},
        DispatchCase{"addImage", intent::ChooseShortcutImage{}, {"chooseShortcutImage()"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The sections' own controls.
INSTANTIATE_TEST_SUITE_P(
    Sections, DispatchTest,
    ::testing::Values(
        // The connection link's copy is announced; the any-browser link's is not.
        DispatchCase{"copyConnectionLink",
                     intent::CopyText{"https://controller.vellora.example/#x", true},
                     {"copyText(https://controller.vellora.example/#x)", "announce(Copied)"}},
        DispatchCase{"copyPlainLink",
                     intent::CopyText{"http://192.168.1.20:49217/plain/?t=ab", false},
                     {"copyText(http://192.168.1.20:49217/plain/?t=ab)"}},
        DispatchCase{"liveViewOn", intent::SwitchLiveView{true}, {"switchLiveView(true)"}},
        DispatchCase{"liveViewOff", intent::SwitchLiveView{false}, {"switchLiveView(false)"}},
        DispatchCase{"typeCode", intent::SetUsbCode{"123 456"}, {"setUsbPIN(123 456)"}},
        DispatchCase{"everyTool", intent::ChooseUseCases{}, {"chooseUseCases()"}},
        DispatchCase{
            "bluetoothPage", intent::OpenSystemSettings{SystemPage::bluetooth}, {"openSystemSettings(bluetooth)"}},
        DispatchCase{"closeCodes", intent::ToggleConnectCodes{}, {"toggleConnectCodes()"}},
        DispatchCase{"slidesOn", intent::SetSlidesEnabled{true}, {"setSlidesEnabled(true)"}},
        DispatchCase{"permissions", intent::ShowSettings{"permissions"}, {"showSettings(permissions)"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel::ui

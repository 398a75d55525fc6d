#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingHubActions.h"
#include "ui/main/HubActions.h"

namespace vel::ui {
namespace {

struct DispatchCase {
    const char* name;
    Intent intent;
    std::vector<std::string> calls;
};

class SectionDispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(SectionDispatchTest, EachIntentCallsTheHubInItsOrder) {
    test::RecordingHubActions hub;
    dispatch(hub, GetParam().intent);
    EXPECT_EQ(hub.calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Intents, SectionDispatchTest,
    ::testing::Values(
        // The connection link's copy is announced; the any-browser link's is not.
        DispatchCase{"copyConnectionLink",
                     intent::CopyText{"https://controller.vellora.example/#x", true},
                     {"copyText(https://controller.vellora.example/#x)", "announce(Copied)"}},
        DispatchCase{"copyPlainLink",
                     intent::CopyText{"http://192.168.1.20:49217/plain/?t=ab", false},
                     {"copyText(http://192.168.1.20:49217/plain/?t=ab)"}},
        // togglePreview reads the flag, so the flag is written first.
        DispatchCase{"liveViewOn", intent::SwitchLiveView{true}, {"setPreviewEnabled(true)", "togglePreview(true)"}},
        DispatchCase{"liveViewOff", intent::SwitchLiveView{false}, {"setPreviewEnabled(false)", "togglePreview(true)"}},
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

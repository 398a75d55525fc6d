#include "ui/main/PresentingSection.h"

#include "app/StatusTexts.h"
#include "ui/main/SystemSettingsPage.h"

namespace vel::ui {

PresentingSection makePresentingSection(const HubSnapshot& hub) {
    PresentingSection section;
    section.card = SectionCard{"Presenting", "", "play.rectangle", "blue"};
    section.liveView = Toggle{"Live view", "Show this screen on your devices", hub.previewEnabled,
                              intent::SwitchLiveView{true}, intent::SwitchLiveView{false}};
    const bool problem = hub.liveView.problem();
    if (hub.screenRecordingNeeded) {
        section.help =
            ScreenRecordingHelp{std::string(userText(ScreenPreviewError::permissionDenied)),
                                Button{.title = "Open Screen Recording Settings",
                                       .style = ButtonStyle::primary,
                                       .intent = intent::OpenScreenRecordingSettings{}},
                                std::string(screenRecordingHint),
                                Button{.title = "Quit & Reopen", .intent = intent::QuitAndReopen{}}, std::nullopt};
        if (!hub.openableSettings.contains(SystemPage::screenRecording))
            section.help->settingsNote = settingsPageExplanation(SystemPage::screenRecording);
    } else {
        if (hub.previewEnabled || problem) {
            section.status = Label{std::string(statusText(hub.liveView)), hub.previewEnabled ? "video" : "video.slash",
                                   problem ? "coral-ink" : "muted"};
        }
        if (problem) section.issue = issueText(hub.liveView);
    }
    section.slides = makeSlidesBlock(hub);
    return section;
}

}  // namespace vel::ui

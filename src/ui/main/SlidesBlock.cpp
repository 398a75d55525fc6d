#include "ui/main/SlidesBlock.h"

namespace vel::ui {

namespace {

SlidesBanner banner(const HubSnapshot& hub) {
    SlidesBanner b{slidesStyle(hub.slidesPhase), hub.slidesHeadline, std::nullopt, std::nullopt};
    if (hub.slidesWillSwitch) {
        b.warning =
            Label{"Chrome will jump forward briefly on each tap.", "exclamationmark.triangle.fill", "amber-ink"};
    } else if (hub.slidesPhase == SlidesPort::Phase::live) {
        b.note = "Tap Previous or Next on your device.";
    } else if (!hub.slidesBehind) {
        b.note = hub.slidesStatus;
    }
    return b;
}

std::optional<PermissionRow> permissionRow(const HubSnapshot& hub) {
    if (hub.slidesAutomationNeeded) {
        return PermissionRow{Button{.title = "Allow " + *hub.slidesAutomationNeeded + " Control…",
                                    .style = ButtonStyle::primary,
                                    .intent = intent::RequestSlidesAutomation{}},
                             "You're asked once."};
    }
    if (hub.slidesAutomationDenied) {
        return PermissionRow{
            Button{.title = "Open Automation Settings", .intent = intent::OpenSystemSettings{SystemPage::automation}},
            "Turn on " + *hub.slidesAutomationDenied + " for Vellora."};
    }
    if (!hub.slidesPermission) {
        return PermissionRow{
            Button{.title = "Allow Google Slides Control…", .intent = intent::RequestSlidesPermission{}},
            "Only needed for Google Slides in Chrome."};
    }
    return std::nullopt;
}

}  // namespace

SlidesBlock makeSlidesBlock(const HubSnapshot& hub) {
    SlidesBlock block;
    block.remote = Toggle{"Slides remote", std::string(slidesSubtitle), hub.slidesEnabled,
                          intent::SetSlidesEnabled{true}, intent::SetSlidesEnabled{false}};
    if (!hub.slidesEnabled) return block;
    block.banner = banner(hub);
    block.permission = permissionRow(hub);
    block.bringForward =
        Toggle{"Work in other apps while presenting", "Google Slides only: Chrome jumps forward briefly on each tap.",
               hub.slidesBringForward, intent::SetSlidesBringForward{true}, intent::SetSlidesBringForward{false}};
    block.permissions =
        Button{.title = "Permissions…", .style = ButtonStyle::link, .intent = intent::ShowSettings{"permissions"}};
    return block;
}

}  // namespace vel::ui

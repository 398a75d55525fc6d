#include "ui/main/UpdateBanner.h"

namespace vel::ui {

std::optional<UpdateBanner> makeUpdateBanner(const HubSnapshot& hub, std::size_t devices) {
    using Kind = UpdatePhase::Kind;
    const UpdatePhase& phase = hub.update;
    UpdateBanner banner;
    switch (phase.kind) {
        case Kind::idle:
        case Kind::checking:
            return std::nullopt;
        case Kind::available: {
            banner.card = UpdateBanner::Card::update;
            banner.fill = "accent";
            banner.fillOpacity = 0.35;
            banner.title = "Vellora " + phase.version + " (" + std::to_string(phase.build) + ") is ready to install";
            banner.notes = phase.notes;
            if (devices == 0) {
                banner.restartLine = "Vellora restarts to finish. It takes a few seconds.";
            } else {
                banner.restartLine = "Vellora restarts to finish. ";
                banner.restartLine += devices == 1 ? std::string("1 connected device disconnects")
                                                   : std::to_string(devices) + " connected devices disconnect";
                banner.restartLine += " for a few seconds, so install between sessions.";
            }
            banner.buttons = {
                {.title = "Install and Restart", .style = ButtonStyle::primary, .intent = intent::InstallUpdate{}},
                {.title = "Later", .intent = intent::DismissUpdate{}}};
            return banner;
        }
        case Kind::downloading:
        case Kind::installing:
            banner.card = UpdateBanner::Card::progress;
            banner.fill = "surface";
            banner.spinner = true;
            banner.title = phase.kind == Kind::downloading ? "Downloading the update\u2026"
                                                           : "Installing. Vellora restarts in a moment.";
            return banner;
        case Kind::upToDate:
            banner.card = UpdateBanner::Card::upToDate;
            banner.fill = "surface";
            banner.title = "Vellora is up to date (" + hub.versionLabel + ").";
            banner.buttons = {{.title = "OK", .intent = intent::DismissUpdate{}}};
            return banner;
        case Kind::failed:
            banner.card = UpdateBanner::Card::failure;
            banner.fill = "coral";
            banner.title = phase.message;
            banner.buttons = {{.title = std::string(update_banner::downloadTitle),
                               .intent = intent::OpenWebPage{std::string(update_banner::downloadURL)}},
                              {.title = "Close", .intent = intent::DismissUpdate{}}};
            return banner;
    }
    return std::nullopt;
}

}  // namespace vel::ui

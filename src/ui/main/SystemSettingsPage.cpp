#include "ui/main/SystemSettingsPage.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vel::ui {

namespace {

constexpr std::string_view gnomeSettings = "gnome-control-center";
// Blueman's window runs in any desktop session.
constexpr std::string_view bluetoothManager = "blueman-manager";

// GNOME's panel for a page, or nothing where GNOME has none.
std::optional<std::string_view> gnomePanel(SystemPage page) {
    switch (page) {
        case SystemPage::network:
            return "network";
        case SystemPage::bluetooth:
            return "bluetooth";
        case SystemPage::accessibility:
            // The screen reader switch there also turns on the accessibility
            // bus that slideshow control reads.
            return "universal-access";
        case SystemPage::screenRecording:
        case SystemPage::automation:
            return std::nullopt;
    }
    return std::nullopt;
}

std::string pageExplanation(SystemPage page) {
    switch (page) {
        case SystemPage::network:
            return "Check this computer's network in your desktop's settings: it needs to be on the same Wi-Fi as "
                   "your devices.";
        case SystemPage::bluetooth:
            return "No Bluetooth settings app is installed. Turn Bluetooth on with \"bluetoothctl power on\" in a "
                   "terminal, or install Blueman to get one.";
        case SystemPage::accessibility:
            return "Turn on the screen reader or assistive technologies in your desktop's accessibility settings.";
        case SystemPage::screenRecording:
            return "Vellora can see the screen only in an X11 session. If you logged in with Wayland, choose an Xorg "
                   "(X11) session at the login screen, then open Vellora again.";
        case SystemPage::automation:
            return "This desktop asks no permission to control other apps: there is nothing to turn on.";
    }
    return {};
}

}  // namespace

std::string settingsPageExplanation(SystemPage page) {
    return pageExplanation(page);
}

std::optional<std::string> findOnPath(std::string_view program, std::string_view path) {
    if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
    while (true) {
        const auto colon = path.find(':');
        const std::string_view folder = path.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate(folder);
            if (candidate.back() != '/') candidate += '/';
            candidate += program;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path.remove_prefix(colon + 1);
    }
}

SettingsPageLaunch settingsPageLaunch(SystemPage page, const DesktopSession& session, std::string_view path) {
    const std::optional<std::string_view> panel = gnomePanel(page);
    if (panel && session.gnome()) {
        if (std::optional<std::string> program = findOnPath(gnomeSettings, path))
            return {{std::move(*program), std::string(*panel)}, {}};
    }
    if (page == SystemPage::bluetooth) {
        if (std::optional<std::string> program = findOnPath(bluetoothManager, path)) return {{std::move(*program)}, {}};
    }
    return {{}, pageExplanation(page)};
}

}  // namespace vel::ui

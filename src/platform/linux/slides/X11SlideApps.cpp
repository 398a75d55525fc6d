#include "platform/linux/slides/X11SlideApps.h"

#include <fstream>
#include <optional>
#include <utility>

#include "platform/linux/slides/X11DesktopWindows.h"

namespace vel {

const std::vector<X11SlideApps::App>& X11SlideApps::apps() {
    // LibreOffice names its slideshow window with the suite's generic class
    // ("LibreOffice 7.4"), its document windows with the module's
    // ("libreoffice-impress"): a full-screen document window is not a
    // slideshow.
    static const std::vector<App> table{{"LibreOffice Impress", "soffice.bin", "libreoffice", "LibreOffice"}};
    return table;
}

struct X11SlideApps::State {
    X11DesktopWindows windows;
    bool bringForward = false;

    static std::string processName(std::int32_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(in, name);
        return name;
    }

    // The program's slideshow window, of the process `pid` when given.
    std::optional<std::pair<X11DesktopWindows::Window, std::int32_t>> slideshow(const App& app,
                                                                                std::optional<std::int32_t> pid) {
        for (X11DesktopWindows::Window window : windows.clients()) {
            const std::optional<std::int32_t> owner = windows.pidOf(window);
            if (!owner || (pid && *owner != *pid)) continue;
            if (!windows.fullScreen(window) || !windows.hasClass(window, app.windowInstance, app.windowClassPrefix))
                continue;
            if (processName(*owner) != app.process) continue;
            return std::pair{window, *owner};
        }
        return std::nullopt;
    }
};

X11SlideApps::X11SlideApps() : s_(std::make_unique<State>()) {}

X11SlideApps::~X11SlideApps() = default;

AppSlidesState X11SlideApps::observe() {
    if (!s_->windows.connected()) return {};
    for (const App& app : apps())
        if (const auto found = s_->slideshow(app, std::nullopt))
            return AppSlidesState::playing(AppSlideshow{std::string(app.name), found->second},
                                           s_->windows.hasKeyboard(found->first));
    return {};
}

AppStep X11SlideApps::send(bool next, const AppSlideshow& show) {
    if (!s_->windows.xtest()) return AppStep::notSent;
    for (const App& app : apps()) {
        if (app.name != show.app) continue;
        // Looked up again: the program may have ended the slideshow or quit.
        const auto found = s_->slideshow(app, show.pid);
        if (!found) return AppStep::notSent;
        // The key goes to whatever has the keyboard, so only while the
        // slideshow has it.
        if (!s_->windows.hasKeyboard(found->first) &&
            (!s_->bringForward || !s_->windows.activateAndWait(found->first, bringForwardLimit)))
            return AppStep::notInFront;
        return s_->windows.pressArrow(next) ? AppStep::delivered : AppStep::notSent;
    }
    return AppStep::notSent;
}

void X11SlideApps::setBringForward(bool on) {
    s_->bringForward = on;
}

}  // namespace vel

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QPointer>

#include "app/Published.h"
#include "ui/controller/ControllerWindow.h"

namespace vel {

class Hub;

// Gives the hub its canvas window: answers the hub's open, focus and close
// requests with a ControllerWindow, and tells the hub when the presenter
// closes it. Holds the hub weakly; lives on the GUI thread as long as the
// application wants the window offered. Its end closes the window it shows.
class ControllerWindowHost {
public:
    explicit ControllerWindowHost(const std::shared_ptr<Hub>& hub,
                                  ControllerWindow::ExternalOpener openExternally = {});
    ~ControllerWindowHost();
    ControllerWindowHost(const ControllerWindowHost&) = delete;
    ControllerWindowHost& operator=(const ControllerWindowHost&) = delete;

    // The window on screen, or nullptr.
    ControllerWindow* window() const { return window_; }

    // Runs `script` in the page when the canvas window is the active window;
    // false when it is not (or there is none).
    bool runInActivePage(const std::string& script);

    // Each new window, before it shows: the application's keys go on it.
    Hook<ControllerWindowHost, ControllerWindow&> onWindowMade;

private:
    void open(const std::string& url, const std::string& ownerKey);
    void focus();
    void close();

    std::weak_ptr<Hub> hub_;
    ControllerWindow::ExternalOpener openExternally_;
    QPointer<ControllerWindow> window_;
    std::uint64_t openToken_ = 0;
    std::uint64_t focusToken_ = 0;
    std::uint64_t closeToken_ = 0;
};

}  // namespace vel

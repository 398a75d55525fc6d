#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "slides/SlidesDriver.h"

namespace vel {

// The presentation programs' driver on X11: a program plays a slideshow when
// one of its processes shows the full-screen slideshow window, and a step is
// the arrow key sent with XTest, only while that very window has the
// keyboard. With bring-forward on, a step while another window has the
// keyboard first asks the window manager, as a pager does, to bring the
// slideshow forward, and sends the key once it has the keyboard. These
// programs need no permission of their own here, so the answer is playing or
// none. Opens its X connection on first use and must
// then be used from that one thread only (the applications queue).
class X11SlideApps final : public AppSlidesDriver {
public:
    // One program the driver knows.
    struct App {
        // The name devices and the presenter see.
        std::string_view name;
        // The process's name as the kernel keeps it (/proc/<pid>/comm).
        std::string_view process;
        // The slideshow window: full-screen, of this WM_CLASS instance, and a
        // class name that begins with this text.
        std::string_view windowInstance;
        std::string_view windowClassPrefix;
    };
    static const std::vector<App>& apps();

    X11SlideApps();
    ~X11SlideApps() override;
    X11SlideApps(const X11SlideApps&) = delete;
    X11SlideApps& operator=(const X11SlideApps&) = delete;

    AppSlidesState observe() override;
    AppStep send(bool next, const AppSlideshow& show) override;
    void setBringForward(bool on) override;

    // How long a step waits for the window manager to hand the slideshow the
    // keyboard.
    static constexpr std::chrono::milliseconds bringForwardLimit{1500};

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace vel

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/Screens.h"
#include "base/Hook.h"
#include "base/MainQueue.h"
#include "platform/linux/x11/X11Connection.h"

namespace vel {

// The X server's monitors, pointer and scroll wheel, on the main thread's
// shared X connection. Each RandR monitor is a screen;
// its display number is the RandR output that drives it, which stays the same
// while the monitor stays plugged in. Main thread only.
class X11Screens final : public ScreenSource {
public:
    enum class OpenError { noDisplay, noRandr };
    static std::string_view userText(OpenError error);

    // On `connection`, whose pump delivers the events. Null when the server
    // lacks RandR 1.5 monitors.
    static std::unique_ptr<X11Screens> open(MainQueue& queue, std::shared_ptr<X11Connection> connection,
                                            OpenError* error = nullptr);
    // On a connection of its own to `displayName` ("" for $DISPLAY), pumped
    // on `queue`. Null also when the server cannot be reached.
    static std::unique_ptr<X11Screens> open(MainQueue& queue, const std::string& displayName,
                                            OpenError* error = nullptr);
    ~X11Screens() override;
    X11Screens(const X11Screens&) = delete;
    X11Screens& operator=(const X11Screens&) = delete;

    std::vector<Screen> screens() const override;
    ScreenPoint pointer() const override;

    // A passive grab of wheel buttons 4 and 5 on the root window, taken in
    // synchronous mode: each step is held until `onScroll` decides, then
    // either dropped or replayed to the window under the pointer. Fails when
    // another client already holds such a grab.
    bool grabScrollWheel(std::function<bool(double amount)> onScroll) override;
    void releaseScrollWheel() override;

    // Whether a compositing manager owns _NET_WM_CM_S<screen>, so windows may
    // be translucent.
    bool compositorRunning() const;
    // A compositing manager started or stopped.
    Hook<X11Screens> onCompositorChanged;

    // Where XWayland stands between the desktop and us, its monitors carry
    // its own names (XWAYLAND0, ...): the desktop's names for the monitors
    // laid out at these frames, one each (nullopt where it knows none).
    struct DesktopNames {
        std::string connector;
        // The model it reports, or "" when it names none.
        std::string product;
    };
    using DesktopNaming =
        std::function<std::vector<std::optional<DesktopNames>>(const std::vector<ScreenRect>& frames)>;
    void nameAsTheDesktopDoes(DesktopNaming naming);

    // "Built-in" for a laptop panel connector, else "External"; then the
    // monitor's own name (or the connector's when it has none) and its size
    // in whole pixels.
    static std::string displayName(std::string_view connector, double width, double height,
                                   std::string_view monitorName = {});
    // The product name a monitor reports in its EDID, or "" when the block is
    // short, fails its checksum or names nothing in printable ASCII.
    static std::string edidName(const std::vector<unsigned char>& edid);

private:
    struct Impl;
    explicit X11Screens(std::unique_ptr<Impl> impl);
    bool handleEvent(XEvent& event);
    void eventsSettled();

    std::unique_ptr<Impl> impl_;
};

}  // namespace vel

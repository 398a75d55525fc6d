#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/OverlayLayer.h"
#include "base/MainQueue.h"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_pointer;
struct wl_output;
struct wl_surface;
struct wl_buffer;
struct wl_shm_pool;
struct wl_cursor_theme;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace vel {

// The overlay as a surface of a Wayland desktop's overlay layer
// (zwlr_layer_shell_v1): anchored to every edge of one output, reserving no
// room, taking no keys, and with an empty input region, so every click goes
// to the window below unless the presenter draws with the mouse. The frames
// are copied into shared-memory buffers the desktop reads (two, a third only
// while the desktop holds both), each brought up to date only where it lacks
// the latest frame, and the desktop is told only what changed. The
// connection is its own, read from the main loop.
class WaylandOverlayLayer final : public OverlayLayer {
public:
    enum class OpenError { noDisplay, noLayerShell, noSharedMemory };

    // Connects to the session's compositor (`display` as WAYLAND_DISPLAY
    // reads, null for the environment's) and takes its layer shell; null
    // and `error` set where either is missing.
    static std::unique_ptr<WaylandOverlayLayer> open(MainQueue& queue, const char* display, OpenError* error);

    ~WaylandOverlayLayer() override;
    WaylandOverlayLayer(const WaylandOverlayLayer&) = delete;
    WaylandOverlayLayer& operator=(const WaylandOverlayLayer&) = delete;

    void show(const Area& monitor, FrameSource source) override;
    void hide() override;
    void frameChanged(const std::vector<Area>& changed) override;
    void takePointer(PointerHandler handler) override;
    void givePointerBack() override;

    // Said once when the compositor ends the connection or refuses a request;
    // the overlay then shows nothing more.
    std::function<void(std::string_view line)> onLost;

    // For tests: whether a frame reached the desktop since shown, and the
    // buffers made for the current surface.
    bool presented() const { return presented_; }
    std::size_t bufferCount() const;

    struct Output;
    struct Surface;
    struct Buffer;

private:
    WaylandOverlayLayer(MainQueue& queue, wl_display* display);
    bool bindGlobals();
    void readEvents();
    void flush();
    void fail(const std::string& why);
    // The output the monitor lies on, or null without any.
    Output* outputFor(const Area& monitor);
    void makeSurface();
    void dropSurface();
    void configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    bool makeBuffers(int width, int height);
    void dropBuffers();
    void present();
    // The steps of present: a buffer the desktop is not reading (a new one
    // while there may be more), or null; and the parts it lacks copied from
    // the frame.
    Buffer* freeBuffer();
    void bringUpToDate(Buffer& buffer, const Frame& frame);
    void applyInput();
    void showCrosshair(std::uint32_t serial);
    void bufferReleased(wl_buffer* buffer);

    // Listener trampolines.
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);
    static void seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities);
    static void seatName(void* data, wl_seat* seat, const char* name);

    MainQueue& queue_;
    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    std::uint32_t compositorVersion_ = 0;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_cursor_theme* cursorTheme_ = nullptr;
    wl_surface* cursorSurface_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::unique_ptr<Surface> surface_;
    MainQueue::TaskId watch_ = 0;
    bool dead_ = false;
    bool shown_ = false;
    bool presented_ = false;
    Area monitor_;
    FrameSource source_;
    PointerHandler pointerHandler_;
    bool pointerOver_ = false;
    bool pressed_ = false;
    double pointerX_ = 0;
    double pointerY_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    friend struct PointerEvents;
    friend struct SurfaceEvents;
    friend struct BufferEvents;
    friend struct OutputEvents;
};

}  // namespace vel

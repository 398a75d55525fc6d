#include "platform/linux/wayland/WaylandOverlayLayer.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace vel {

namespace {

// A buffer's parts still to bring up to date are kept as rectangles; past
// this many they become one rectangle around them all.
constexpr std::size_t mostOwedParts = 48;
// The desktop holds a buffer until it has the next; a third covers the
// moment between our commit and its release of the one before.
constexpr std::size_t mostBuffers = 3;

using Area = OverlayLayer::Area;

Area clipped(const Area& area, int width, int height) {
    const int left = std::max(area.x, 0);
    const int top = std::max(area.y, 0);
    const int right = std::min(area.x + area.width, width);
    const int bottom = std::min(area.y + area.height, height);
    if (right <= left || bottom <= top) return Area{};
    return Area{left, top, right - left, bottom - top};
}

void addOwed(std::vector<Area>& owed, const Area& area) {
    if (area.width <= 0 || area.height <= 0) return;
    owed.push_back(area);
    if (owed.size() <= mostOwedParts) return;
    int left = owed.front().x, top = owed.front().y;
    int right = left + owed.front().width, bottom = top + owed.front().height;
    for (const Area& part : owed) {
        left = std::min(left, part.x);
        top = std::min(top, part.y);
        right = std::max(right, part.x + part.width);
        bottom = std::max(bottom, part.y + part.height);
    }
    owed.assign(1, Area{left, top, right - left, bottom - top});
}

}  // namespace

struct WaylandOverlayLayer::Output {
    WaylandOverlayLayer* owner = nullptr;
    std::uint32_t name = 0;
    wl_output* output = nullptr;
    int x = 0;
    int y = 0;
    // The current mode, in the output's own pixels.
    int width = 0;
    int height = 0;
    int scale = 1;
};

struct WaylandOverlayLayer::Buffer {
    wl_buffer* buffer = nullptr;
    std::uint8_t* pixels = nullptr;
    bool busy = false;
    // What of the latest frame this buffer lacks.
    std::vector<Area> owed;
};

struct WaylandOverlayLayer::Surface {
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    std::uint32_t outputName = 0;
    // The size the desktop gave, in its units, and buffer pixels per unit.
    int logicalWidth = 0;
    int logicalHeight = 0;
    int scale = 1;
    bool configured = false;
    // Buffer pixels: the configured size times the scale.
    int width = 0;
    int height = 0;
    int stride = 0;
    int poolFd = -1;
    std::uint8_t* memory = nullptr;
    std::size_t memorySize = 0;
    wl_shm_pool* pool = nullptr;
    std::vector<std::unique_ptr<Buffer>> buffers;
    // What changed on the screen since the last commit.
    std::vector<Area> sinceCommit;
    // A frame is waiting for a buffer the desktop still holds.
    bool waiting = false;
};

struct OutputEvents {
    static void geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                         std::int32_t, const char*, const char*, std::int32_t) {
        auto* output = static_cast<WaylandOverlayLayer::Output*>(data);
        output->x = x;
        output->y = y;
    }
    static void mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                     std::int32_t) {
        if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
        auto* output = static_cast<WaylandOverlayLayer::Output*>(data);
        output->width = width;
        output->height = height;
    }
    static void done(void*, wl_output*) {}
    static void scale(void* data, wl_output*, std::int32_t factor) {
        static_cast<WaylandOverlayLayer::Output*>(data)->scale = std::max(1, factor);
    }
    static constexpr wl_output_listener listener{geometry, mode, done, scale, nullptr, nullptr};
};

struct SurfaceEvents {
    static void configure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width,
                          std::uint32_t height) {
        static_cast<WaylandOverlayLayer*>(data)->configured(serial, width, height);
    }
    static void closed(void* data, zwlr_layer_surface_v1*) {
        // The output went; the surface is gone with it.
        static_cast<WaylandOverlayLayer*>(data)->dropSurface();
    }
    static constexpr zwlr_layer_surface_v1_listener listener{configure, closed};
};

struct BufferEvents {
    static void release(void* data, wl_buffer* buffer) {
        static_cast<WaylandOverlayLayer*>(data)->bufferReleased(buffer);
    }
    static constexpr wl_buffer_listener listener{release};
};

struct PointerEvents {
    static WaylandOverlayLayer* self(void* data) { return static_cast<WaylandOverlayLayer*>(data); }
    static void enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        WaylandOverlayLayer* layer = self(data);
        layer->pointerOver_ = layer->surface_ && surface == layer->surface_->surface;
        // The pointer comes over the layer only while it takes the mouse:
        // the crosshair says the mouse draws.
        if (layer->pointerOver_) layer->showCrosshair(serial);
        const double scale = layer->surface_ ? layer->surface_->scale : 1;
        layer->pointerX_ = wl_fixed_to_double(x) * scale;
        layer->pointerY_ = wl_fixed_to_double(y) * scale;
    }
    static void leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        WaylandOverlayLayer* layer = self(data);
        layer->pointerOver_ = false;
        if (layer->pressed_) {
            layer->pressed_ = false;
            if (layer->pointerHandler_)
                layer->pointerHandler_(OverlayLayer::PointerPhase::release, layer->pointerX_, layer->pointerY_);
        }
    }
    static void motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        WaylandOverlayLayer* layer = self(data);
        if (!layer->pointerOver_) return;
        const double scale = layer->surface_ ? layer->surface_->scale : 1;
        layer->pointerX_ = wl_fixed_to_double(x) * scale;
        layer->pointerY_ = wl_fixed_to_double(y) * scale;
        if (layer->pressed_ && layer->pointerHandler_)
            layer->pointerHandler_(OverlayLayer::PointerPhase::drag, layer->pointerX_, layer->pointerY_);
    }
    static void button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                       std::uint32_t state) {
        WaylandOverlayLayer* layer = self(data);
        if (button != BTN_LEFT || !layer->pointerOver_ || !layer->pointerHandler_) return;
        const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
        if (down == layer->pressed_) return;
        layer->pressed_ = down;
        // The handler may give the pointer back; it is called last.
        const OverlayLayer::PointerHandler handler = layer->pointerHandler_;
        handler(down ? OverlayLayer::PointerPhase::press : OverlayLayer::PointerPhase::release, layer->pointerX_,
                layer->pointerY_);
    }
    static void axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
    static void frame(void*, wl_pointer*) {}
    static void axisSource(void*, wl_pointer*, std::uint32_t) {}
    static void axisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void axisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    static constexpr wl_pointer_listener listener{enter, leave,      motion,   button,       axis,
                                                  frame, axisSource, axisStop, axisDiscrete, nullptr};
};

void WaylandOverlayLayer::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                                 std::uint32_t version) {
    auto* self = static_cast<WaylandOverlayLayer*>(data);
    const std::string_view kind(interface);
    if (kind == wl_compositor_interface.name && !self->compositor_) {
        self->compositorVersion_ = std::min<std::uint32_t>(version, 4);
        self->compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, self->compositorVersion_));
    } else if (kind == wl_shm_interface.name && !self->shm_) {
        self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (kind == zwlr_layer_shell_v1_interface.name && !self->layerShell_) {
        self->layerShell_ = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min<std::uint32_t>(version, 4)));
    } else if (kind == wl_seat_interface.name && !self->seat_) {
        self->seat_ = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5)));
        static constexpr wl_seat_listener seatListener{seatCapabilities, seatName};
        wl_seat_add_listener(self->seat_, &seatListener, self);
    } else if (kind == wl_output_interface.name) {
        auto output = std::make_unique<Output>();
        output->owner = self;
        output->name = name;
        output->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 2)));
        wl_output_add_listener(output->output, &OutputEvents::listener, output.get());
        self->outputs_.push_back(std::move(output));
        // A monitor that was missing may have come.
        if (self->shown_ && !self->surface_) {
            std::weak_ptr<bool> alive = self->alive_;
            self->queue_.post([self, alive] {
                if (alive.lock() && self->shown_ && !self->surface_) self->makeSurface();
            });
        }
    }
}

void WaylandOverlayLayer::globalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<WaylandOverlayLayer*>(data);
    const auto gone = std::find_if(self->outputs_.begin(), self->outputs_.end(),
                                   [name](const std::unique_ptr<Output>& output) { return output->name == name; });
    if (gone == self->outputs_.end()) return;
    if (self->surface_ && self->surface_->outputName == name) self->dropSurface();
    wl_output_destroy((*gone)->output);
    self->outputs_.erase(gone);
    if (self->shown_ && !self->outputs_.empty()) self->makeSurface();
}

void WaylandOverlayLayer::seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto* self = static_cast<WaylandOverlayLayer*>(data);
    const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (hasPointer && !self->pointer_) {
        self->pointer_ = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(self->pointer_, &PointerEvents::listener, self);
    } else if (!hasPointer && self->pointer_) {
        wl_pointer_release(self->pointer_);
        self->pointer_ = nullptr;
        self->pointerOver_ = false;
        self->pressed_ = false;
    }
}

void WaylandOverlayLayer::seatName(void*, wl_seat*, const char*) {}

std::unique_ptr<WaylandOverlayLayer> WaylandOverlayLayer::open(MainQueue& queue, const char* display,
                                                               OpenError* error) {
    wl_display* connection = wl_display_connect(display);
    if (!connection) {
        if (error) *error = OpenError::noDisplay;
        return nullptr;
    }
    std::unique_ptr<WaylandOverlayLayer> layer(new WaylandOverlayLayer(queue, connection));
    if (!layer->bindGlobals()) {
        if (error) *error = !layer->layerShell_ ? OpenError::noLayerShell : OpenError::noSharedMemory;
        return nullptr;
    }
    return layer;
}

WaylandOverlayLayer::WaylandOverlayLayer(MainQueue& queue, wl_display* display) : queue_(queue), display_(display) {}

bool WaylandOverlayLayer::bindGlobals() {
    registry_ = wl_display_get_registry(display_);
    static constexpr wl_registry_listener listener{global, globalRemove};
    wl_registry_add_listener(registry_, &listener, this);
    // The globals, then what the seat and outputs say of themselves.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) return false;
    if (!compositor_ || !layerShell_ || !shm_) return false;
    watch_ = queue_.watch(wl_display_get_fd(display_), MainQueue::readable, [this](unsigned ready) {
        if (ready & MainQueue::writable) flush();
        if (ready & MainQueue::readable) readEvents();
    });
    return true;
}

WaylandOverlayLayer::~WaylandOverlayLayer() {
    *alive_ = false;
    queue_.cancel(watch_);
    dropSurface();
    for (const auto& output : outputs_) wl_output_destroy(output->output);
    outputs_.clear();
    if (cursorSurface_) wl_surface_destroy(cursorSurface_);
    if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
    if (pointer_) wl_pointer_release(pointer_);
    if (seat_) wl_seat_destroy(seat_);
    if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

void WaylandOverlayLayer::readEvents() {
    if (dead_) return;
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return fail("dispatch");
    }
    if (wl_display_read_events(display_) < 0) return fail("read");
    if (wl_display_dispatch_pending(display_) < 0) return fail("dispatch");
    flush();
}

void WaylandOverlayLayer::flush() {
    if (dead_) return;
    if (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) return fail("write");
        // The socket is full: the rest goes once the compositor has read.
        queue_.updateWatch(watch_, MainQueue::readable | MainQueue::writable);
        return;
    }
    queue_.updateWatch(watch_, MainQueue::readable);
}

void WaylandOverlayLayer::fail(const std::string& why) {
    if (dead_) return;
    dead_ = true;
    queue_.updateWatch(watch_, 0);
    const int code = wl_display_get_error(display_);
    if (onLost) {
        onLost("The overlay lost the Wayland desktop (" + why + ": " + std::strerror(code ? code : errno) +
               "); no marks show until Vellora is started again.");
    }
}

WaylandOverlayLayer::Output* WaylandOverlayLayer::outputFor(const Area& monitor) {
    for (const auto& output : outputs_) {
        const int scale = std::max(1, output->scale);
        const int width = output->width / scale;
        const int height = output->height / scale;
        if (monitor.x >= output->x && monitor.x < output->x + width && monitor.y >= output->y &&
            monitor.y < output->y + height)
            return output.get();
    }
    return outputs_.empty() ? nullptr : outputs_.front().get();
}

void WaylandOverlayLayer::show(const Area& monitor, FrameSource source) {
    if (dead_) return;
    source_ = std::move(source);
    monitor_ = monitor;
    shown_ = true;
    const Output* output = outputFor(monitor);
    if (surface_ && output && surface_->outputName == output->name) {
        present();
        return;
    }
    makeSurface();
}

void WaylandOverlayLayer::hide() {
    shown_ = false;
    presented_ = false;
    pressed_ = false;
    pointerOver_ = false;
    dropSurface();
    flush();
}

void WaylandOverlayLayer::makeSurface() {
    dropSurface();
    Output* output = outputFor(monitor_);
    if (dead_ || !output) return;
    surface_ = std::make_unique<Surface>();
    surface_->outputName = output->name;
    surface_->surface = wl_compositor_create_surface(compositor_);
    surface_->layer = zwlr_layer_shell_v1_get_layer_surface(layerShell_, surface_->surface, output->output,
                                                            ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "vellora-overlay");
    zwlr_layer_surface_v1_add_listener(surface_->layer, &SurfaceEvents::listener, this);
    zwlr_layer_surface_v1_set_anchor(surface_->layer,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(surface_->layer, 0, 0);
    // Over panels too, and moving no window aside.
    zwlr_layer_surface_v1_set_exclusive_zone(surface_->layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(surface_->layer,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    applyInput();
    // The first commit carries no buffer; the compositor answers with the
    // size.
    wl_surface_commit(surface_->surface);
    flush();
}

void WaylandOverlayLayer::dropSurface() {
    if (!surface_) return;
    dropBuffers();
    if (surface_->layer) zwlr_layer_surface_v1_destroy(surface_->layer);
    if (surface_->surface) wl_surface_destroy(surface_->surface);
    surface_.reset();
    pointerOver_ = false;
}

void WaylandOverlayLayer::configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
    if (!surface_) return;
    zwlr_layer_surface_v1_ack_configure(surface_->layer, serial);
    surface_->logicalWidth = static_cast<int>(width);
    surface_->logicalHeight = static_cast<int>(height);
    const int pixelsWide = surface_->logicalWidth * surface_->scale;
    const int pixelsHigh = surface_->logicalHeight * surface_->scale;
    if (!surface_->configured || pixelsWide != surface_->width || pixelsHigh != surface_->height) {
        if (!makeBuffers(pixelsWide, pixelsHigh)) return fail("shared memory");
    }
    surface_->configured = true;
    present();
}

bool WaylandOverlayLayer::makeBuffers(int width, int height) {
    dropBuffers();
    if (width <= 0 || height <= 0) return true;
    surface_->width = width;
    surface_->height = height;
    surface_->stride = width * 4;
    const std::size_t one = static_cast<std::size_t>(surface_->stride) * static_cast<std::size_t>(height);
    surface_->memorySize = one * mostBuffers;
    surface_->poolFd = ::memfd_create("vellora-overlay", MFD_CLOEXEC);
    if (surface_->poolFd < 0) return false;
    // Pages the desktop never sees are never touched: the third buffer costs
    // nothing until it is needed.
    if (::ftruncate(surface_->poolFd, static_cast<off_t>(surface_->memorySize)) != 0) return false;
    void* memory = ::mmap(nullptr, surface_->memorySize, PROT_READ | PROT_WRITE, MAP_SHARED, surface_->poolFd, 0);
    if (memory == MAP_FAILED) return false;
    surface_->memory = static_cast<std::uint8_t*>(memory);
    surface_->pool = wl_shm_create_pool(shm_, surface_->poolFd, static_cast<std::int32_t>(surface_->memorySize));
    surface_->sinceCommit.assign(1, Area{0, 0, width, height});
    return true;
}

void WaylandOverlayLayer::dropBuffers() {
    if (!surface_) return;
    for (const auto& buffer : surface_->buffers) wl_buffer_destroy(buffer->buffer);
    surface_->buffers.clear();
    if (surface_->pool) wl_shm_pool_destroy(surface_->pool);
    surface_->pool = nullptr;
    if (surface_->memory) ::munmap(surface_->memory, surface_->memorySize);
    surface_->memory = nullptr;
    if (surface_->poolFd >= 0) ::close(surface_->poolFd);
    surface_->poolFd = -1;
    surface_->width = surface_->height = surface_->stride = 0;
    surface_->waiting = false;
}

std::size_t WaylandOverlayLayer::bufferCount() const {
    return surface_ ? surface_->buffers.size() : 0;
}

void WaylandOverlayLayer::frameChanged(const std::vector<Area>& changed) {
    if (!surface_ || !surface_->pool) return;
    for (const Area& area : changed) {
        const Area part = clipped(area, surface_->width, surface_->height);
        if (part.width <= 0) continue;
        for (const auto& buffer : surface_->buffers) addOwed(buffer->owed, part);
        addOwed(surface_->sinceCommit, part);
    }
    present();
}

WaylandOverlayLayer::Buffer* WaylandOverlayLayer::freeBuffer() {
    Surface& surface = *surface_;
    Buffer* free = nullptr;
    for (const auto& buffer : surface.buffers) {
        if (!buffer->busy) {
            free = buffer.get();
            break;
        }
    }
    if (!free && surface.buffers.size() < mostBuffers) {
        auto buffer = std::make_unique<Buffer>();
        const std::size_t one = static_cast<std::size_t>(surface.stride) * static_cast<std::size_t>(surface.height);
        const std::size_t offset = one * surface.buffers.size();
        buffer->pixels = surface.memory + offset;
        buffer->buffer = wl_shm_pool_create_buffer(surface.pool, static_cast<std::int32_t>(offset), surface.width,
                                                   surface.height, surface.stride, WL_SHM_FORMAT_ARGB8888);
        wl_buffer_add_listener(buffer->buffer, &BufferEvents::listener, this);
        // A new buffer is all transparent; it lacks what the frame holds.
        buffer->owed.assign(1, Area{0, 0, surface.width, surface.height});
        free = buffer.get();
        surface.buffers.push_back(std::move(buffer));
    }
    return free;
}

void WaylandOverlayLayer::bringUpToDate(Buffer& buffer, const Frame& frame) {
    const Surface& surface = *surface_;
    for (const Area& owed : buffer.owed) {
        // Where the frame is smaller than the output, the rest stays clear.
        const Area part = clipped(owed, std::min(surface.width, frame.width), std::min(surface.height, frame.height));
        const Area blank = clipped(owed, surface.width, surface.height);
        for (int y = blank.y; y < blank.y + blank.height; ++y) {
            std::uint8_t* row = buffer.pixels + static_cast<std::ptrdiff_t>(y) * surface.stride;
            if (part.width > 0 && y >= part.y && y < part.y + part.height) {
                std::memcpy(row + static_cast<std::ptrdiff_t>(part.x) * 4,
                            frame.pixels + y * frame.stride + static_cast<std::ptrdiff_t>(part.x) * 4,
                            static_cast<std::size_t>(part.width) * 4);
                if (blank.x + blank.width > part.x + part.width)
                    std::memset(row + static_cast<std::ptrdiff_t>(part.x + part.width) * 4, 0,
                                static_cast<std::size_t>(blank.x + blank.width - part.x - part.width) * 4);
            } else {
                std::memset(row + static_cast<std::ptrdiff_t>(blank.x) * 4, 0,
                            static_cast<std::size_t>(blank.width) * 4);
            }
        }
    }
}

void WaylandOverlayLayer::present() {
    if (dead_ || !surface_ || !surface_->configured || !surface_->pool || !source_) return;
    Surface& surface = *surface_;
    if (surface.sinceCommit.empty() && presented_) return;
    const std::optional<Frame> frame = source_();
    if (!frame || !frame->pixels || frame->width <= 0 || frame->height <= 0) return;
    // The frame has the pixels of the X screen, which a scaled output may
    // have more of than its units: the buffer takes as many, so nothing is
    // cut off or scaled twice.
    int scale = 1;
    if (surface.logicalWidth > 0 && frame->width % surface.logicalWidth == 0 &&
        frame->height == surface.logicalHeight * (frame->width / surface.logicalWidth))
        scale = std::max(1, frame->width / surface.logicalWidth);
    if (scale != surface.scale) {
        surface.scale = scale;
        if (compositorVersion_ >= 3) wl_surface_set_buffer_scale(surface.surface, scale);
        if (!makeBuffers(surface.logicalWidth * scale, surface.logicalHeight * scale)) return fail("shared memory");
    }
    Buffer* free = freeBuffer();
    if (!free) {
        // Drawn once the desktop gives one back.
        surface.waiting = true;
        return;
    }
    surface.waiting = false;
    bringUpToDate(*free, *frame);
    wl_surface_attach(surface.surface, free->buffer, 0, 0);
    // Everything this buffer was brought up to date in is told as damage,
    // not only what changed since the last commit: sway takes only the
    // damaged parts again from a buffer it has read before, and would show
    // the rest as it was then.
    for (const Area& part : free->owed) {
        if (compositorVersion_ >= 4) {
            wl_surface_damage_buffer(surface.surface, part.x, part.y, part.width, part.height);
        } else {
            // Surface units; a pixel more each way covers the rounding.
            const int scale = surface.scale;
            wl_surface_damage(surface.surface, part.x / scale, part.y / scale, part.width / scale + 2,
                              part.height / scale + 2);
        }
    }
    free->owed.clear();
    surface.sinceCommit.clear();
    wl_surface_commit(surface.surface);
    free->busy = true;
    presented_ = true;
    flush();
}

void WaylandOverlayLayer::bufferReleased(wl_buffer* released) {
    if (!surface_) return;
    for (const auto& buffer : surface_->buffers) {
        if (buffer->buffer == released) buffer->busy = false;
    }
    if (surface_->waiting) present();
}

void WaylandOverlayLayer::takePointer(PointerHandler handler) {
    const bool wasTaken = static_cast<bool>(pointerHandler_);
    pointerHandler_ = std::move(handler);
    if (wasTaken || !surface_) return;
    applyInput();
    wl_surface_commit(surface_->surface);
    flush();
}

void WaylandOverlayLayer::givePointerBack() {
    if (!pointerHandler_) return;
    pointerHandler_ = nullptr;
    pressed_ = false;
    if (!surface_) return;
    applyInput();
    wl_surface_commit(surface_->surface);
    flush();
}

void WaylandOverlayLayer::showCrosshair(std::uint32_t serial) {
    if (!pointer_) return;
    if (!cursorTheme_) {
        // The desktop's cursor theme, as its own programs read it.
        const char* theme = std::getenv("XCURSOR_THEME");
        const char* size = std::getenv("XCURSOR_SIZE");
        const int pixels = size && std::atoi(size) > 0 ? std::atoi(size) : 24;
        cursorTheme_ = wl_cursor_theme_load(theme, pixels * (surface_ ? surface_->scale : 1), shm_);
        if (!cursorTheme_) return;
    }
    wl_cursor* cursor = nullptr;
    for (const char* name : {"crosshair", "cross", "tcross"}) {
        if ((cursor = wl_cursor_theme_get_cursor(cursorTheme_, name))) break;
    }
    if (!cursor || cursor->image_count == 0) return;
    wl_cursor_image* image = cursor->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer) return;
    if (!cursorSurface_) cursorSurface_ = wl_compositor_create_surface(compositor_);
    const int scale = surface_ ? surface_->scale : 1;
    if (compositorVersion_ >= 3) wl_surface_set_buffer_scale(cursorSurface_, scale);
    wl_surface_attach(cursorSurface_, buffer, 0, 0);
    wl_surface_damage(cursorSurface_, 0, 0, static_cast<std::int32_t>(image->width),
                      static_cast<std::int32_t>(image->height));
    wl_surface_commit(cursorSurface_);
    wl_pointer_set_cursor(pointer_, serial, cursorSurface_, static_cast<std::int32_t>(image->hotspot_x) / scale,
                          static_cast<std::int32_t>(image->hotspot_y) / scale);
}

void WaylandOverlayLayer::applyInput() {
    if (!surface_) return;
    if (pointerHandler_) {
        // No region: the whole surface takes the pointer.
        wl_surface_set_input_region(surface_->surface, nullptr);
        return;
    }
    wl_region* nothing = wl_compositor_create_region(compositor_);
    wl_surface_set_input_region(surface_->surface, nothing);
    wl_region_destroy(nothing);
}

}  // namespace vel

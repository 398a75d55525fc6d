#include "platform/linux/capture/X11ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <variant>

#include "platform/linux/capture/X11FrameGrabber.h"

#include "platform/linux/x11/MonitorNumber.h"
#include "platform/linux/x11/X11Errors.h"

namespace vel {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// The monitor whose number is `id`, by the rule the screen list uses: the
// first output that drives it, or its name for a monitor without outputs.
std::optional<MonitorRect> monitorRect(Display* display, Window root, std::uint32_t id) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (!monitors) return std::nullopt;
    std::optional<MonitorRect> found;
    for (int i = 0; i < count && !found; ++i) {
        const XRRMonitorInfo& monitor = monitors[i];
        const unsigned long first = monitor.noutput > 0 ? monitor.outputs[0] : None;
        if (monitorNumber(monitor.noutput, first, monitor.name) == id)
            found = MonitorRect{monitor.x, monitor.y, monitor.width, monitor.height};
    }
    XRRFreeMonitors(monitors);
    return found;
}

// How to find one 8-bit channel in a pixel value with this mask.
struct Channel {
    int shift = 0;
    int bits = 0;

    explicit Channel(unsigned long mask)
        : shift(mask ? std::countr_zero(mask) : 0), bits(mask ? std::popcount(mask) : 0) {}
    std::uint8_t of(unsigned long pixel, unsigned long mask) const {
        if (bits == 0) return 0;
        const unsigned long value = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
        const unsigned long top = (1UL << bits) - 1;
        return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
    }
};

RgbaImage toRgba(XImage* image) {
    RgbaImage out(image->width, image->height);
    const bool plain32 = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                         image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    if (plain32) {
        // The common TrueColor layout: B, G, R, x in memory.
        for (int y = 0; y < image->height; ++y) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                              static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_line);
            std::uint8_t* dst = out.at(0, y);
            for (int x = 0; x < image->width; ++x, row += 4, dst += 4) {
                dst[0] = row[2];
                dst[1] = row[1];
                dst[2] = row[0];
                dst[3] = 0xFF;
            }
        }
        return out;
    }
    const Channel red(image->red_mask);
    const Channel green(image->green_mask);
    const Channel blue(image->blue_mask);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            std::uint8_t* dst = out.at(x, y);
            dst[0] = red.of(pixel, image->red_mask);
            dst[1] = green.of(pixel, image->green_mask);
            dst[2] = blue.of(pixel, image->blue_mask);
            dst[3] = 0xFF;
        }
    }
    return out;
}

}  // namespace

std::optional<RgbaImage> X11ScreenCapture::composedCapture(std::uint32_t displayID) {
    auto opened = X11FrameGrabber::open(displayName_, ::getpid(), redirection_);
    if (!std::holds_alternative<std::unique_ptr<X11FrameGrabber>>(opened)) return std::nullopt;
    auto still = std::get<std::unique_ptr<X11FrameGrabber>>(opened)->stillWithoutOwnWindows(displayID);
    if (!std::holds_alternative<BgrxPicture>(still)) return std::nullopt;
    const BgrxPicture& picture = std::get<BgrxPicture>(still);
    if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
    RgbaImage out(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* src = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width * 4;
        std::uint8_t* dst = out.at(0, y);
        for (int x = 0; x < picture.width; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = 0xFF;
        }
    }
    return out;
}

std::optional<RgbaImage> X11ScreenCapture::capture(std::uint32_t displayID) {
    if (own_ == OwnWindows::leftOut) return composedCapture(displayID);
    x11::installErrorHandler();
    std::unique_ptr<Display, DisplayCloser> display(
        XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str()));
    if (!display) return std::nullopt;
    const Window root = DefaultRootWindow(display.get());
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display.get(), &eventBase, &errorBase)) return std::nullopt;
    const std::optional<MonitorRect> monitor = monitorRect(display.get(), root, displayID);
    if (!monitor) return std::nullopt;

    // A monitor may reach past the root after a late geometry change; only
    // the part on the root can be read.
    XWindowAttributes rootAttributes{};
    if (!XGetWindowAttributes(display.get(), root, &rootAttributes)) return std::nullopt;
    const int left = std::max(monitor->x, 0);
    const int top = std::max(monitor->y, 0);
    const int right = std::min(monitor->x + monitor->width, rootAttributes.width);
    const int bottom = std::min(monitor->y + monitor->height, rootAttributes.height);
    if (right <= left || bottom <= top) return std::nullopt;
    if (rootAttributes.visual == nullptr || rootAttributes.visual->c_class != TrueColor) return std::nullopt;

    x11::ErrorTrap trap(display.get());
    std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(display.get(), root, left, top,
                                                            static_cast<unsigned>(right - left),
                                                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap));
    if (trap.failed() || !image) return std::nullopt;
    return toRgba(image.get());
}

}  // namespace vel

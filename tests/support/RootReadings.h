#pragma once

// What other programs read off the screen while the program runs: `xwd
// -root` (a real screenshot tool, which reads each visual's part of the
// screen from the windows themselves), a plain XGetImage of the root, and
// MIT-SHM as screen recorders use it; and a window as a notification
// daemon shows one (32 bits deep with its own colormap, past the window
// manager), the case that sends xwd down its multi-visual path.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <arpa/inet.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel::test {

// The whole root as 0xRRGGBB pixels.
struct RootPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned long> pixels;
    unsigned long at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline RootPicture pictureOf(XImage* image) {
    RootPicture picture{image->width, image->height, {}};
    picture.pixels.reserve(static_cast<std::size_t>(image->width) * image->height);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) picture.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFFUL);
    return picture;
}

inline RootPicture getImageOfRoot(Display* display) {
    XWindowAttributes root{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(root.width),
                              static_cast<unsigned>(root.height), AllPlanes, ZPixmap);
    if (!image) return {};
    RootPicture picture = pictureOf(image);
    XDestroyImage(image);
    return picture;
}

// Nullopt where the server offers no shared memory to this client.
inline std::optional<RootPicture> shmImageOfRoot(Display* display) {
    if (!XShmQueryExtension(display)) return std::nullopt;
    XWindowAttributes root{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    XShmSegmentInfo segment{};
    XImage* image = XShmCreateImage(display, root.visual, static_cast<unsigned>(root.depth), ZPixmap, nullptr, &segment,
                                    static_cast<unsigned>(root.width), static_cast<unsigned>(root.height));
    if (!image) return std::nullopt;
    segment.shmid =
        ::shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    std::optional<RootPicture> picture;
    if (segment.shmid >= 0) {
        segment.shmaddr = image->data = static_cast<char*>(::shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        if (XShmAttach(display, &segment) && XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes))
            picture = pictureOf(image);
        XShmDetach(display, &segment);
        XSync(display, False);
        ::shmdt(segment.shmaddr);
        ::shmctl(segment.shmid, IPC_RMID, nullptr);
    }
    image->data = nullptr;
    XDestroyImage(image);
    return picture;
}

// `xwd -root` run on the display, its file read back; nullopt when xwd
// (x11-apps) is not installed or wrote no picture of 24- or 32-bit pixels
// (its multi-visual path packs them in three bytes).
inline std::optional<RootPicture> xwdOfRoot(const std::string& displayName) {
    const std::optional<std::string> xwd = programOnPath("xwd");
    if (!xwd) return std::nullopt;
    test::TempDir folder;
    const std::string file = (folder.path() / "root.xwd").string();
    test::ChildProcess child;
    if (!child.start(
            {*xwd, "-root", "-silent", "-display", displayName, "-out", file},
            {.output = test::ChildProcess::Stream::discarded, .errors = test::ChildProcess::Stream::discarded}))
        return std::nullopt;
    if (child.waitExit(60) != 0) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    // The header: 25 big-endian 32-bit fields, then the window name.
    std::array<std::uint32_t, 25> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), sizeof header)) return std::nullopt;
    for (std::uint32_t& field : header) field = ntohl(field);
    const std::uint32_t headerSize = header[0];
    const std::uint32_t width = header[4];
    const std::uint32_t height = header[5];
    const bool msbFirst = header[7] != 0;
    const std::uint32_t bitsPerPixel = header[11];
    const std::uint32_t bytesPerLine = header[12];
    const std::uint32_t colours = header[19];
    const std::uint32_t bytes = bitsPerPixel / 8;
    if ((bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 || bytesPerLine < width * bytes)
        return std::nullopt;
    in.seekg(static_cast<std::streamoff>(headerSize) + static_cast<std::streamoff>(colours) * 12);
    RootPicture picture{static_cast<int>(width), static_cast<int>(height), {}};
    picture.pixels.reserve(static_cast<std::size_t>(width) * height);
    std::vector<unsigned char> row(bytesPerLine);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (!in.read(reinterpret_cast<char*>(row.data()), bytesPerLine)) return std::nullopt;
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = &row[x * bytes];
            std::uint32_t value = 0;
            for (std::uint32_t b = 0; b < bytes; ++b)
                value |= static_cast<std::uint32_t>(msbFirst ? p[b] : p[bytes - 1 - b]) << (8 * (bytes - 1 - b));
            picture.pixels.push_back(value & 0xFFFFFFUL);
        }
    }
    return picture;
}

// How many pixels differ between two pictures of the root outside `except`
// (every pixel when their sizes differ).
inline long differingOutside(const RootPicture& a, const RootPicture& b, const XRectangle& except) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return static_cast<long>(std::max(a.pixels.size(), b.pixels.size())) + 1;
    long differing = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (x >= except.x && x < except.x + except.width && y >= except.y && y < except.y + except.height) continue;
            if (a.at(x, y) != b.at(x, y)) ++differing;
        }
    }
    return differing;
}

// A notification as a notification daemon shows it: an opaque box in a
// 32-bit window with a colormap of its own, past the window manager, on top.
inline Window notificationWindow(Display* display, const XRectangle& place, unsigned long rgb) {
    XVisualInfo info{};
    if (!XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &info)) return None;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.colormap = XCreateColormap(display, DefaultRootWindow(display), info.visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = 0xFF000000UL | rgb;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), place.x, place.y, place.width,
                                        place.height, 0, 32, InputOutput, info.visual,
                                        CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    return window;
}

}  // namespace vel::test

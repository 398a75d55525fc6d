// One Live view frame of a 1920 × 1080 monitor on a private Xvfb: grabbed
// (composed from the windows under picom; without a compositor the screen as
// shown, and where a full-screen window of ours shows its marks, what the
// other windows hold there), scaled to the stream's width, JPEG-encoded and
// written as base64, each step timed; this process pinned to one core. Also
// the picture of what lies under our windows that the overlay lays its
// see-through marks over without a compositor, at full size. Beside it the
// same scaled frame encoded by `cjpeg` (libjpeg-turbo-progs) at the same
// quality, started as a program per frame and timed the same way.
//
//   live_view_bench [--frames N] [--quality smooth|detail]

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "BenchXvfb.h"
#include "connections/lan/Base64.h"
#include "platform/linux/capture/PreviewJpeg.h"
#include "platform/linux/capture/X11FrameGrabber.h"
#include "platform/linux/x11/MonitorNumber.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class Child {
public:
    ~Child() { stop(); }
    bool start(std::vector<std::string> args, int displayFd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (displayFd >= 0) posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int failed = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) pid_ = -1;
        return pid_ > 0;
    }
    int wait() {
        int status = -1;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        wait();
    }

private:
    pid_t pid_ = -1;
};

// A desktop-like picture: flat areas, gradients and a band of fine detail,
// which compresses the way screen content does rather than like noise.
void paintDesktop(Display* display, Window window, int width, int height) {
    XImage* image = XCreateImage(display, DefaultVisual(display, 0), 24, ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = 0;
            if (y < height / 3) {
                pixel = 0xF0F0F5;
            } else if (y < 2 * height / 3) {
                pixel = static_cast<unsigned long>(x * 255 / width) << 16 |
                        static_cast<unsigned long>(y * 255 / height) << 8 | 128;
            } else {
                seed = seed * 1664525u + 1013904223u;
                const unsigned long v = (x / 7 + y / 13) % 2 ? 30 : seed >> 24;
                pixel = v << 16 | v << 8 | v;
            }
            XPutPixel(image, x, y, pixel);
        }
    }
    const Pixmap pixmap =
        XCreatePixmap(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height), 24);
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSetWindowBackgroundPixmap(display, window, pixmap);
    XClearWindow(display, window);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    XDestroyImage(image);
    XSync(display, False);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The first monitor's number, by the screen list's rule.
std::uint32_t firstMonitor(Display* display) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    std::uint32_t id = 0;
    if (count > 0)
        id = vel::monitorNumber(monitors[0].noutput, monitors[0].noutput > 0 ? monitors[0].outputs[0] : None,
                                monitors[0].name);
    if (monitors) XRRFreeMonitors(monitors);
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 60;
    std::string quality = "smooth";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--quality") == 0) quality = argv[i + 1];
    }
    const vel::PreviewEncoding encoding = vel::PreviewEncoding::of(quality);

    // The measured process on one core, the first of those it was given
    // (under taskset -c 6,7 that is 6), so a run held to cores of its own
    // never lands on one the rest of the machine uses. What it starts after
    // this (Xvfb, picom, cjpeg) shares that core.
    cpu_set_t given;
    CPU_ZERO(&given);
    int core = 0;
    if (::sched_getaffinity(0, sizeof given, &given) == 0) {
        while (core < CPU_SETSIZE - 1 && !CPU_ISSET(core, &given)) ++core;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    const bool pinned = ::sched_setaffinity(0, sizeof one, &one) == 0;

    vel::bench::BenchXvfb xvfb;
    if (!xvfb.start("1920x1080x24")) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    const std::string name = xvfb.name;
    const std::string number = name.substr(1);
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return 1;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1920, 1080, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(display, window);
    paintDesktop(display, window, 1920, 1080);
    const std::uint32_t id = firstMonitor(display);

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("live_view_bench." + number);
    std::filesystem::create_directories(folder);
    std::printf("live view frame, 1920x1080 monitor, quality %s (%d px wide, JPEG %d), %d frames, %s\n",
                quality.c_str(), encoding.width, encoding.jpegQuality, frames,
                pinned ? ("pinned to core " + std::to_string(core)).c_str() : "not pinned");

    // Ours: a full-screen window cut to a few marks, as the overlay is
    // without a compositor while something is drawn.
    const Window ours = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1920, 1080, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    {
        const long pid = ::getpid();
        XChangeProperty(display, ours, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        std::vector<XRectangle> marks;
        for (int i = 0; i < 40; ++i)
            marks.push_back(
                XRectangle{static_cast<short>(100 + i * 40), static_cast<short>(200 + (i % 7) * 90), 30, 12});
        XShapeCombineRectangles(display, ours, ShapeBounding, 0, 0, marks.data(), static_cast<int>(marks.size()),
                                ShapeSet, Unsorted);
    }
    XSync(display, False);

    struct Pass {
        bool composed;
        bool oursShown;
    };
    for (const Pass pass : {Pass{false, false}, Pass{false, true}, Pass{true, true}}) {
        const bool composed = pass.composed;
        if (pass.oursShown) {
            XMapRaised(display, ours);
        } else {
            XUnmapWindow(display, ours);
        }
        XSync(display, False);
        Child picom;
        if (composed) {
            if (!picom.start({"picom", "--backend", "xrender", "--config", "/dev/null", "-d", name})) {
                std::printf("picom is not installed: composed frames not measured\n");
                continue;
            }
        }
        auto opened = vel::X11FrameGrabber::open(name, ::getpid());
        if (!std::holds_alternative<std::unique_ptr<vel::X11FrameGrabber>>(opened)) {
            std::fprintf(stderr, "no connection to %s\n", name.c_str());
            return 1;
        }
        auto& grabber = *std::get<std::unique_ptr<vel::X11FrameGrabber>>(opened);
        // Wait until picom composes (the mode says so), with a bound.
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (composed && Clock::now() < until) {
            (void)grabber.grab(id, encoding);
            if (grabber.mode() == vel::X11FrameGrabber::Mode::composed) break;
        }
        std::vector<double> grabMs, encodeMs, base64Ms, totalMs, cjpegMs;
        std::size_t jpegBytes = 0;
        vel::BgrxPicture last;
        for (int i = 0; i < frames; ++i) {
            const auto start = Clock::now();
            auto grabbed = grabber.grab(id, encoding);
            grabMs.push_back(msSince(start));
            if (!std::holds_alternative<vel::BgrxPicture>(grabbed)) {
                std::fprintf(stderr, "the grab failed\n");
                return 1;
            }
            last = std::get<vel::BgrxPicture>(std::move(grabbed));
            const auto encodeStart = Clock::now();
            const auto jpeg = vel::encodePreviewJpeg(last, encoding.jpegQuality);
            encodeMs.push_back(msSince(encodeStart));
            const auto base64Start = Clock::now();
            const std::string text = vel::base64::encode(*jpeg);
            base64Ms.push_back(msSince(base64Start));
            totalMs.push_back(msSince(start));
            jpegBytes = jpeg->size();
        }
        // The same scaled frame as PPM for cjpeg.
        const std::filesystem::path ppm = folder / "frame.ppm";
        {
            std::ofstream out(ppm, std::ios::binary);
            out << "P6\n" << last.width << " " << last.height << "\n255\n";
            for (std::size_t i = 0; i < last.pixels.size(); i += 4) {
                const char rgb[3] = {static_cast<char>(last.pixels[i + 2]), static_cast<char>(last.pixels[i + 1]),
                                     static_cast<char>(last.pixels[i])};
                out.write(rgb, 3);
            }
        }
        bool cjpeg = true;
        std::uintmax_t cjpegBytes = 0;
        for (int i = 0; i < frames && cjpeg; ++i) {
            Child child;
            const auto start = Clock::now();
            cjpeg = child.start({"cjpeg", "-quality", std::to_string(encoding.jpegQuality), "-sample", "2x2",
                                 "-outfile", (folder / "frame.jpg").string(), ppm.string()}) &&
                    child.wait() == 0;
            cjpegMs.push_back(msSince(start));
        }
        if (cjpeg) cjpegBytes = std::filesystem::file_size(folder / "frame.jpg");
        // What starting the program costs without encoding anything.
        std::vector<double> startupMs;
        for (int i = 0; i < frames && cjpeg; ++i) {
            Child child;
            const auto start = Clock::now();
            if (child.start({"cjpeg", "-version"})) child.wait();
            startupMs.push_back(msSince(start));
        }
        std::vector<double> beneathMs;
        for (int i = 0; i < frames; ++i) {
            const auto start = Clock::now();
            (void)grabber.beneath(0, 0, 1920, 1080);
            beneathMs.push_back(msSince(start));
        }
        std::printf("%s (%dx%d, %s):\n",
                    composed         ? "composed under picom"
                    : pass.oursShown ? "no compositor, a window of ours with marks shown"
                                     : "no compositor, nothing of ours shown (the screen as shown)",
                    last.width, last.height, grabber.sharedMemory() ? "MIT-SHM" : "GetImage");
        std::printf("  what lies beneath our windows at 1920x1080 (the overlay's backdrop): median %.2f ms\n",
                    median(beneathMs));
        std::printf("  median grab+scale %.2f ms, JPEG %.2f ms, base64 %.3f ms, whole frame %.2f ms (%zu bytes)\n",
                    median(grabMs), median(encodeMs), median(base64Ms), median(totalMs), jpegBytes);
        if (cjpeg) {
            std::printf(
                "  cjpeg -quality %d on the same frame: median %.2f ms per run (%ju bytes); "
                "cjpeg -version alone %.2f ms, so about %.2f ms of encoding\n",
                encoding.jpegQuality, median(cjpegMs), cjpegBytes, median(startupMs),
                median(cjpegMs) - median(startupMs));
        } else {
            std::printf("  cjpeg is not installed (libjpeg-turbo-progs): no comparison\n");
        }
    }
    std::filesystem::remove_all(folder);
    XCloseDisplay(display);
    return 0;
}

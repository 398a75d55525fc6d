// Live view frames from a real Xvfb: the other windows in their colours with
// ours left out, with or without a compositor, the pointer drawn in, the monitor's own
// part of the screen, no more frames waiting than the main queue may hold,
// and the stream ending with its reason when the monitor or the server goes.

// GoogleTest and the program's headers come before Xlib, whose macros (None,
// Bool) clash with them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "PaintColours.h"
#include "base/Clock.h"
#include "base/PollLoop.h"
#include "connections/lan/Base64.h"
#include "platform/linux/capture/X11LiveView.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
// clang-format off
#include "support/XMonitors.h"
#include "support/XRedirection.h"
#include "support/XServer.h"
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
// clang-format on

namespace vel {
namespace {

using test::firstMonitor;
using test::XServer;

// As in the program: a capture whose X server has gone writes to a closed
// socket, which must be an error to handle, not the end of the process.
const bool brokenPipesIgnored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// Whether an RGBA pixel is within `tolerance` of a 0xRRGGBB colour in each
// channel (JPEG moves colours a little).
bool near(const RgbaImage& image, int x, int y, unsigned long colour, int tolerance = 16) {
    const std::uint8_t* p = image.at(x, y);
    const int want[3] = {static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                         static_cast<int>(colour & 0xFF)};
    for (int i = 0; i < 3; ++i)
        if (std::abs(p[i] - want[i]) > tolerance) return false;
    return true;
}

std::string colourAt(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = image.at(x, y);
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", p[0], p[1], p[2]);
    return text;
}

// Marks a window as this process's, as a toolkit does for its windows.
void markOurs(Display* display, Window window) {
    const long pid = ::getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSync(display, False);
}

// One capture on a loop of the test's own, keeping everything it delivers.
class Capture {
public:
    explicit Capture(X11LiveView::Options options) : live_(loop, std::move(options)) {}
    ~Capture() { stream.reset(); }

    void start(std::uint32_t displayID, const std::string& quality = "smooth") {
        LiveViewPort::Callbacks callbacks;
        callbacks.onFrame = [this](const LiveViewPort::Frame& frame) { frames.push_back(frame); };
        callbacks.onStartFailed = [this](ScreenPreviewError error) { startFailures.push_back(error); };
        callbacks.onError = [this](ScreenPreviewError error) { errors.push_back(error); };
        stream = live_.start(displayID, quality, std::move(callbacks));
    }
    bool waitFor(const std::function<bool()>& done, double limitSeconds = 20) {
        return loop.runUntil(done, limitSeconds);
    }
    // The next frame after those already seen, decoded.
    std::optional<RgbaImage> nextFrame() {
        const std::size_t seen = frames.size();
        if (!waitFor([&] { return frames.size() > seen || !errors.empty() || !startFailures.empty(); }))
            return std::nullopt;
        if (frames.size() <= seen) return std::nullopt;
        const LiveViewPort::Frame& frame = frames.back();
        EXPECT_EQ(base64::encode(frame.jpeg), frame.base64);
        ImageCodec::Decoded decoded = LinuxImageCodec().decode(frame.jpeg);
        if (!std::holds_alternative<RgbaImage>(decoded)) return std::nullopt;
        return std::get<RgbaImage>(std::move(decoded));
    }

    ManualClock clock;
    PollLoop loop{clock};
    std::vector<LiveViewPort::Frame> frames;
    std::vector<ScreenPreviewError> startFailures;
    std::vector<ScreenPreviewError> errors;
    std::unique_ptr<ScreenPreviewStream> stream;

private:
    X11LiveView live_;
};

class X11LiveViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = XServer::missing()) GTEST_SKIP() << *why;
        ASSERT_TRUE(server.start()) << server.failure;
    }
    X11LiveView::Options options() {
        X11LiveView::Options o;
        o.displayName = server.name;
        return o;
    }

    XServer server;
};

TEST_F(X11LiveViewTest, OurWindowsNeverShowWithOrWithoutACompositor) {
    if (auto why = XServer::missingCompositor()) GTEST_SKIP() << *why;
    struct Case {
        const char* name;
        bool compositor;
    };
    for (const Case& c : {Case{"composited", true}, Case{"plain", false}}) {
        SCOPED_TRACE(c.name);
        if (c.compositor) {
            ASSERT_TRUE(server.startCompositor()) << server.failure;
        }
        const Window left = server.plainWindow(0, 0, XServer::width / 2, XServer::height, blue);
        const Window right = server.plainWindow(XServer::width / 2, 0, XServer::width / 2, XServer::height, orange);
        // Ours: a window marked directly, and one inside a frame the way a
        // window manager holds an application's window.
        const Window ours = server.plainWindow(100, 100, 200, 200, magenta);
        markOurs(server.display, ours);
        const Window frame = server.plainWindow(400, 100, 200, 200, magenta);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = magenta;
        const Window inner = XCreateWindow(server.display, frame, 0, 0, 200, 200, 0, CopyFromParent, InputOutput,
                                           CopyFromParent, CWBackPixel, &attributes);
        markOurs(server.display, inner);
        XMapWindow(server.display, inner);
        XSync(server.display, False);
        ASSERT_TRUE(server.waitFor([&] {
            return server.pixel(200, 200) == magenta && server.pixel(500, 200) == magenta;
        })) << "our windows never showed";
        // Keep the pointer away from the places looked at.
        XTestFakeMotionEvent(server.display, 0, XServer::width - 2, XServer::height - 2, CurrentTime);
        XSync(server.display, False);

        Capture capture(options());
        capture.start(firstMonitor(server.display, server.root));
        // A compositor that has just started redirects the windows a moment
        // after it claims the screen; until then they have no contents of
        // their own and frames leave them out.
        std::optional<RgbaImage> image;
        // 1280 × 800 at 960 wide.
        const auto othersShown = [&] {
            image = capture.nextFrame();
            return image && image->width == 960 && image->height == 600 && near(*image, 30, 500, blue) &&
                   near(*image, 700, 300, orange);
        };
        bool shown = false;
        // About twenty seconds of frames.
        for (int i = 0; i < 240 && !shown; ++i) shown = othersShown();
        ASSERT_TRUE(shown) << "the other windows never showed";
        for (const auto& [x, y] : std::array<std::pair<int, int>, 2>{{{150, 150}, {375, 150}}}) {
            EXPECT_TRUE(near(*image, x, y, blue)) << x << "," << y << ": " << colourAt(*image, x, y);
        }
        EXPECT_TRUE(capture.errors.empty());
        EXPECT_TRUE(capture.startFailures.empty());

        capture.stream.reset();
        for (const Window w : {left, right, ours, frame}) XDestroyWindow(server.display, w);
        XSync(server.display, False);
        if (c.compositor) {
            ASSERT_TRUE(server.stopCompositor()) << server.failure;
        }
    }
}

// The overlay covers the whole screen but shows only its marks (its shape);
// another program's shaped window shows only inside its shape. A frame holds
// neither our mark nor the parts of the other window its shape cuts away.
TEST_F(X11LiveViewTest, ShapedWindowsCountOnlyWhereTheyShow) {
    if (auto why = XServer::missingCompositor()) GTEST_SKIP() << *why;
    const auto cutTo = [&](Window window, XRectangle shown) {
        XShapeCombineRectangles(server.display, window, ShapeBounding, 0, 0, &shown, 1, ShapeSet, Unsorted);
    };
    for (const bool compositor : {false, true}) {
        SCOPED_TRACE(compositor ? "composited" : "plain");
        if (compositor) {
            ASSERT_TRUE(server.startCompositor()) << server.failure;
        }
        const Window below = server.plainWindow(0, 0, XServer::width, XServer::height, blue);
        // Another program's window, orange only in its left half.
        const Window other = server.plainWindow(600, 100, 400, 200, orange);
        cutTo(other, {0, 0, 200, 200});
        // Ours over everything, its mark at (100, 500) and across the
        // other window's shown half.
        const Window overlay = server.plainWindow(0, 0, XServer::width, XServer::height, magenta);
        markOurs(server.display, overlay);
        XRectangle marks[] = {{100, 500, 100, 50}, {650, 150, 100, 50}};
        XShapeCombineRectangles(server.display, overlay, ShapeBounding, 0, 0, marks, 2, ShapeSet, Unsorted);
        XSync(server.display, False);
        ASSERT_TRUE(server.waitFor([&] {
            return server.pixel(120, 520) == magenta && server.pixel(900, 200) == blue &&
                   server.pixel(620, 120) == orange;
        })) << "the windows never showed";
        XTestFakeMotionEvent(server.display, 0, XServer::width - 2, XServer::height - 2, CurrentTime);
        XSync(server.display, False);

        Capture capture(options());
        capture.start(firstMonitor(server.display, server.root));
        // Frames at 960 x 600: three quarters of the screen's coordinates.
        struct Probe {
            const char* where;
            int x;
            int y;
            unsigned long colour;
        };
        const Probe probes[] = {{"under our mark", 150 * 3 / 4, 525 * 3 / 4, blue},
                                {"under our mark over the other window", 700 * 3 / 4, 175 * 3 / 4, orange},
                                {"the other window's shown half", 620 * 3 / 4, 120 * 3 / 4, orange},
                                {"where its shape cuts it away", 900 * 3 / 4, 200 * 3 / 4, blue}};
        const auto right = [&](const RgbaImage& image) {
            for (const Probe& p : probes)
                if (!near(image, p.x, p.y, p.colour)) return false;
            return true;
        };
        std::optional<RgbaImage> image;
        // A compositor redirects the windows a moment after it starts.
        for (int i = 0; i < 240 && !(image && right(*image)); ++i) image = capture.nextFrame();
        ASSERT_TRUE(image.has_value());
        for (const Probe& p : probes) {
            EXPECT_TRUE(near(*image, p.x, p.y, p.colour)) << p.where << ": " << colourAt(*image, p.x, p.y);
        }
        capture.stream.reset();
        for (const Window w : {below, other, overlay}) XDestroyWindow(server.display, w);
        XSync(server.display, False);
        if (compositor) {
            ASSERT_TRUE(server.stopCompositor()) << server.failure;
        }
    }
}

TEST_F(X11LiveViewTest, ThePointerIsDrawnWhereItIs) {
    server.plainWindow(0, 0, XServer::width, XServer::height, orange);
    Capture capture(options());
    capture.start(firstMonitor(server.display, server.root));
    // Whether anything but orange shows within a few pixels of (x, y).
    const auto marked = [](const RgbaImage& image, int x, int y) {
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                if (!near(image, x + dx, y + dy, orange, 40)) return true;
        return false;
    };
    struct Case {
        int x;
        int y;
    };
    for (const Case& at : {Case{400, 400}, Case{1000, 200}}) {
        XTestFakeMotionEvent(server.display, 0, at.x, at.y, CurrentTime);
        XSync(server.display, False);
        // A frame grabbed before the move may still be on its way.
        std::optional<RgbaImage> image;
        for (int i = 0; i < 3; ++i) image = capture.nextFrame();
        ASSERT_TRUE(image.has_value());
        const int x = at.x * 3 / 4;
        const int y = at.y * 3 / 4;
        EXPECT_TRUE(marked(*image, x, y)) << "no pointer at " << at.x << "," << at.y;
        const int elsewhere = at.x < 700 ? 750 : 300;
        EXPECT_FALSE(marked(*image, elsewhere, 300)) << "a pointer where there is none";
    }
}

TEST_F(X11LiveViewTest, OnlyTheChosenMonitorIsShownAndItsRemovalEndsTheStream) {
    server.plainWindow(0, 0, XServer::width / 2, XServer::height, blue);
    server.plainWindow(XServer::width / 2, 0, XServer::width / 2, XServer::height, orange);
    const Atom name = server.addMonitor("VEL-RIGHT", XServer::width / 2, 0, XServer::width / 2, XServer::height);
    XSync(server.display, False);

    Capture capture(options());
    capture.start(static_cast<std::uint32_t>(name), "detail");
    const std::optional<RgbaImage> image = capture.nextFrame();
    ASSERT_TRUE(image.has_value()) << "no frame";
    // 640 × 800 at 1600 wide.
    EXPECT_EQ(image->width, 1600);
    EXPECT_EQ(image->height, 2000);
    EXPECT_TRUE(near(*image, 10, 10, orange)) << colourAt(*image, 10, 10);
    EXPECT_TRUE(near(*image, 1590, 1990, orange)) << colourAt(*image, 1590, 1990);

    XRRDeleteMonitor(server.display, server.root, name);
    XSync(server.display, False);
    ASSERT_TRUE(capture.waitFor([&] { return !capture.errors.empty(); })) << "the stream went on without its monitor";
    EXPECT_EQ(capture.errors, std::vector<ScreenPreviewError>{ScreenPreviewError::displayDisconnected});
    EXPECT_TRUE(capture.startFailures.empty());

    // A monitor that is not there at all: the start fails.
    Capture unknown(options());
    unknown.start(static_cast<std::uint32_t>(name));
    ASSERT_TRUE(unknown.waitFor([&] { return !unknown.startFailures.empty(); }));
    EXPECT_EQ(unknown.startFailures, std::vector<ScreenPreviewError>{ScreenPreviewError::displayDisconnected});
    EXPECT_TRUE(unknown.frames.empty());
}

TEST_F(X11LiveViewTest, NoMoreThanThreeFramesWaitForTheMainQueue) {
    server.plainWindow(0, 0, XServer::width, XServer::height, blue);
    std::mutex mutex;
    std::condition_variable changed;
    int heldBack = 0;
    X11LiveView::Options o = options();
    o.frameInterval = 0;
    o.onHeldBack = [&] {
        std::lock_guard lock(mutex);
        ++heldBack;
        changed.notify_all();
    };
    Capture capture(o);
    capture.start(firstMonitor(server.display, server.root));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return heldBack >= 1; }));
    }
    // Everything posted before it held back, in one turn: three frames.
    capture.loop.runOnce(0);
    EXPECT_EQ(capture.frames.size(), 3u);
    // Once the queue has taken them it goes on. (It may be held back again
    // while that turn still runs, with fewer frames posted, so the next
    // hold-back alone says nothing of how many wait.)
    EXPECT_TRUE(capture.waitFor([&] { return capture.frames.size() >= 6; }));
}

// While its owner says nobody shows the frames, the capture stops reading
// the screen and the server stops keeping the windows' contents for it; it
// goes on where it was once they are wanted again.
TEST_F(X11LiveViewTest, AnIdleCaptureReadsNothingUntilFramesAreWantedAgain) {
    const Window window = server.plainWindow(0, 0, XServer::width, XServer::height, blue);
    const auto kept = [&] { return test::keptOffScreen(server.name, static_cast<std::uint32_t>(window)); };
    const auto redirection = std::make_shared<X11Redirection>(server.name);
    std::mutex mutex;
    std::condition_variable changed;
    int idled = 0;
    int grabs = 0;
    X11LiveView::Options o = options();
    o.frameInterval = 0;
    o.onIdle = [&] {
        std::lock_guard lock(mutex);
        ++idled;
        changed.notify_all();
    };
    o.onGrab = [&] {
        std::lock_guard lock(mutex);
        ++grabs;
    };
    o.redirection = redirection;
    auto capture = std::make_unique<Capture>(o);
    capture->start(firstMonitor(server.display, server.root));
    ASSERT_TRUE(capture->nextFrame());
    EXPECT_TRUE(kept()) << "frames were read without a compositor while the window kept no contents";

    capture->stream->setDemand(FrameDemand::idle);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return idled == 1; }));
    }
    // Whatever was grabbed before the word arrived, then nothing: the
    // thread waits, so the count holds while the loop delivers the rest.
    int grabbedBefore = 0;
    {
        std::lock_guard lock(mutex);
        grabbedBefore = grabs;
    }
    capture->loop.runOnce(0);
    const std::size_t delivered = capture->frames.size();
    EXPECT_LE(delivered, static_cast<std::size_t>(grabbedBefore));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(grabs, grabbedBefore);
        EXPECT_EQ(idled, 1);
    }
    EXPECT_FALSE(kept()) << "kept while nobody wanted frames";
    EXPECT_EQ(redirection->needs(), 0);

    capture->stream->setDemand(FrameDemand::wanted);
    ASSERT_TRUE(capture->nextFrame());
    EXPECT_GT(capture->frames.size(), delivered);
    EXPECT_TRUE(capture->errors.empty());
    EXPECT_TRUE(kept());

    // The stream's end gives everything back.
    capture.reset();
    EXPECT_FALSE(kept()) << "kept after Live view ended";
}

// An X server of the test's own, so it can be killed mid-stream.
class DisposableServer {
public:
    bool start() {
        const std::optional<std::string> started = test::startXvfb(
            process, {"-screen", "0", "640x400x24", "+extension", "RANDR", "-nolisten", "tcp", "-noreset"});
        if (started) name = *started;
        return started.has_value();
    }

    std::string name;
    test::SideProcess process;
};

// A display number far above the ones Xvfb hands out, with neither a socket nor a lock file.
std::string unusedDisplay() {
    for (int number = 4000;; ++number) {
        const std::string n = std::to_string(number);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + n) && !std::filesystem::exists("/tmp/.X" + n + "-lock"))
            return ":" + n;
    }
}

TEST(X11LiveViewServer, AServerThatGoesAwayEndsTheStreamAndOneThatIsNotThereNeverStartsIt) {
    if (auto why = XServer::missing()) GTEST_SKIP() << *why;
    DisposableServer server;
    ASSERT_TRUE(server.start());
    Display* display = XOpenDisplay(server.name.c_str());
    ASSERT_NE(display, nullptr);
    const std::uint32_t id = firstMonitor(display, DefaultRootWindow(display));
    XCloseDisplay(display);

    X11LiveView::Options o;
    o.displayName = server.name;
    Capture capture(o);
    capture.start(id);
    ASSERT_TRUE(capture.nextFrame().has_value())
        << "errors " << capture.errors.size() << " startFailures " << capture.startFailures.size() << " frames "
        << capture.frames.size() << " first " << (capture.startFailures.empty() ? -1 : int(capture.startFailures[0]))
        << (capture.errors.empty() ? -1 : int(capture.errors[0]));
    server.process.stop();
    ASSERT_TRUE(capture.waitFor([&] { return !capture.errors.empty(); })) << "the stream outlived its server";
    EXPECT_EQ(capture.errors, std::vector<ScreenPreviewError>{ScreenPreviewError::didNotStart});
    EXPECT_TRUE(capture.startFailures.empty());

    // Not the killed server's number: another test's Xvfb may take that one as soon as it is free.
    X11LiveView::Options gone = o;
    gone.displayName = unusedDisplay();
    Capture absent(gone);
    absent.start(id);
    ASSERT_TRUE(absent.waitFor([&] { return !absent.startFailures.empty(); }));
    EXPECT_EQ(absent.startFailures, std::vector<ScreenPreviewError>{ScreenPreviewError::didNotStart});
    EXPECT_TRUE(absent.frames.empty());
}

}  // namespace
}  // namespace vel

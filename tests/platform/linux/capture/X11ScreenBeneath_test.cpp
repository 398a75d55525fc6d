// What lies under the program's windows, read on a thread of its own from a
// real Xvfb without a compositor: the watched area without our windows (or
// without the overlay alone, our other windows showing), read only when the
// server tells of a change and a new picture only when it changed, nothing
// after stop() (not even a picture already on its way), the word that a
// screen cannot be read (a callback may stop the watch), and an end that
// does not wait for a server that stopped answering.

// GoogleTest and the program's headers come before Xlib, whose macros (None,
// Bool) clash with them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/PollLoop.h"
#include "platform/linux/capture/X11ScreenBeneath.h"
// clang-format off
#include "support/XRedirection.h"
#include "support/XServer.h"
#include <X11/Xatom.h>
// clang-format on

namespace vel {
namespace {

using test::XServer;

const bool brokenPipesIgnored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}();

constexpr unsigned long blue = 0x3366CC;
constexpr unsigned long orange = 0xFF8800;
constexpr unsigned long magenta = 0xFF00FF;

// A pixel of a picture as 0xRRGGBB.
unsigned long colourAt(const BeneathPicture& picture, int x, int y) {
    const std::uint8_t* p = &picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 4];
    return (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[0];
}

void markOurs(Display* display, Window window) {
    const long pid = ::getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSync(display, False);
}

// How many reads the thread has begun, waited on without turning the loop,
// so that what the reads post piles up on it.
class ReadCount {
public:
    std::function<void()> hook() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++reads_;
            changed_.notify_all();
        };
    }
    int now() {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    bool reaches(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return reads_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int reads_ = 0;
};

// What a watch hears.
struct Heard {
    std::vector<ScreenBeneath::Picture> pictures;
    int unavailable = 0;
    ScreenBeneath::Callbacks callbacks() {
        ScreenBeneath::Callbacks c;
        c.onPicture = [this](ScreenBeneath::Picture picture) { pictures.push_back(std::move(picture)); };
        c.onUnavailable = [this] { ++unavailable; };
        return c;
    }
};

// Waits until the thread has begun no read for a while (what a first
// picture set off has settled), then says whether it stays so; generous, as
// a busy machine may be slow to deliver a change.
bool readsStayStill(ReadCount& reads) {
    int seen = reads.now();
    for (int tries = 0; tries < 40; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (reads.now() == seen) break;
        seen = reads.now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return reads.now() == seen;
}

void repaint(Display* display, Window window, unsigned long rgb) {
    XSetWindowBackground(display, window, rgb);
    XClearWindow(display, window);
    XSync(display, False);
}

// Turns the loop until nothing more is waiting on it.
void drain(PollLoop& loop) {
    while (loop.runOnce(0)) {
    }
}

class X11ScreenBeneathTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = XServer::missing()) GTEST_SKIP() << *why;
        ASSERT_TRUE(server.start()) << server.failure;
    }
    X11ScreenBeneath::Options options() {
        X11ScreenBeneath::Options o;
        o.displayName = server.name;
        o.interval = 0;
        o.onRead = reads.hook();
        return o;
    }

    XServer server;
    ManualClock clock;
    PollLoop loop{clock};
    ReadCount reads;
};

TEST_F(X11ScreenBeneathTest, PicturesTheAreaWithoutOurWindowsOnlyWhenItChangesAndNothingAfterStop) {
    const Window other = server.plainWindow(0, 0, XServer::width, XServer::height, blue);
    const Window ours = server.plainWindow(100, 100, 200, 200, magenta);
    markOurs(server.display, ours);
    ASSERT_TRUE(server.waitFor([&] { return server.pixel(150, 150) == magenta; })) << "our window never showed";

    X11ScreenBeneath beneath(loop, options());
    Heard heard;
    const ScreenRect area{50, 50, 400, 300};
    beneath.watch(area, 0, heard.callbacks());
    ASSERT_TRUE(loop.runUntil([&] { return !heard.pictures.empty(); }, 30)) << "no picture came";
    const BeneathPicture& first = *heard.pictures.front();
    EXPECT_EQ(first.area, area);
    ASSERT_EQ(first.width, 400);
    ASSERT_EQ(first.height, 300);
    ASSERT_EQ(first.pixels.size(), 400u * 300u * 4u);
    // Under our window, the other one's own colour.
    EXPECT_EQ(colourAt(first, 100, 100), blue) << std::hex << colourAt(first, 100, 100);
    EXPECT_EQ(colourAt(first, 350, 250), blue) << std::hex << colourAt(first, 350, 250);

    // A screen where nothing is drawn is not read again.
    EXPECT_TRUE(readsStayStill(reads)) << "read while nothing changed";

    // The same colours drawn again are read, but cost the main thread
    // nothing.
    const int before = reads.now();
    repaint(server.display, other, blue);
    ASSERT_TRUE(reads.reaches(before + 1)) << "drawing beneath was never read";
    EXPECT_TRUE(readsStayStill(reads));
    drain(loop);
    EXPECT_EQ(heard.pictures.size(), 1u);

    // What lies under our window changes: the picture follows.
    XSetWindowBackground(server.display, other, orange);
    XClearWindow(server.display, other);
    XSync(server.display, False);
    ASSERT_TRUE(loop.runUntil(
        [&] { return heard.pictures.size() > 1 && colourAt(*heard.pictures.back(), 100, 100) == orange; }, 30))
        << "the picture never followed the screen";

    // A picture taken after the next change is on its way when the watch
    // stops: it is never delivered.
    const int changed = reads.now();
    repaint(server.display, other, blue);
    ASSERT_TRUE(reads.reaches(changed + 1));
    const std::size_t delivered = heard.pictures.size();
    beneath.stop();
    drain(loop);
    EXPECT_EQ(heard.pictures.size(), delivered);

    // Watched again, elsewhere: a picture of the new area, without our
    // window there either.
    const ScreenRect elsewhere{120, 120, 100, 100};
    Heard again;
    beneath.watch(elsewhere, 0, again.callbacks());
    ASSERT_TRUE(loop.runUntil([&] { return !again.pictures.empty(); }, 30));
    EXPECT_EQ(again.pictures.front()->area, elsewhere);
    EXPECT_EQ(colourAt(*again.pictures.front(), 50, 50), blue) << std::hex << colourAt(*again.pictures.front(), 50, 50);
    EXPECT_EQ(heard.pictures.size(), delivered);
    EXPECT_EQ(heard.unavailable + again.unavailable, 0);
}

// The overlay is the one window of ours the picture leaves out: the
// program's main window beneath it shows as it is, its own drawing followed,
// so what the overlay lays over the screen never hides a window that takes
// clicks. Drawing into the overlay itself reads nothing.
TEST_F(X11ScreenBeneathTest, LeavesOutTheOverlayAloneAndShowsOurOtherWindowsBeneathIt) {
    const Window other = server.plainWindow(0, 0, XServer::width, XServer::height, blue);
    (void)other;
    // The main window, its content a child as a toolkit draws it.
    const Window main = server.plainWindow(100, 100, 200, 200, magenta);
    markOurs(server.display, main);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = magenta;
    const Window content = XCreateWindow(server.display, main, 0, 0, 200, 200, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWBackPixel, &attributes);
    XMapWindow(server.display, content);
    const Window overlay = server.plainWindow(0, 0, XServer::width, XServer::height, orange);
    markOurs(server.display, overlay);
    ASSERT_TRUE(server.waitFor([&] { return server.pixel(150, 150) == orange; })) << "the overlay never showed";

    X11ScreenBeneath beneath(loop, options());
    Heard heard;
    const ScreenRect area{50, 50, 400, 300};
    beneath.watch(area, overlay, heard.callbacks());
    ASSERT_TRUE(loop.runUntil([&] { return !heard.pictures.empty(); }, 30)) << "no picture came";
    // The main window where it lies, the other program's window around it.
    EXPECT_EQ(colourAt(*heard.pictures.back(), 100, 100), magenta)
        << std::hex << colourAt(*heard.pictures.back(), 100, 100);
    EXPECT_EQ(colourAt(*heard.pictures.back(), 350, 250), blue)
        << std::hex << colourAt(*heard.pictures.back(), 350, 250);

    // The overlay draws: nothing beneath changed, nothing is read.
    ASSERT_TRUE(readsStayStill(reads));
    const int before = reads.now();
    for (unsigned long colour : {blue, orange, magenta, orange}) repaint(server.display, overlay, colour);
    EXPECT_TRUE(readsStayStill(reads));
    EXPECT_EQ(reads.now(), before) << "the overlay's own drawing was read";

    // The main window's content changes under the overlay: the picture
    // follows.
    repaint(server.display, content, 0x00FF00);
    ASSERT_TRUE(loop.runUntil([&] { return colourAt(*heard.pictures.back(), 100, 100) == 0x00FF00; }, 30))
        << "the main window's drawing was never followed: " << std::hex << colourAt(*heard.pictures.back(), 100, 100);
    EXPECT_EQ(colourAt(*heard.pictures.back(), 350, 250), blue);

    // Watched as before, with every window of ours left out: the main
    // window gives way to what lies behind it.
    Heard without;
    beneath.watch(area, 0, without.callbacks());
    ASSERT_TRUE(loop.runUntil([&] { return !without.pictures.empty(); }, 30));
    EXPECT_EQ(colourAt(*without.pictures.back(), 100, 100), blue);
}

// Without a compositor the other windows keep their contents only while
// something is watched: not before the first watch, nor after a stop or the
// end.
TEST_F(X11ScreenBeneathTest, TheOtherWindowsAreKeptOnlyWhileSomethingIsWatched) {
    const Window other = server.plainWindow(0, 0, XServer::width, XServer::height, blue);
    const Window ours = server.plainWindow(100, 100, 200, 200, magenta);
    markOurs(server.display, ours);
    const auto kept = [&](Window window) {
        return test::keptOffScreen(server.name, static_cast<std::uint32_t>(window));
    };
    const auto redirection = std::make_shared<X11Redirection>(server.name);
    X11ScreenBeneath::Options o = options();
    o.redirection = redirection;
    auto beneath = std::make_unique<X11ScreenBeneath>(loop, o);
    EXPECT_FALSE(kept(other));

    for (int watch = 0; watch < 2; ++watch) {
        SCOPED_TRACE(watch == 0 ? "the first watch" : "a later watch");
        Heard heard;
        beneath->watch(ScreenRect{50, 50, 400, 300}, 0, heard.callbacks());
        ASSERT_TRUE(loop.runUntil([&] { return !heard.pictures.empty(); }, 30)) << "no picture came";
        EXPECT_EQ(colourAt(*heard.pictures.front(), 100, 100), blue);
        EXPECT_TRUE(kept(other));
        EXPECT_FALSE(kept(ours)) << "our own window is never read, so never kept";
        beneath->stop();
        // Given back on the reading thread, which the stop wakes.
        EXPECT_TRUE(server.waitFor([&] { return !kept(other); })) << "kept after the watch stopped";
        EXPECT_EQ(redirection->needs(), 0);
    }

    Heard last;
    beneath->watch(ScreenRect{50, 50, 400, 300}, 0, last.callbacks());
    ASSERT_TRUE(loop.runUntil([&] { return !last.pictures.empty(); }, 30));
    beneath.reset();
    EXPECT_FALSE(kept(other)) << "kept after the reader ended";
}

// A hold keeps the windows under its area without reading them, all but
// the window it is held over, through a watch that comes and goes
// meanwhile; moved, it takes in a window shown since, and let go, it gives
// every one back.
TEST_F(X11ScreenBeneathTest, AHoldKeepsTheWindowsWithoutReadingThemUntilLetGo) {
    const Window other = server.plainWindow(0, 0, 400, 300, blue);
    const Window overlay = server.plainWindow(0, 0, XServer::width, XServer::height, magenta);
    markOurs(server.display, overlay);
    const auto kept = [&](Window window) {
        return test::keptOffScreen(server.name, static_cast<std::uint32_t>(window));
    };
    const auto redirection = std::make_shared<X11Redirection>(server.name);
    X11ScreenBeneath::Options o = options();
    o.redirection = redirection;
    X11ScreenBeneath beneath(loop, o);
    const ScreenRect screen{0, 0, XServer::width, XServer::height};

    beneath.hold(screen, overlay);
    EXPECT_TRUE(server.waitFor([&] { return kept(other); })) << "not kept while held";
    EXPECT_FALSE(kept(overlay)) << "the window held over was kept";
    EXPECT_EQ(reads.now(), 0) << "a hold read the screen";

    Heard heard;
    beneath.watch(screen, overlay, heard.callbacks());
    ASSERT_TRUE(loop.runUntil([&] { return !heard.pictures.empty(); }, 30)) << "no picture came";
    beneath.stop();
    EXPECT_FALSE(server.waitFor([&] { return !kept(other); }, {}, {}, 1.5)) << "given back as the watch stopped";

    const Window later = server.plainWindow(600, 400, 200, 200, blue);
    beneath.hold(screen, overlay);
    EXPECT_TRUE(server.waitFor([&] { return kept(later); })) << "a window shown since was not taken in";

    beneath.letGo();
    EXPECT_TRUE(server.waitFor([&] { return !kept(other) && !kept(later); })) << "kept after the hold was let go";
    EXPECT_EQ(redirection->needs(), 0);
}

// A display number far above the ones Xvfb hands out, with neither a socket
// nor a lock file.
std::string unusedDisplay() {
    for (int number = 4100;; ++number) {
        const std::string n = std::to_string(number);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + n) && !std::filesystem::exists("/tmp/.X" + n + "-lock"))
            return ":" + n;
    }
}

// The overlay stops its watch when it hears that the screen cannot be read;
// a watch that starts later hears it too.
TEST(X11ScreenBeneathUnreadable, IsSaidOnceToEachWatchWhichMayStopFromItsCallback) {
    ManualClock clock;
    PollLoop loop{clock};
    X11ScreenBeneath::Options o;
    o.displayName = unusedDisplay();
    o.interval = 0;
    X11ScreenBeneath beneath(loop, o);
    int unavailable = 0;
    int pictures = 0;
    ScreenBeneath::Callbacks callbacks;
    callbacks.onPicture = [&](ScreenBeneath::Picture) { ++pictures; };
    // As the overlay does: the watch stops, then the callback goes on with
    // what it holds.
    callbacks.onUnavailable = [&, beneathOf = &beneath] {
        beneathOf->stop();
        ++unavailable;
    };
    beneath.watch(ScreenRect{0, 0, 100, 100}, 0, callbacks);
    ASSERT_TRUE(loop.runUntil([&] { return unavailable > 0; }, 30));
    drain(loop);
    EXPECT_EQ(unavailable, 1);

    beneath.watch(ScreenRect{0, 0, 50, 50}, 0, callbacks);
    ASSERT_TRUE(loop.runUntil([&] { return unavailable > 1; }, 30));
    drain(loop);
    EXPECT_EQ(unavailable, 2);
    EXPECT_EQ(pictures, 0);
}

// Ending the watcher does not wait on a server that stopped answering in
// the middle of a read.
TEST(X11ScreenBeneathServer, EndsWhileTheServerHangsInARead) {
    if (auto why = XServer::missing()) GTEST_SKIP() << *why;
    test::SideProcess process;
    const std::optional<std::string> name =
        test::startXvfb(process, {"-screen", "0", "640x400x24", "+extension", "RANDR", "-nolisten", "tcp", "-noreset"});
    ASSERT_TRUE(name.has_value());
    ManualClock clock;
    PollLoop loop{clock};
    std::mutex mutex;
    std::condition_variable changed;
    bool freeze = false;
    bool frozen = false;
    bool ended = false;
    X11ScreenBeneath::Options o;
    o.displayName = *name;
    o.interval = 0;
    // The server stops just before a read, which then waits for it.
    o.onRead = [&] {
        std::lock_guard lock(mutex);
        if (!freeze || frozen) return;
        frozen = ::kill(process.pid(), SIGSTOP) == 0;
        changed.notify_all();
    };
    auto beneath = std::make_unique<X11ScreenBeneath>(loop, o);
    Heard heard;
    beneath->watch(ScreenRect{0, 0, 640, 400}, 0, heard.callbacks());
    ASSERT_TRUE(loop.runUntil([&] { return !heard.pictures.empty(); }, 30));
    // Something drawn on the screen sets off the read the server stops in;
    // sent without waiting for an answer, which a stopped server never gives.
    Display* display = XOpenDisplay(name->c_str());
    ASSERT_NE(display, nullptr);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = orange;
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 10, 10, 100, 100, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapWindow(display, window);
    XSync(display, False);
    {
        std::lock_guard lock(mutex);
        freeze = true;
    }
    XSetWindowBackground(display, window, blue);
    XClearWindow(display, window);
    XFlush(display);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return frozen; }));
    }

    std::thread ending([&] {
        beneath.reset();
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    });
    bool endedInTime = false;
    {
        std::unique_lock lock(mutex);
        endedInTime = changed.wait_for(lock, std::chrono::seconds(60), [&] { return ended; });
    }
    // A watcher still waiting is let go, so the test ends either way.
    ::kill(process.pid(), SIGCONT);
    ending.join();
    EXPECT_TRUE(endedInTime) << "the watcher waited for the stopped server";
    XCloseDisplay(display);
    process.stop();
}

}  // namespace
}  // namespace vel

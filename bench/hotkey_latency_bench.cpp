// How long a system-wide shortcut takes from the key press to the hub's
// action: a private Xvfb, the hub on a poll loop with the real X11 key grabs,
// and XTest pressing Control+Alt+Super+D (Show or hide drawings) on a
// connection of its own. Each sample runs from just before the XTest press is
// sent to the moment the hub's drawings switched; the next press waits for
// that. A few presses first warm everything up.
//
//   hotkey_latency_bench [--presses 500] [--warmup 20]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchXvfb.h"
#include "Harness.h"
#include "app/Hub.h"
#include "app/OverlayController.h"
#include "base/Clock.h"
#include "base/MemorySettings.h"
#include "base/PollLoop.h"
#include "platform/linux/x11/X11GlobalHotKeys.h"

extern char** environ;

namespace vel::bench {
namespace {

constexpr const char* usage = "usage: hotkey_latency_bench [--presses N] [--warmup N]\n";

int run(int argc, char** argv) {
    int presses = 500;
    int warmup = 20;
    CommandLine line(usage);
    line.number("--presses", presses, {Zero::refused, 1e6});
    line.number("--warmup", warmup, {Zero::allowed, 1e6});
    if (!line.read(argc, argv)) return 2;

    BenchXvfb server;
    if (!server.start("1280x800x24")) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    Display* presser = XOpenDisplay(server.name.c_str());
    if (!presser) return 1;

    SystemClock clock;
    PollLoop loop(clock);
    MemorySettings settings;
    HubServices services(ServiceMode::withServices, loop, clock, settings);
    services.serverPort = 0;
    services.serverBind = BindAddress::loopbackOnly;
    services.hotKeys = X11GlobalHotKeys::open(loop, server.name);
    services.escapeKey = X11GlobalHotKeys::open(loop, server.name);
    if (!services.hotKeys || !services.escapeKey) return 1;
    std::shared_ptr<Hub> hub = Hub::create(std::move(services));

    const std::vector<KeyCode> chord = {XKeysymToKeycode(presser, XK_Control_L), XKeysymToKeycode(presser, XK_Alt_L),
                                        XKeysymToKeycode(presser, XK_Super_L), XKeysymToKeycode(presser, XK_d)};
    std::vector<double> samples;
    for (int i = 0; i < warmup + presses; ++i) {
        const bool before = hub->overlayController().screen().visible();
        const auto start = Steady::now();
        for (KeyCode key : chord) XTestFakeKeyEvent(presser, key, True, CurrentTime);
        for (auto it = chord.rbegin(); it != chord.rend(); ++it) XTestFakeKeyEvent(presser, *it, False, CurrentTime);
        XFlush(presser);
        if (!loop.runUntil([&] { return hub->overlayController().screen().visible() != before; }, 10)) {
            std::fprintf(stderr, "press %d never reached the hub\n", i);
            return 1;
        }
        if (i >= warmup) samples.push_back(secondsSince(start) * 1000);
    }
    hub.reset();
    XCloseDisplay(presser);

    const Spread s = spread(samples);
    std::printf("hotkey_latency_bench: XTest press of Control+Alt+Super+D to the hub's action, on a private Xvfb\n");
    std::printf("  presses %zu: median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms, mean %.3f ms\n", s.count, s.p50,
                s.p90, s.p99, s.max, s.mean);
    return 0;
}

}  // namespace
}  // namespace vel::bench

int main(int argc, char** argv) {
    return vel::bench::run(argc, argv);
}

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

#include "Harness.h"
#include "app/Hub.h"
#include "base/Clock.h"
#include "base/MemorySettings.h"
#include "base/PollLoop.h"
#include "platform/linux/x11/X11GlobalHotKeys.h"

extern char** environ;

namespace vel::bench {
namespace {

constexpr const char* usage = "usage: hotkey_latency_bench [--presses N] [--warmup N]\n";

// Xvfb on a display number of its own choosing, ended with this object.
class Xvfb {
public:
    ~Xvfb() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool start() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write end stays open in the server (dup2 clears close-on-exec).
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int failed = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (failed != 0) {
            pid_ = -1;
            ::close(fds[0]);
            return false;
        }
        std::string number;
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        ::close(fds[0]);
        name = ":" + number;
        return !number.empty();
    }
    std::string name;

private:
    pid_t pid_ = -1;
};

int run(int argc, char** argv) {
    int presses = 500;
    int warmup = 20;
    CommandLine line(usage);
    line.number("--presses", presses, {Zero::refused, 1e6});
    line.number("--warmup", warmup, {Zero::allowed, 1e6});
    if (!line.read(argc, argv)) return 2;

    Xvfb server;
    if (!server.start()) {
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
        const bool before = hub->overlayController().visible.get();
        const auto start = Steady::now();
        for (KeyCode key : chord) XTestFakeKeyEvent(presser, key, True, CurrentTime);
        for (auto it = chord.rbegin(); it != chord.rend(); ++it) XTestFakeKeyEvent(presser, *it, False, CurrentTime);
        XFlush(presser);
        if (!loop.runUntil([&] { return hub->overlayController().visible.get() != before; }, 10)) {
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

// What dragging a window costs a GNOME Shell desktop while the program's
// marks show: a headless GNOME Shell (one 1920 x 1080 monitor, software
// rendering) with XWayland, the real program run as the desktop's own user,
// a phone it already remembers drawing a few pen strokes, and a native GTK
// window (gnome-drag.py) dragged to and fro by its title bar through mutter's
// remote desktop pointer (mutter-pointer.py), as a hand drags it. The processor time of gnome-shell, Xwayland
// and the program is read from /proc/PID/stat, as shares of one core.
//
// The phases, --seconds of dragging each, one after another within a round:
//   marks aside   two pen strokes at the bottom left, away from the drag
//   hidden        the same, the drawings hidden (the presenter's toggle)
//   marks under   a third stroke across the drag's path, under the window
// Each round starts each program given anew (--program, then --compare),
// so two builds are measured in turn under the same load, and the figures
// say min / median / max over the rounds.
//
//   gnome_drag_bench [--seconds 10] [--rounds 3] [--program PATH]
//                    [--compare PATH] [--drag pointer|self]
//
// --drag self moves an X11 window by itself 60 times a second instead (for
// a desktop where the pointer cannot drag).
//
// What it showed: mutter blends a window's whole texture over every part of
// each frame it redraws that the window covers, and an X bounding shape
// only multiplies in a mask there (the pixels outside it are still
// painted). A full-screen overlay thus adds a blended pass over all the
// dragged window sweeps, wherever the marks are; what lowers it is a
// window no larger than its marks.
//
// Pin it to cores of its own (taskset -c 2-4 gnome_drag_bench ...): the
// desktop and the program it starts run on the same ones.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "RememberedPhone.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "support/ChildProcess.h"
#include "support/WaylandSession.h"

// Xlib last: its macros (None, Bool) clash with what comes before.
#include "ProgramWindows.h"

namespace {

using namespace vel;
using bench::cpuSeconds;
using bench::Steady;
using test::ChildProcess;
using test::WaylandSession;
namespace fs = std::filesystem;

struct Options {
    double seconds = 10;
    int rounds = 3;
    std::vector<std::string> programs{VELLORA_PROGRAM};
    bool pointer = true;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) return std::nullopt;
        ++i;
        if (arg == "--seconds") {
            options.seconds = std::atof(value);
        } else if (arg == "--rounds") {
            options.rounds = std::atoi(value);
        } else if (arg == "--program") {
            options.programs[0] = value;
        } else if (arg == "--compare") {
            options.programs.emplace_back(value);
        } else if (arg == "--drag" && (std::string(value) == "pointer" || std::string(value) == "self")) {
            options.pointer = std::string(value) == "pointer";
        } else {
            return std::nullopt;
        }
    }
    if (options.seconds <= 0 || options.rounds <= 0) return std::nullopt;
    return options;
}

// The process named `name` that carries the session's mark in its
// environment; 0 when there is none.
pid_t sessionProcess(const WaylandSession& session, const std::string& name) {
    const std::string mark = "VEL_WAYLAND_SESSION=" + session.folder().string();
    pid_t found = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::string comm;
        std::getline(std::ifstream(std::string("/proc/") + entry->d_name + "/comm"), comm);
        if (comm != name) continue;
        std::ifstream environ(std::string("/proc/") + entry->d_name + "/environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');) {
            if (variable == mark) found = static_cast<pid_t>(pid);
        }
    }
    ::closedir(proc);
    return found;
}

// The share of a core each process used over `seconds`.
std::vector<double> measure(const std::vector<pid_t>& pids, double seconds) {
    std::vector<double> before;
    for (const pid_t pid : pids) before.push_back(cpuSeconds(pid));
    const auto start = Steady::now();
    std::this_thread::sleep_until(start + bench::span(seconds));
    const double elapsed = bench::secondsSince(start);
    std::vector<double> shares;
    for (std::size_t i = 0; i < pids.size(); ++i) shares.push_back(100 * (cpuSeconds(pids[i]) - before[i]) / elapsed);
    return shares;
}

void sleepFor(double seconds) {
    std::this_thread::sleep_for(bench::span(seconds));
}

class Bench {
public:
    explicit Bench(const Options& options) : options_(options) {}

    int run() {
        if (auto why = session_.missing(WaylandSession::Desktop::gnome)) {
            std::fprintf(stderr, "no GNOME Shell desktop here: %s\n", why->c_str());
            return 1;
        }
        if (!session_.start(WaylandSession::Desktop::gnome)) {
            std::fprintf(stderr, "%s\n", session_.failure.c_str());
            return 1;
        }
        ::setenv("XAUTHORITY", session_.value("XAUTHORITY").c_str(), 1);
        shell_ = sessionProcess(session_, "gnome-shell");
        xwayland_ = sessionProcess(session_, "Xwayland");
        if (!shell_ || !xwayland_) {
            std::fprintf(stderr, "gnome-shell or Xwayland of the desktop not found\n");
            return 1;
        }
        tool_ = session_.folder() / "tools" / "gnome-drag.py";
        std::error_code error;
        fs::copy_file(VELLORA_SOURCE_DIR "/bench/gnome-drag.py", tool_, fs::copy_options::overwrite_existing, error);
        fs::permissions(tool_, fs::perms::owner_all | fs::perms::others_read | fs::perms::group_read, error);
        if (options_.pointer && !placeTheWindow()) return 1;
        std::printf("GNOME Shell %d, Xwayland %d; %d rounds of %.0f s a phase; drag by %s\n", shell_, xwayland_,
                    options_.rounds, options_.seconds,
                    options_.pointer ? "mutter's remote desktop pointer on a native window's title bar"
                                     : "an X11 window moving itself");
        std::fflush(stdout);
        for (int round = 0; round < options_.rounds; ++round) {
            for (std::size_t program = 0; program < options_.programs.size(); ++program) {
                if (!measureProgram(program, round)) return 1;
            }
        }
        report();
        return 0;
    }

private:
    // The native window to drag, and where its title bar is: the desktop
    // places it, and a click on it says where (its press lands at a known
    // point of the window).
    bool placeTheWindow() {
        if (!session_.startAsUser(window_, {"/usr/bin/python3", tool_.string(), "window", "drag target"},
                                  {"GDK_BACKEND=wayland"}) ||
            !window_.waitForOutput("ready\n", 30)) {
            std::fprintf(stderr, "the window to drag did not show: %s\n", window_.out().c_str());
            return false;
        }
        sleepFor(1);
        for (const auto& [x, y] : {std::pair{600, 200}, std::pair{960, 300}, std::pair{300, 200}}) {
            if (!session_.click(x, y)) continue;
            if (window_.waitForOutput("press ", 2)) {
                const std::string& out = window_.out();
                int wx = 0;
                int wy = 0;
                if (std::sscanf(out.c_str() + out.find("press "), "press %d %d", &wx, &wy) == 2) {
                    // The title bar's middle, in window coordinates that
                    // take in the frame's shadow.
                    grabX_ = x - wx + 340;
                    grabY_ = y - wy + 45;
                    windowMiddleY_ = y - wy + 230;
                    return true;
                }
            }
        }
        std::fprintf(stderr, "no click reached the window to drag: %s\n", window_.out().c_str());
        return false;
    }

    // Drags the window for the phase's time while measuring.
    std::optional<std::vector<double>> dragAndMeasure(pid_t program) {
        ChildProcess dragger;
        const std::string seconds = std::to_string(options_.seconds + 1.5);
        const std::vector<std::string> argv =
            options_.pointer
                ? std::vector<std::string>{"/usr/bin/python3",
                                           (session_.folder() / "tools" / "mutter-pointer.py").string(),
                                           "drag",
                                           std::to_string(grabX_),
                                           std::to_string(grabY_),
                                           "900",
                                           seconds}
                : std::vector<std::string>{"/usr/bin/python3", tool_.string(), "self", "300", "150", "900", seconds};
        if (!session_.startAsUser(dragger, argv, {options_.pointer ? "GDK_BACKEND=wayland" : "GDK_BACKEND=x11"}))
            return std::nullopt;
        if (options_.pointer) {
            sleepFor(0.8);
        } else if (!dragger.waitForOutput("ready\n", 30)) {
            std::fprintf(stderr, "the moving window did not show: %s\n", dragger.out().c_str());
            return std::nullopt;
        }
        std::vector<double> shares = measure({shell_, xwayland_, program}, options_.seconds);
        if (dragger.waitExit(30) != 0) {
            std::fprintf(stderr, "the drag failed: %s\n", dragger.out().c_str());
            return std::nullopt;
        }
        return shares;
    }

    bool measureProgram(std::size_t index, int round) {
        const auto ids = session_.userIds();
        const fs::path home = session_.folder() / ("program-" + std::to_string(round) + "-" + std::to_string(index));
        for (const char* dir : {"config/vellora", "data", "run"}) fs::create_directories(home / dir);
        fs::permissions(home / "run", fs::perms::owner_all);
        const std::string actionKey = crypto::hexLower(crypto::randomBytes(16));
        std::ofstream(home / "config" / "vellora" / "settings.json")
            << Json{{"closeNoteShown", true}, {"actionKey", actionKey}}.dump();
        const std::optional<bench::PhoneKeys> keys = bench::rememberPhone(home / "data", "drag-phone");
        if (!keys || !ids) {
            std::fprintf(stderr, "the phone could not be remembered\n");
            return false;
        }
        for (const auto& entry : fs::recursive_directory_iterator(home))
            [[maybe_unused]] const int changed = ::chown(entry.path().c_str(), ids->first, ids->second);
        [[maybe_unused]] const int changed = ::chown(home.c_str(), ids->first, ids->second);

        const std::uint16_t port = static_cast<std::uint16_t>(40000 + (::getpid() + round * 7 + index) % 20000);
        ChildProcess program;
        if (!session_.startAsUser(
                program, {options_.programs[index], "--port", std::to_string(port)},
                {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                 "XDG_DATA_HOME=" + (home / "data").string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                 "DISPLAY=" + session_.value("DISPLAY"),
                 "WAYLAND_DISPLAY=" + session_.value("XDG_RUNTIME_DIR") + "/" + session_.value("WAYLAND_DISPLAY")})) {
            std::fprintf(stderr, "%s could not be started\n", options_.programs[index].c_str());
            return false;
        }
        bench::RememberedPhone phone(*keys, port);
        const auto deadline = Steady::now() + std::chrono::seconds(120);
        bool joined = false;
        while (Steady::now() < deadline && !program.exited()) {
            if ((joined = phone.join())) break;
            sleepFor(0.3);
        }
        if (!joined) {
            std::fprintf(stderr, "the phone never joined: %s\n%s\n", phone.lastFailure().c_str(),
                         WaylandSession::tail(program).c_str());
            return false;
        }
        sleepFor(2);
        bench::closeMainWindow(session_.value("DISPLAY"));
        const auto toggle = [&] {
            const auto answer = bench::rawRequest(port, "GET", "/action/toggle-drawings?key=" + actionKey, "");
            return answer && answer->status == 200;
        };
        // Two strokes at the bottom left, away from where the window goes.
        const bool drawn = phone.stroke("pen", "aside-1", {{0.05, 0.85}, {0.12, 0.83}, {0.2, 0.86}, {0.27, 0.84}}) &&
                           phone.stroke("pen", "aside-2", {{0.06, 0.92}, {0.14, 0.9}, {0.22, 0.93}}, 8);
        if (!drawn) {
            std::fprintf(stderr, "the strokes were not taken: %s\n", phone.lastFailure().c_str());
            return false;
        }
        sleepFor(3);
        const pid_t pid = program.pid();
        const std::string name = "program " + std::to_string(index + 1);
        auto phase = [&](const std::string& what) {
            // Said first, so a profiler can be pointed at the phase.
            std::printf("round %d %s, %s: dragging\n", round + 1, name.c_str(), what.c_str());
            std::fflush(stdout);
            const auto shares = dragAndMeasure(pid);
            if (!shares) return false;
            samples_[name + ", " + what].push_back(*shares);
            std::printf("round %d %s, %-12s gnome-shell %5.1f %%  Xwayland %5.1f %%  program %5.1f %%\n", round + 1,
                        name.c_str(), what.c_str(), (*shares)[0], (*shares)[1], (*shares)[2]);
            std::fflush(stdout);
            sleepFor(1);
            return true;
        };
        if (!phase("marks aside")) return false;
        if (!toggle()) {
            std::fprintf(stderr, "the drawings could not be hidden\n");
            return false;
        }
        sleepFor(2);
        if (!phase("hidden")) return false;
        if (!toggle()) return false;
        const double y = static_cast<double>(options_.pointer ? windowMiddleY_ : 380) / WaylandSession::screenHeight;
        if (!phone.stroke("pen", "under", {{0.3, y}, {0.45, y + 0.01}, {0.6, y - 0.01}, {0.75, y}})) return false;
        sleepFor(3);
        if (!phase("marks under")) return false;
        program.signal(SIGTERM, 60);
        return true;
    }

    void report() const {
        std::printf("\nshare of a core, min / median / max over %d rounds\n", options_.rounds);
        for (const auto& [phase, rounds] : samples_) {
            std::printf("%-26s", phase.c_str());
            const char* names[] = {"gnome-shell", "Xwayland", "program"};
            for (std::size_t i = 0; i < 3; ++i) {
                std::vector<double> values;
                for (const auto& shares : rounds) values.push_back(shares[i]);
                std::sort(values.begin(), values.end());
                std::printf("  %s %5.1f / %5.1f / %5.1f", names[i], values.front(), values[values.size() / 2],
                            values.back());
            }
            std::printf("\n");
        }
    }

    Options options_;
    WaylandSession session_{VELLORA_SOURCE_DIR "/tests/support", VELLORA_BUILD_DIR "/tests"};
    ChildProcess window_;
    fs::path tool_;
    pid_t shell_ = 0;
    pid_t xwayland_ = 0;
    int grabX_ = 0;
    int grabY_ = 0;
    int windowMiddleY_ = 0;
    std::map<std::string, std::vector<std::vector<double>>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: gnome_drag_bench [--seconds S] [--rounds N] [--program PATH] [--compare PATH]\n"
                     "                        [--drag pointer|self]\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    return Bench(*options).run();
}

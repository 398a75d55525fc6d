// What the running program costs the machine while its overlay shows marks:
// the real Vellora on a private Xvfb (bare, under openbox, or with picom
// compositing), a phone it already remembers on the encrypted Wi-Fi channel
// over loopback, and the processor time of the program and of the X server
// read from /proc/PID/stat, as shares of one core over each phase.
//
// The phases, --seconds each, after the program settled:
//   still see-through  one highlighter stroke shows and nothing changes (the
//                      overlay keeps a picture of what lies beneath it)
//   still spotlight    the presenter's spotlight (its action link) dims the
//                      screen around the pointer, which does not move
//   still opaque       the same stroke drawn with the pen instead
//   drawing            the phone draws pen strokes without pause, --rate
//                      batches a second of --points points each, each stroke
//                      twelve batches long and undone as the next begins,
//                      over the pen line of the phase before
//
//   overlay_cost_bench [--seconds 20] [--rate 60] [--points 4] [--size 1920x1080]
//                      [--desktop bare|openbox|picom] [--main-window shown|closed]
//                      [--program PATH]
//
// The program's main window shows over the overlay's screen as it starts;
// --main-window closed closes it (as its close box does) before measuring,
// so the figures are the overlay's alone.
//
// Pin it to cores of its own (taskset -c 6,7 overlay_cost_bench ...): the
// program and the X server it starts run on the same ones.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchChild.h"
#include "Harness.h"
#include "RememberedPhone.h"
#include "base/Crypto.h"
#include "base/Json.h"

// Xlib last: its macros (None, Bool) clash with what comes before.
#include "ProgramWindows.h"

namespace {

using namespace vel;
using bench::Child;
using bench::closeMainWindow;
using bench::cpuSeconds;
using bench::secondsSince;
using bench::Steady;
namespace fs = std::filesystem;

struct Options {
    double seconds = 20;
    double rate = 60;
    int points = 4;
    int width = 1920;
    int height = 1080;
    std::string desktop = "bare";
    bool closeMainWindow = false;
    std::string program = VELLORA_PROGRAM;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        if (arg == "--seconds" && (v = value())) {
            options.seconds = std::atof(v->c_str());
        } else if (arg == "--rate" && (v = value())) {
            options.rate = std::atof(v->c_str());
        } else if (arg == "--points" && (v = value())) {
            options.points = std::atoi(v->c_str());
        } else if (arg == "--size" && (v = value())) {
            if (std::sscanf(v->c_str(), "%dx%d", &options.width, &options.height) != 2) return std::nullopt;
        } else if (arg == "--desktop" && (v = value()) && (*v == "bare" || *v == "openbox" || *v == "picom")) {
            options.desktop = *v;
        } else if (arg == "--main-window" && (v = value()) && (*v == "shown" || *v == "closed")) {
            options.closeMainWindow = *v == "closed";
        } else if (arg == "--program" && (v = value())) {
            options.program = *v;
        } else {
            return std::nullopt;
        }
    }
    if (options.seconds <= 0 || options.rate <= 0 || options.points <= 0) return std::nullopt;
    return options;
}

std::optional<fs::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A phone the program already remembers: it pairs and joins without anyone
// answering a request.
class Phone : public bench::RememberedPhone {
public:
    using RememberedPhone::RememberedPhone;

    // One stroke of `tool` across the middle of the screen, begun and ended.
    bool stroke(const std::string& tool, const std::string& id) {
        std::vector<std::pair<double, double>> points;
        for (int i = 0; i <= 40; ++i) points.emplace_back(0.2 + 0.015 * i, 0.5);
        return RememberedPhone::stroke(tool, id, points);
    }

    // The next batch of a pen that never lifts for long: strokes of twelve
    // batches, each undone as the next begins, so the canvas stays light.
    bool drawBatch(int points) {
        static constexpr int strokeBatches = 12;
        Json events = Json::array();
        const std::string id = "cost-s" + std::to_string(strokeNumber_);
        if (batchInStroke_ == 0) {
            if (strokeNumber_ > 0) events.push_back({{"id", nextID_++}, {"kind", "undo"}});
            std::uniform_real_distribution<double> unit(0, 1);
            x_ = 0.1 + 0.8 * unit(random_);
            y_ = 0.1 + 0.8 * unit(random_);
            events.push_back({{"id", nextID_++},
                              {"kind", "begin"},
                              {"stroke",
                               {{"id", id},
                                {"tool", "pen"},
                                {"color", "#3478F6"},
                                {"width", 4},
                                {"smooth", true},
                                {"smoothing", 4},
                                {"points", pointList(points)}}}});
        } else if (batchInStroke_ < strokeBatches - 1) {
            events.push_back({{"id", nextID_++}, {"kind", "points"}, {"strokeID", id}, {"points", pointList(points)}});
        } else {
            events.push_back({{"id", nextID_++}, {"kind", "end"}, {"strokeID", id}});
        }
        if (++batchInStroke_ == strokeBatches) {
            batchInStroke_ = 0;
            ++strokeNumber_;
        }
        return send(std::move(events));
    }

private:
    Json pointList(int count) {
        std::uniform_real_distribution<double> unit(0, 1);
        Json list = Json::array();
        for (int i = 0; i < count; ++i) {
            heading_ += 0.5 * (unit(random_) - 0.5);
            x_ = std::clamp(x_ + 0.003 * std::cos(heading_), 0.05, 0.95);
            y_ = std::clamp(y_ + 0.005 * std::sin(heading_), 0.05, 0.95);
            list.push_back({{"x", x_}, {"y", y_}, {"pressure", 0.4 + 0.6 * unit(random_)}});
        }
        return list;
    }

    int batchInStroke_ = 0;
    int strokeNumber_ = 0;
    double x_ = 0.5;
    double y_ = 0.5;
    double heading_ = 0;
    std::mt19937 random_{7};
};

struct Share {
    double program = 0;
    double server = 0;
};

// The share of a core each process used over `seconds`, while `during` runs
// (or nothing does) on this thread.
template <class During>
Share measure(pid_t program, pid_t server, double seconds, During during) {
    const double programBefore = cpuSeconds(program);
    const double serverBefore = cpuSeconds(server);
    const auto start = Steady::now();
    during(start + bench::span(seconds));
    std::this_thread::sleep_until(start + bench::span(seconds));
    const double elapsed = secondsSince(start);
    return {100 * (cpuSeconds(program) - programBefore) / elapsed, 100 * (cpuSeconds(server) - serverBefore) / elapsed};
}

void print(const char* phase, const Share& share, double seconds, const std::string& extra = {}) {
    std::printf("%-18s Vellora %5.1f %%  Xvfb %5.1f %%  together %5.1f %% of a core over %.0f s%s\n", phase,
                share.program, share.server, share.program + share.server, seconds, extra.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = parse(argc, argv);
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: overlay_cost_bench [--seconds S] [--rate N] [--points N] [--size WxH]\n"
                     "                          [--desktop bare|openbox|picom] [--program PATH]\n");
        return 2;
    }
    const Options& options = *parsed;
    const auto xvfb = findProgram("Xvfb");
    if (!xvfb || !fs::exists(options.program)) {
        std::fprintf(stderr, "needs Xvfb and the program (%s)\n", options.program.c_str());
        return 1;
    }

    // The X server on a display number of its own choosing.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return 1;
    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    auto server = Child::start(*xvfb,
                               {"-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "+extension", "RANDR",
                                "-nolisten", "tcp", "-noreset"},
                               {}, fds[1]);
    ::close(fds[1]);
    std::string number;
    for (char c = 0; ::read(fds[0], &c, 1) == 1 && c != '\n';) number.push_back(c);
    ::close(fds[0]);
    if (!server || number.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::string display = ":" + number;
    std::vector<std::string> desktopEnv;
    for (char** e = environ; *e; ++e) desktopEnv.emplace_back(*e);
    desktopEnv.push_back("DISPLAY=" + display);
    std::unique_ptr<Child> desktop;
    if (options.desktop != "bare") {
        const auto found = findProgram(options.desktop);
        if (!found) {
            std::fprintf(stderr, "%s is not installed\n", options.desktop.c_str());
            return 1;
        }
        desktop = options.desktop == "picom"
                      ? Child::start(*found, {"--backend", "xrender", "--config", "/dev/null", "--no-fading-openclose"},
                                     desktopEnv)
                      : Child::start(*found, {"--sm-disable"}, desktopEnv);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    // A home of its own, where the phone is remembered before the program
    // starts.
    char folder[] = "/tmp/vellora-cost-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const fs::path home = folder;
    for (const char* dir : {"config", "data", "run"}) fs::create_directories(home / dir);
    fs::permissions(home / "run", fs::perms::owner_all);
    fs::create_directories(home / "config" / "vellora");
    // The action links' key as an older settings file held it: the program
    // takes it over, so the spotlight can be turned on as a presenter's
    // shortcut tool does.
    const std::string actionKey = crypto::hexLower(crypto::randomBytes(16));
    std::ofstream(home / "config" / "vellora" / "settings.json")
        << Json{{"closeNoteShown", true}, {"actionKey", actionKey}}.dump();
    const std::optional<bench::PhoneKeys> keys = bench::rememberPhone(home / "data", "cost-phone");
    if (!keys) {
        std::fprintf(stderr, "the channel key could not be stored\n");
        return 1;
    }

    const std::uint16_t port = static_cast<std::uint16_t>(40000 + (::getpid() % 20000));
    const std::vector<std::string> programEnv = {
        "PATH=/usr/bin:/bin",
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_RUNTIME_DIR=" + (home / "run").string(),
        "DISPLAY=" + display,
        "QT_QPA_PLATFORM=xcb",
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (home / "no-system-bus").string(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-session-bus").string(),
    };
    auto program =
        Child::start(options.program, {"--port", std::to_string(port)}, programEnv, -1, home / "program.log");
    int exitCode = 1;
    [&] {
        Phone phone(*keys, port);
        const auto deadline = Steady::now() + std::chrono::seconds(60);
        bool joined = false;
        while (Steady::now() < deadline && program->running()) {
            if ((joined = phone.join())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (!joined) {
            std::fprintf(stderr, "the phone never joined: %s\n", phone.lastFailure().c_str());
            std::ifstream log(home / "program.log");
            std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
            return;
        }
        std::printf("desktop %s, main window %s, screen %dx%d, %.0f s a phase, program pid %d, Xvfb pid %d\n",
                    options.desktop.c_str(), options.closeMainWindow ? "closed" : "shown", options.width,
                    options.height, options.seconds, program->pid(), server->pid());
        const auto settle = [] { std::this_thread::sleep_for(std::chrono::seconds(3)); };
        if (options.closeMainWindow && !closeMainWindow(display)) {
            std::fprintf(stderr, "no main window to close\n");
            return;
        }
        const auto nothing = [](Steady::time_point) {};

        settle();
        print("nothing drawn", measure(program->pid(), server->pid(), options.seconds, nothing), options.seconds);
        if (!phone.stroke("highlighter", "cost-highlight")) return;
        settle();
        print("still see-through", measure(program->pid(), server->pid(), options.seconds, nothing), options.seconds);
        const auto toggleSpotlight = [&] {
            const auto answer = bench::rawRequest(port, "GET", "/action/spotlight?key=" + actionKey, "");
            if (answer && answer->status == 200) return true;
            std::fprintf(stderr, "the spotlight's action link failed: %s\n",
                         answer ? answer->body.substr(0, 200).c_str() : "no reply");
            return false;
        };
        if (!phone.undo()) return;
        // Without the spotlight the other phases still say what they cost.
        if (toggleSpotlight()) {
            settle();
            print("still spotlight", measure(program->pid(), server->pid(), options.seconds, nothing), options.seconds);
            if (!toggleSpotlight()) return;
        }
        if (!phone.stroke("pen", "cost-pen")) return;
        settle();
        print("still opaque", measure(program->pid(), server->pid(), options.seconds, nothing), options.seconds);
        // The pen line stays while the phone draws, as a drawing in progress
        // has strokes.
        settle();
        long batches = 0;
        long failed = 0;
        const Share drawing = measure(program->pid(), server->pid(), options.seconds, [&](Steady::time_point end) {
            bench::Pacer pacer(options.rate, Steady::now());
            while (Steady::now() < end) {
                pacer.wait();
                if (phone.drawBatch(options.points)) {
                    ++batches;
                } else {
                    ++failed;
                }
                pacer.step();
            }
        });
        print("drawing", drawing, options.seconds,
              "  (" + std::to_string(batches) + " batches answered, " + std::to_string(failed) + " not)");
        exitCode = failed == 0 ? 0 : 1;
    }();
    program.reset();
    desktop.reset();
    server.reset();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return exitCode;
}

#pragma once

// A headless Wayland desktop with XWayland for one test: sway (wlroots),
// GNOME Shell (mutter) or KWin (KDE Plasma's compositor), started by wayland-session.sh as a user of its own,
// with the test's ways in: the environment a program needs to show its
// windows there (natively or through XWayland), pointer clicks the desktop
// itself delivers, and windows that log the clicks and keys they get. The
// whole desktop is ended when the object goes: its process group, then any
// process that left the group but still carries the session's mark.

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace vel::test {

class WaylandSession {
public:
    enum class Desktop { sway, gnome, kde };
    // The one monitor's size, on either desktop.
    static constexpr int screenWidth = 1920;
    static constexpr int screenHeight = 1080;

    // `supportFolder` holds wayland-session.sh and the Python helpers,
    // `toolsFolder` the built wl-virtual-pointer.
    WaylandSession(std::filesystem::path supportFolder, std::filesystem::path toolsFolder)
        : support_(std::move(supportFolder)), tools_(std::move(toolsFolder)) {}
    ~WaylandSession() { stop(); }
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Why this desktop cannot run here, or nullopt.
    std::optional<std::string> missing(Desktop desktop) const {
        std::vector<std::string> programs{"setsid", "bash", "python3"};
        if (desktop == Desktop::sway) {
            for (const char* name : {"sway", "swaymsg", "Xwayland", "xhost", "grim"}) programs.push_back(name);
        } else if (desktop == Desktop::kde) {
            for (const char* name : {"kwin_wayland", "dbus-run-session", "Xwayland", "xhost"}) programs.push_back(name);
        } else {
            for (const char* name : {"gnome-shell", "dbus-run-session", "dbus-daemon", "gdbus", "Xwayland"})
                programs.push_back(name);
        }
        if (::geteuid() == 0) programs.push_back("setpriv");
        if (desktop != Desktop::gnome && ::access((tools_ / "wl-virtual-pointer").c_str(), X_OK) != 0)
            return "wl-virtual-pointer was not built (libwayland-dev is not installed)";
        for (const std::string& program : programs) {
            if (findProgram(program).empty()) return program + " is not installed (scripts/install-deps.sh)";
        }
        if (!std::filesystem::exists("/usr/lib/python3/dist-packages/gi"))
            return std::string("python3-gi is not installed (scripts/install-deps.sh)");
        if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/girepository-1.0/Gtk-3.0.typelib") &&
            !std::filesystem::exists("/usr/lib/aarch64-linux-gnu/girepository-1.0/Gtk-3.0.typelib"))
            return std::string("gir1.2-gtk-3.0 is not installed (scripts/install-deps.sh)");
        return std::nullopt;
    }

    // Side by side, each screenWidth × screenHeight (sway and GNOME); set
    // before start.
    int monitors = 1;

    // Starts the desktop and waits until it takes clients; false with
    // `failure` said otherwise.
    bool start(Desktop desktop, double limitSeconds = 90) {
        desktop_ = desktop;
        // The desktop's user may not reach the source or build tree (a
        // checkout in root's home): its programs come from the session's
        // own folder.
        namespace fs = std::filesystem;
        std::error_code error;
        fs::create_directories(folder() / "tools", error);
        for (const fs::path& file :
             {support_ / "click-logger.py", support_ / "mutter-pointer.py", support_ / "mutter-screencast.py",
              support_ / "kwin-screenshot.py", support_ / "atspi-act.py", tools_ / "wl-virtual-pointer",
              tools_ / "gnome-custom-shortcuts"}) {
            if (fs::exists(file))
                fs::copy_file(file, folder() / "tools" / file.filename(), fs::copy_options::overwrite_existing, error);
        }
        fs::permissions(folder() / "tools",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        error);
        for (const auto& entry : fs::directory_iterator(folder() / "tools", error))
            fs::permissions(entry.path(),
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                            error);
        // A display number whose server belongs to another user (an X server
        // of the tests beside this one) can look free to the desktop, whose
        // XWayland then fails to bind it: another start picks another number.
        for (int attempt = 1;; ++attempt) {
            if (launch(desktop, limitSeconds)) return true;
            if (attempt == 3 || failure.find("Address already in use") == std::string::npos) return false;
            // Sockets the failed desktop left would pass for the next one's.
            std::error_code error;
            std::filesystem::remove_all(folder() / "runtime", error);
        }
    }

private:
    bool launch(Desktop desktop, double limitSeconds) {
        const std::filesystem::path envFile = folder() / "session.env";
        ChildProcess::Options options;
        options.output = ChildProcess::Stream::discarded;
        options.errorFile = folder() / "session-script.log";
        options.input = "";
        if (!process_.start({"setsid", "bash", (support_ / "wayland-session.sh").string(), nameOf(desktop),
                             folder().string(), std::to_string(monitors)},
                            options)) {
            failure = "wayland-session.sh could not be started";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (!std::filesystem::exists(envFile)) {
            if (process_.exited() || std::chrono::steady_clock::now() > deadline) {
                failure = std::string("the desktop ") +
                          (process_.exited() ? "failed to start"
                                             : "did not start within " + std::to_string(int(limitSeconds)) + " s") +
                          ": " + logs();
                stop();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::ifstream in(envFile);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) environment_.push_back(line);
        }
        return true;
    }

public:
    // The desktop's value of NAME (DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
    // XAUTHORITY on GNOME, SWAYSOCK on sway, DBUS_SESSION_BUS_ADDRESS,
    // XDG_CURRENT_DESKTOP), or "".
    std::string value(const std::string& name) const {
        for (const std::string& entry : environment_) {
            if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
        }
        return {};
    }

    // What a program of the test (running as root, with a runtime folder of
    // its own) needs to show windows on this desktop: the X display, the
    // Wayland socket by its full path, and what says which desktop it is.
    std::vector<std::string> clientEnvironment() const {
        std::vector<std::string> env{"DISPLAY=" + value("DISPLAY"),
                                     "WAYLAND_DISPLAY=" + value("XDG_RUNTIME_DIR") + "/" + value("WAYLAND_DISPLAY"),
                                     "XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=" + value("XDG_CURRENT_DESKTOP")};
        if (desktop_ == Desktop::sway) env.push_back("SWAYSOCK=" + value("SWAYSOCK"));
        if (!value("XAUTHORITY").empty()) env.push_back("XAUTHORITY=" + value("XAUTHORITY"));
        return env;
    }

    // Starts argv as the desktop's own user, in its environment plus
    // `extra`, with output captured.
    bool startAsUser(ChildProcess& child, const std::vector<std::string>& argv,
                     const std::vector<std::string>& extra = {}) {
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + (folder() / "home").string(), "LANG=C.UTF-8",
                                     "NO_AT_BRIDGE=1", "VEL_WAYLAND_SESSION=" + folder().string()};
        env.insert(env.end(), environment_.begin(), environment_.end());
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<std::string> all = asUser();
        all.insert(all.end(), argv.begin(), argv.end());
        ChildProcess::Options options;
        options.environment = env;
        options.base = ChildProcess::Environment::empty;
        options.input = "";
        options.errors = ChildProcess::Stream::intoOutput;
        return child.start(all, options);
    }

    // A window that logs what reaches it (see click-logger.py): native
    // Wayland, or X11 through XWayland; covering the screen when asked.
    enum class Toolkit { wayland, x11 };
    bool startClickLogger(ChildProcess& child, Toolkit toolkit, bool fullscreen, const std::string& title) {
        std::vector<std::string> argv{"/usr/bin/python3", (folder() / "tools" / "click-logger.py").string(),
                                      "--title=" + title};
        if (fullscreen) argv.push_back("--fullscreen");
        if (!startAsUser(child, argv, {toolkit == Toolkit::wayland ? "GDK_BACKEND=wayland" : "GDK_BACKEND=x11"}))
            return false;
        if (child.waitForOutput("ready\n", 30)) return true;
        failure = "the " + title + " click logger did not say it was ready within 30 s";
        return false;
    }

    // A left click at (x, y) on the screen, delivered by the desktop as a
    // mouse's: a virtual pointer on sway, KWin's fake input on KDE, mutter's
    // remote desktop on GNOME.
    // False with `failure` said when the desktop did not take it.
    bool click(int x, int y) {
        if (desktop_ == Desktop::gnome) return remoteDesktop({"click", std::to_string(x), std::to_string(y)});
        return virtualPointer({"click", std::to_string(x), std::to_string(y)});
    }

    // On sway and KDE: wl-virtual-pointer does what `gestures` say.
    bool virtualPointer(const std::vector<std::string>& gestures) {
        ChildProcess tool;
        std::vector<std::string> argv{(folder() / "tools" / "wl-virtual-pointer").string(), std::to_string(screenWidth),
                                      std::to_string(screenHeight)};
        argv.insert(argv.end(), gestures.begin(), gestures.end());
        if (!startAsUser(tool, argv)) return false;
        // A client of the test's own must take up the new pointer while the
        // tool runs, or it never hears of the gestures.
        if (whileWaiting) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!tool.exited() && std::chrono::steady_clock::now() < deadline) whileWaiting();
        }
        const std::optional<int> status = tool.waitExit(30);
        if (status == 0 && tool.out().find("done") != std::string::npos) return true;
        failure = status ? "the virtual pointer failed: " + tool.out()
                         : "the virtual pointer did not finish within 30 s: " + tool.out();
        return false;
    }

    // On KDE: the keys (Linux input key codes, as in
    // linux/input-event-codes.h) pressed in order and let go in reverse, as
    // KWin's fake input keyboard types them.
    bool chord(const std::vector<int>& keys) {
        std::string list;
        for (const int key : keys) list += (list.empty() ? "" : ",") + std::to_string(key);
        return virtualPointer({"chord", list});
    }

    // On sway and KDE: a left-button drag from (x, y) to (toX, toY) in a few
    // steps.
    bool drag(int x, int y, int toX, int toY) {
        return virtualPointer({"drag", std::to_string(x), std::to_string(y), std::to_string(toX), std::to_string(toY)});
    }

    // What the screen shows, as sway's grim or KWin's own screenshots read
    // it: 8-bit RGB rows.
    struct Screenshot {
        int width = 0;
        int height = 0;
        std::vector<unsigned char> rgb;
        // 0xRRGGBB at (x, y); 0 outside.
        unsigned long at(int x, int y) const {
            if (x < 0 || y < 0 || x >= width || y >= height) return 0;
            const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3;
            return (static_cast<unsigned long>(rgb[i]) << 16) | (static_cast<unsigned long>(rgb[i + 1]) << 8) |
                   rgb[i + 2];
        }
    };
    // False with `failure` said where the screen could not be read.
    bool screenshot(Screenshot& shot) {
        const std::filesystem::path file = folder() / "home" / "screen.ppm";
        std::error_code error;
        std::filesystem::remove(file, error);
        ChildProcess tool;
        const std::vector<std::string> argv =
            desktop_ == Desktop::kde
                ? std::vector<std::string>{(folder() / "kwin" / "screenshot-python").string(),
                                           (folder() / "tools" / "kwin-screenshot.py").string(), file.string()}
                : std::vector<std::string>{"grim", "-t", "ppm", file.string()};
        if (!startAsUser(tool, argv)) return false;
        const std::optional<int> status = tool.waitExit(30);
        if (status != 0) {
            failure = status ? "the screenshot failed: " + tool.out()
                             : "the screenshot did not finish within 30 s: " + tool.out();
            return false;
        }
        std::ifstream in(file, std::ios::binary);
        std::string magic;
        int depth = 0;
        in >> magic >> shot.width >> shot.height >> depth;
        in.get();
        if (!in || magic != "P6" || depth != 255 || shot.width <= 0 || shot.height <= 0) {
            failure = "the screenshot is no picture we can read";
            return false;
        }
        shot.rgb.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3);
        in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
        if (in.gcount() != static_cast<std::streamsize>(shot.rgb.size())) {
            failure = "the screenshot ends early";
            return false;
        }
        return true;
    }

    // On KDE: a custom shortcut for a command, as System Settings adds one:
    // a desktop file NAME.desktop whose Exec is `command` (in the folder
    // KWin's global shortcuts look in first, away from the applications KWin
    // reads its screenshot rights from), and
    // `keys` ("Ctrl+Alt+Meta+D": Ctrl, Alt, Meta, Shift and one letter or
    // digit) for its launch action in KWin's global shortcuts, which then run
    // the command whatever window has the keyboard. False with `failure`
    // said when KWin did not take the keys.
    bool bindCommandInKde(const std::string& name, const std::string& command, const std::string& keys) {
        long code = 0;
        std::stringstream parts(keys);
        for (std::string part; std::getline(parts, part, '+');) {
            if (part == "Ctrl")
                code |= 0x04000000;  // Qt::ControlModifier
            else if (part == "Alt")
                code |= 0x08000000;
            else if (part == "Meta")
                code |= 0x10000000;
            else if (part == "Shift")
                code |= 0x02000000;
            else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0])))
                code |= std::toupper(static_cast<unsigned char>(part[0]));  // Qt::Key_A... are ASCII
            else {
                failure = "no such key in a shortcut: " + part;
                return false;
            }
        }
        const std::filesystem::path applications = folder() / "home" / ".local" / "share" / "kglobalaccel";
        std::error_code error;
        std::filesystem::create_directories(applications, error);
        const std::filesystem::path file = applications / (name + ".desktop");
        {
            std::ofstream out(file);
            out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << command
                << "\nNoDisplay=true\nStartupNotify=false\n";
        }
        if (const auto ids = userIds()) {
            for (const std::filesystem::path& made :
                 {folder() / "home" / ".local", folder() / "home" / ".local" / "share", applications, file})
                [[maybe_unused]] const int status = ::chown(made.c_str(), ids->first, ids->second);
        }
        const std::string action = "['" + name + ".desktop', '_launch', '" + name + "', '" + name + "']";
        const std::vector<std::string> call{
            "gdbus",         "call",          "--session", "--timeout", "20", "--dest", "org.kde.kglobalaccel",
            "--object-path", "/kglobalaccel", "--method"};
        auto withCall = [&](std::vector<std::string> rest) {
            std::vector<std::string> argv = call;
            argv.insert(argv.end(), rest.begin(), rest.end());
            return argv;
        };
        const Finished registered = runAsUser(withCall({"org.kde.KGlobalAccel.doRegister", action}), {}, 30);
        if (registered.status != 0) {
            failure = "KWin's global shortcuts took no new action: " + registered.out + registered.err;
            return false;
        }
        // 2: the keys given, not those a saved configuration holds.
        const Finished set = runAsUser(
            withCall({"org.kde.KGlobalAccel.setShortcut", action, "[" + std::to_string(code) + "]", "2"}), {}, 30);
        if (set.status != 0 || set.out.find(std::to_string(code)) == std::string::npos) {
            failure = "KWin did not take " + keys + ": " + set.out + set.err;
            return false;
        }
        return true;
    }

    // On GNOME: mutter's remote desktop does what `commands` say (see
    // mutter-pointer.py); false with `failure` said otherwise.
    bool remoteDesktop(const std::vector<std::string>& commands) {
        ChildProcess tool;
        std::vector<std::string> argv{"/usr/bin/python3", (folder() / "tools" / "mutter-pointer.py").string()};
        argv.insert(argv.end(), commands.begin(), commands.end());
        if (!startAsUser(tool, argv)) return false;
        const std::optional<int> status = tool.waitExit(30);
        if (status == 0 && tool.out().find("done") != std::string::npos) return true;
        failure = status ? "mutter's remote desktop failed: " + tool.out()
                         : "mutter's remote desktop did not finish within 30 s: " + tool.out();
        return false;
    }

    // On GNOME: gnome-settings-daemon's media-keys daemon, which grabs the
    // desktop's own keyboard shortcuts from the shell and runs the commands
    // of its custom ones. Its verbose log says when a grab is done (see
    // grabsDone). False with `failure` said when it took no keys.
    static constexpr const char* mediaKeysProgram = "/usr/libexec/gsd-media-keys";
    bool startMediaKeys(ChildProcess& daemon) {
        if (!startAsUser(daemon, {mediaKeysProgram, "--verbose"})) {
            failure = "gsd-media-keys could not be started";
            return false;
        }
        if (daemon.waitForOutput("Grab call completed", 60)) return true;
        failure = "gsd-media-keys grabbed no keys within 60 s: " + tail(daemon);
        return false;
    }

    // The last lines a child wrote, for a failure message.
    static std::string tail(ChildProcess& child, std::size_t bytes = 3000) {
        child.drain(0);
        const std::string& all = child.out();
        return all.size() > bytes ? "..." + all.substr(all.size() - bytes) : all;
    }

    // How many grabs the media-keys daemon has finished so far.
    static int grabsDone(ChildProcess& daemon) {
        daemon.drain(0);
        int count = 0;
        const std::string& log = daemon.out();
        for (std::size_t at = log.find("Grab call completed"); at != std::string::npos;
             at = log.find("Grab call completed", at + 1))
            ++count;
        return count;
    }

    // Runs argv as the desktop's own user, in its environment plus `extra`,
    // to its end; its status (-1 when it did not end in time) and output.
    Finished runAsUser(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {},
                       double limitSeconds = 60) {
        ChildProcess tool;
        if (!startAsUser(tool, argv, extra)) return {-1, "", "could not be started"};
        const std::optional<int> status = tool.waitExit(limitSeconds);
        if (!status)
            return {
                -1, tool.out(),
                tool.err() + "\n" + argv.front() + " did not end within " + std::to_string(int(limitSeconds)) + " s"};
        return {*status, tool.out(), tool.err()};
    }

    // The desktop user's numeric ids, for files made for it.
    std::optional<std::pair<uid_t, gid_t>> userIds() const {
        if (::geteuid() != 0) return std::make_pair(::geteuid(), ::getegid());
        const passwd* entry = ::getpwnam(value("VEL_SESSION_USER").c_str());
        if (!entry) return std::nullopt;
        return std::make_pair(entry->pw_uid, entry->pw_gid);
    }

    // The prefix that runs a program as the desktop's own user: empty when
    // the test is that user already.
    std::vector<std::string> asUser() const {
        if (::geteuid() != 0) return {};
        const std::string user = value("VEL_SESSION_USER");
        return {"setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups", "--"};
    }

    // swaymsg with these arguments against this desktop.
    Finished swaymsg(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"swaymsg", "-s", value("SWAYSOCK")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcess::Options options;
        options.input = "";
        return runToEnd(argv, options, 20);
    }

    // The tail of the desktop's logs, for a failure message.
    std::string logs() const {
        std::string text;
        for (const char* name : {"session-script.log", "sway.log", "gnome-shell.log", "kwin.log"}) {
            std::ifstream in(folder() / name);
            if (!in) continue;
            std::stringstream all;
            all << in.rdbuf();
            std::string body = all.str();
            if (body.size() > 3000) body = "..." + body.substr(body.size() - 3000);
            text += std::string("\n--- ") + name + "\n" + body;
        }
        return text;
    }

    // Ends the desktop and everything it started; safe to call again.
    void stop() {
        if (process_.pid() > 0 && !process_.exited()) {
            ::kill(-process_.pid(), SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!process_.exited() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::kill(-process_.pid(), SIGKILL);
            process_.stop();
        }
        if (process_.pid() > 0) ::kill(-process_.pid(), SIGKILL);
        killMarked();
        environment_.clear();
    }

    const std::filesystem::path& folder() const { return dir_.path(); }
    std::string failure;
    // Called again and again while the virtual pointer works, where the test
    // process itself has a Wayland client to keep answering.
    std::function<void()> whileWaiting;

private:
    // Every process whose environment carries this session's mark, by its id.
    void killMarked() {
        const std::string mark = "VEL_WAYLAND_SESSION=" + folder().string();
        for (int round = 0; round < 3; ++round) {
            bool found = false;
            DIR* proc = ::opendir("/proc");
            if (!proc) return;
            while (dirent* entry = ::readdir(proc)) {
                char* end = nullptr;
                const long pid = std::strtol(entry->d_name, &end, 10);
                if (pid <= 0 || *end != '\0' || pid == ::getpid()) continue;
                std::ifstream environ(std::string("/proc/") + entry->d_name + "/environ", std::ios::binary);
                std::string variable;
                while (std::getline(environ, variable, '\0')) {
                    if (variable == mark) {
                        ::kill(static_cast<pid_t>(pid), SIGKILL);
                        found = true;
                        break;
                    }
                }
            }
            ::closedir(proc);
            if (!found) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    static const char* nameOf(Desktop desktop) {
        switch (desktop) {
            case Desktop::sway:
                return "sway";
            case Desktop::gnome:
                return "gnome";
            case Desktop::kde:
                return "kde";
        }
        return "";
    }

    std::filesystem::path support_;
    std::filesystem::path tools_;
    TempDir dir_;
    Desktop desktop_ = Desktop::sway;
    ChildProcess process_;
    std::vector<std::string> environment_;
};

}  // namespace vel::test

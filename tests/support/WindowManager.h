#pragma once

// A real window manager on a test's X server: openbox, or xfwm4 with its
// settings daemon on a private session bus of its own. Both frame the
// windows they manage, stack them in layers and hide them on other
// workspaces, which is what the overlay's windows must survive. Child
// processes are ended when the object goes.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel::testing {

enum class Manager { none, openbox, xfwm4 };

inline const char* managerName(Manager manager) {
    switch (manager) {
        case Manager::none:
            return "none";
        case Manager::openbox:
            return "openbox";
        case Manager::xfwm4:
            return "xfwm4";
    }
    return "?";
}

class WindowManager {
public:
    // xfwm4 reads its settings through xfconfd, which the private bus starts
    // on demand from this description.
    static constexpr const char* xfconfService = "/usr/share/dbus-1/services/org.xfce.Xfconf.service";

    // Why this manager cannot run here, or nullopt when it can.
    static std::optional<std::string> missing(Manager manager) {
        switch (manager) {
            case Manager::none:
                return std::nullopt;
            case Manager::openbox:
                if (!findProgram("openbox")) return "openbox is not installed";
                return std::nullopt;
            case Manager::xfwm4:
                if (!findProgram("xfwm4")) return "xfwm4 is not installed";
                if (!findProgram("dbus-daemon")) return "dbus-daemon is not installed";
                if (!std::filesystem::exists(xfconfService)) return "xfconf is not installed";
                return std::nullopt;
        }
        return std::nullopt;
    }

    WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager() { stop(); }

    // Starts the manager and waits until it has taken over the screen (owns
    // WM_S0). `ownCompositor` lets xfwm4 composite itself; otherwise its
    // compositor stays off, as beside picom. Nothing happens for `none`.
    bool start(XServer& server, Manager manager, bool ownCompositor = false) {
        server_ = &server;
        manager_ = manager;
        ownCompositor_ = ownCompositor && manager == Manager::xfwm4;
        if (manager == Manager::none) return true;
        std::vector<std::string> environment = isolatedEnvironment(server.name, home_.path());
        environment.push_back("XDG_CACHE_HOME=" + (home_.path() / "cache").string());
        // No accessibility bus and no session manager to look for.
        environment.push_back("NO_AT_BRIDGE=1");
        environment.push_back("SESSION_MANAGER=");
        bool started = false;
        if (manager == Manager::openbox) {
            started = process_.start({*findProgram("openbox"), "--sm-disable"}, environment);
        } else {
            const std::string address = startBus();
            if (address.empty()) return fail("the private session bus did not start");
            std::erase_if(environment,
                          [](const std::string& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
            environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
            started = process_.start({*findProgram("xfwm4"), ownCompositor_ ? "--compositor=on" : "--compositor=off",
                                      "--vblank=off", "--sm-client-disable"},
                                     environment);
        }
        if (!started) return fail(std::string(managerName(manager)) + " did not start");
        if (!waitForSelection("WM_S0", true)) return fail(std::string(managerName(manager)) + " never took WM_S0");
        if (ownCompositor_ && !waitForSelection("_NET_WM_CM_S0", true))
            return fail("xfwm4 never took the compositing selection");
        if (!waitUntilManaging()) return fail(std::string(managerName(manager)) + " never showed a window");
        return true;
    }

    // Ends the manager and waits until it let go of the screen.
    bool stop() {
        if (!process_.running()) return true;
        process_.stop();
        bus_.stop();
        const bool released =
            waitForSelection("WM_S0", false) && (!ownCompositor_ || waitForSelection("_NET_WM_CM_S0", false));
        return released || fail(std::string(managerName(manager_)) + " did not let go of the screen");
    }

    Manager manager() const { return manager_; }
    std::string failure;

private:
    bool fail(const std::string& why) {
        failure = why;
        return false;
    }

    // A session bus that starts only xfconfd on demand; its address.
    std::string startBus() {
        const std::filesystem::path services = home_.path() / "services";
        std::filesystem::create_directories(services);
        test::writeFile(services / "org.xfce.Xfconf.service", test::readFile(xfconfService));
        test::writeFile(
            home_.path() / "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
                home_.path().string() + "</listen><auth>EXTERNAL</auth><servicedir>" + services.string() +
                "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        int fds[2];
        if (::pipe(fds) != 0) return {};
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const bool spawned =
            bus_.start({*findProgram("dbus-daemon"), "--config-file=" + (home_.path() / "bus.conf").string(),
                        "--nofork", "--print-address=" + std::to_string(fds[1])});
        ::close(fds[1]);
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (spawned && line.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[256];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (line.find('\n') == std::string::npos) return {};
        return line.substr(0, line.find('\n'));
    }

    // A manager owns WM_S0 before it has finished starting: a window mapped
    // meanwhile may be mapped past it, lose its map request, or be taken
    // over and dropped again. A probe window is mapped until the manager
    // frames and shows it, which it does only once it runs; a map that went
    // astray is asked again. Only one round's wait is short; the whole is
    // bounded generously.
    bool waitUntilManaging() {
        Display* display = server_->display;
        XSetWindowAttributes attributes{};
        attributes.event_mask = StructureNotifyMask;
        const Window probe = XCreateWindow(display, server_->root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                           CopyFromParent, CWEventMask, &attributes);
        const auto framed = [&] { return server_->viewable(probe) && server_->topLevelOf(probe) != probe; };
        bool shown = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!shown && std::chrono::steady_clock::now() < deadline) {
            XMapWindow(display, probe);
            XSync(display, False);
            shown = server_->waitFor(framed, {}, {}, 1);
            if (!shown) {
                XUnmapWindow(display, probe);
                XSync(display, False);
            }
        }
        XDestroyWindow(display, probe);
        XSync(display, False);
        return shown;
    }

    // Waits on the server's selection events until the selection is (or is
    // no longer) owned.
    bool waitForSelection(const char* name, bool owned) {
        Display* display = server_->display;
        const Atom selection = XInternAtom(display, name, False);
        XFixesSelectSelectionInput(display, server_->root, selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        XSync(display, False);
        return server_->waitFor([&] { return (XGetSelectionOwner(display, selection) != None) == owned; }, {}, {}, 30);
    }

    XServer* server_ = nullptr;
    Manager manager_ = Manager::none;
    bool ownCompositor_ = false;
    test::TempDir home_;
    ChildProcess bus_;
    ChildProcess process_;
};

}  // namespace vel::testing

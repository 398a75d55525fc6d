#pragma once

// A D-Bus bus of the test's own (a session bus, or a system bus for services
// that live there), and optionally a GNOME Keyring Secret Service on it,
// unlocked with a test password. Real daemons, started as child processes in
// a temporary folder and stopped by their process ids.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace vel::test {

// The full path of a program on PATH, or empty.
inline std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

class PrivateBus {
public:
    enum class Type { session, system };

    // `activatable` lists the service descriptions the bus may start on
    // demand; with none, a test sees exactly the services it started.
    explicit PrivateBus(Type type = Type::session, const std::vector<std::filesystem::path>& activatable = {}) {
        std::filesystem::create_directories(dir_.path() / "home" / "data");
        std::filesystem::create_directories(dir_.path() / "run");
        ::chmod((dir_.path() / "run").c_str(), 0700);
        std::string serviceDir;
        if (!activatable.empty()) {
            const std::filesystem::path services = dir_.path() / "services";
            std::filesystem::create_directories(services);
            for (const auto& service : activatable) writeFile(services / service.filename(), readFile(service));
            serviceDir = "<servicedir>" + services.string() + "</servicedir>";
        }
        const std::string head =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n";
        if (type == Type::session) {
            writeFile(dir_.path() / "bus.conf",
                      head + "<busconfig><type>session</type><listen>unix:dir=" + dir_.path().string() +
                          "</listen><auth>EXTERNAL</auth>" + serviceDir +
                          "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        } else {
            // Anyone may own any name and call anyone: the services under test
            // and their clients all run as this user.
            writeFile(dir_.path() / "bus.conf", head + "<busconfig><type>system</type><listen>unix:path=" +
                                                    (dir_.path() / "system_bus_socket").string() +
                                                    "</listen><auth>EXTERNAL</auth>" + serviceDir +
                                                    "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                                                    "<allow send_type=\"method_call\"/><allow send_destination=\"*\"/>"
                                                    "<allow receive_sender=\"*\"/></policy></busconfig>\n");
        }
    }
    ~PrivateBus() { stopKeyring(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    static bool available() { return !findProgram("dbus-daemon").empty(); }
    static bool keyringAvailable() {
        return available() && !findProgram("gnome-keyring-daemon").empty() && !findProgram("gdbus").empty();
    }

    // Starts the bus; its address, or empty on failure.
    std::string start() {
        Options options = daemonOptions();
        options.output = ChildProcess::Stream::captured;
        if (!bus_.start({findProgram("dbus-daemon"), "--config-file=" + (dir_.path() / "bus.conf").string(), "--nofork",
                         "--print-address=1"},
                        options) ||
            !bus_.waitForLines(1, 20)) {
            return {};
        }
        address_ = bus_.out().substr(0, bus_.out().find('\n'));
        return address_;
    }

    enum class Keyring { unlocked, withoutLoginKeyring };

    // Starts GNOME Keyring's Secret Service on the bus, by default creating and
    // unlocking a login keyring with a test password (without one, every write
    // would need a prompt), and waits until it owns its name.
    bool startKeyring(Keyring keyring = Keyring::unlocked) {
        std::vector<std::string> args = {findProgram("gnome-keyring-daemon"), "--foreground", "--components=secrets"};
        if (keyring == Keyring::unlocked) args.insert(args.begin() + 2, "--unlock");
        Options options = daemonOptions();
        options.input = keyring == Keyring::unlocked ? "vellora-test-password" : "";
        if (!keyring_.start(args, options)) return false;
        // gdbus gives up by itself after its own timeout.
        return runToEnd({findProgram("gdbus"), "wait", "--session", "--timeout", "20", "org.freedesktop.secrets"},
                        daemonOptions(), 60)
                   .status == 0;
    }

    void stopKeyring() { keyring_.stop(); }

    const std::string& address() const { return address_; }
    std::filesystem::path dataHome() const { return dir_.path() / "home" / "data"; }
    std::filesystem::path runtimeDir() const { return dir_.path() / "run"; }

private:
    std::vector<std::string> environment() const {
        std::vector<std::string> env = {
            "HOME=" + (dir_.path() / "home").string(),
            "XDG_DATA_HOME=" + dataHome().string(),
            "XDG_RUNTIME_DIR=" + runtimeDir().string(),
            "PATH=/usr/bin:/bin",
        };
        if (!address_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
        return env;
    }

    using Options = ChildProcess::Options;

    // Daemons get our environment alone, nothing on standard input, and
    // their output goes nowhere; they are asked to end with SIGTERM.
    Options daemonOptions() const {
        return {.environment = environment(),
                .base = ChildProcess::Environment::empty,
                .input = "",
                .output = ChildProcess::Stream::discarded,
                .errors = ChildProcess::Stream::discarded,
                .ending = ChildProcess::Ending::terminated};
    }

    TempDir dir_;
    std::string address_;
    // Declared after the folder, so they end before it goes.
    ChildProcess bus_;
    ChildProcess keyring_;
};

// Sets environment variables for a scope and puts the old values back.
class ScopedEnvironment {
public:
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vel::test

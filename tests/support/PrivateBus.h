#pragma once

// A D-Bus bus of the test's own (a session bus, or a system bus for services
// that live there), and optionally a GNOME Keyring Secret Service on it,
// unlocked with a test password. Real daemons, started as child processes in
// a temporary folder and stopped by their process ids.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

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
    ~PrivateBus() {
        stopKeyring();
        stop(busPid_);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    static bool available() { return !findProgram("dbus-daemon").empty(); }
    static bool keyringAvailable() {
        return available() && !findProgram("gnome-keyring-daemon").empty() && !findProgram("gdbus").empty();
    }

    // Starts the bus; its address, or empty on failure.
    std::string start() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return {};
        busPid_ = spawn({findProgram("dbus-daemon"), "--config-file=" + (dir_.path() / "bus.conf").string(), "--nofork",
                         "--print-address=1"},
                        -1, out[1]);
        ::close(out[1]);
        address_ = readLine(out[0]);
        ::close(out[0]);
        return address_;
    }

    enum class Keyring { unlocked, withoutLoginKeyring };

    // Starts GNOME Keyring's Secret Service on the bus, by default creating and
    // unlocking a login keyring with a test password (without one, every write
    // would need a prompt), and waits until it owns its name.
    bool startKeyring(Keyring keyring = Keyring::unlocked) {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return false;
        std::vector<std::string> args = {findProgram("gnome-keyring-daemon"), "--foreground", "--components=secrets"};
        if (keyring == Keyring::unlocked) args.insert(args.begin() + 2, "--unlock");
        keyringPid_ = spawn(args, in[0], -1);
        ::close(in[0]);
        const std::string password = keyring == Keyring::unlocked ? "vellora-test-password" : "";
        bool written = ::write(in[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
        ::close(in[1]);
        if (!written || keyringPid_ <= 0) return false;
        pid_t waiter =
            spawn({findProgram("gdbus"), "wait", "--session", "--timeout", "20", "org.freedesktop.secrets"}, -1, -1);
        int status = 0;
        if (waiter <= 0 || ::waitpid(waiter, &status, 0) != waiter) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void stopKeyring() {
        stop(keyringPid_);
        keyringPid_ = -1;
    }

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

    // Runs a program with our environment; stdin and stdout from the given
    // descriptors, or /dev/null for -1.
    pid_t spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd) const {
        if (args.empty() || args[0].empty()) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdinFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (stdoutFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env = environment();
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // One line from the descriptor, waiting for it at most 20 s.
    static std::string readLine(int fd) {
        std::string line;
        char c;
        while (line.size() < 4096) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) return {};
            if (::read(fd, &c, 1) != 1) return {};
            if (c == '\n') return line;
            line.push_back(c);
        }
        return {};
    }

    static void stop(pid_t pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    TempDir dir_;
    std::string address_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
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

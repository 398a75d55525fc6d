#pragma once

// The Vellora program as a child process of the test, in a home of its own,
// and a blocking HTTP client for 127.0.0.1.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Json.h"
#include "drawing/DrawingRecords.h"
#include "support/FreePort.h"
#include "support/InkCommands.h"
#include "support/RawHttpClient.h"
#include "support/TempDir.h"

namespace vel::test {

// Built beside the tests; its path comes from the build.
inline std::filesystem::path velloraProgram() {
    return VELLORA_PROGRAM;
}

// Whether something accepts connections on 127.0.0.1:port.
inline bool portAnswers(std::uint16_t port) {
    const int fd = connectToLoopback(port);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

struct HttpReply {
    int status = 0;
    std::string body;
};

// Extra request headers, name and value.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One request on its own connection to 127.0.0.1:port; status 0 when the
// exchange failed.
inline HttpReply httpRequest(std::uint16_t port, const std::string& method, const std::string& path,
                             const std::string& body, const HttpHeaders& headers = {}) {
    HttpReply reply;
    RawClient client("127.0.0.1", port);
    if (!client.connected()) return reply;
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    request += "\r\n" + body;
    client.send(request);
    const std::optional<Reply> parsed = parseReply(client.readAll());
    if (!parsed) return reply;
    reply.status = parsed->status;
    reply.body = parsed->body;
    return reply;
}

inline HttpReply httpPost(std::uint16_t port, const std::string& path, const std::string& body,
                          const HttpHeaders& headers = {}) {
    return httpRequest(port, "POST", path, body, headers);
}

inline HttpReply httpGet(std::uint16_t port, const std::string& path, const HttpHeaders& headers = {}) {
    return httpRequest(port, "GET", path, {}, headers);
}

class VelloraProcess {
public:
    // The program's home: its settings, secrets and runtime folders.
    explicit VelloraProcess(const std::filesystem::path& home) : home_(home) {
        for (const char* dir : {"config", "data", "run"}) std::filesystem::create_directories(home_ / dir);
        ::chmod((home_ / "run").c_str(), 0700);
    }
    ~VelloraProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (errors_ >= 0) ::close(errors_);
    }
    VelloraProcess(const VelloraProcess&) = delete;
    VelloraProcess& operator=(const VelloraProcess&) = delete;

    // The session bus the program sees; empty for none at all.
    std::string sessionBus;
    // The system bus the program sees; empty for none at all.
    std::string systemBus;
    // Entries such as "DISPLAY=:5" or "QT_QPA_PLATFORM=xcb"; each replaces
    // the default of the same name or adds to them.
    std::vector<std::string> extraEnvironment;

    // The running program's pid, or -1.
    pid_t pid() const { return pid_; }

    std::vector<std::string> environment() const {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",
            "HOME=" + home_.string(),
            "XDG_CONFIG_HOME=" + (home_ / "config").string(),
            "XDG_DATA_HOME=" + (home_ / "data").string(),
            "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
            "QT_QPA_PLATFORM=offscreen",
            // The main window is a Qt Quick program: see quickProgramLeakOptions
            // in support/XServer.h.
            "LSAN_OPTIONS=exitcode=0",
            // Never the machine's own system services: no logind, no
            // avahi-daemon, nothing announced on the network.
            "DBUS_SYSTEM_BUS_ADDRESS=" +
                (systemBus.empty() ? "unix:path=" + (home_ / "no-system-bus").string() : systemBus),
            "DBUS_SESSION_BUS_ADDRESS=" +
                (sessionBus.empty() ? "unix:path=" + (home_ / "no-session-bus").string() : sessionBus),
        };
        for (const std::string& extra : extraEnvironment) {
            const std::string key = extra.substr(0, extra.find('=') + 1);
            std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(key); });
            env.push_back(extra);
        }
        return env;
    }

    // Where the program's standard output goes: kept with standard error,
    // or into a pipe nobody reads any more.
    enum class StandardOutput { kept, readerGone };

    // Starts the program with these arguments; standard error is kept.
    bool start(const std::vector<std::string>& arguments, StandardOutput out = StandardOutput::kept) {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
        int goneEnds[2] = {-1, -1};
        if (out == StandardOutput::readerGone) {
            if (::pipe2(goneEnds, O_CLOEXEC) != 0) return false;
            ::close(goneEnds[0]);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out == StandardOutput::kept ? pipeEnds[1] : goneEnds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
        const std::string program = velloraProgram().string();
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        auto env = environment();
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        if (goneEnds[1] >= 0) ::close(goneEnds[1]);
        errors_ = pipeEnds[0];
        ::fcntl(errors_, F_SETFL, O_NONBLOCK);
        if (failed != 0) pid_ = -1;
        return failed == 0;
    }

    // True once the program accepts connections on the port; false when it
    // ended first or the limit passed. `turn` runs between attempts and
    // waits for something to happen (at most a few milliseconds).
    template <class Turn>
    bool waitForPort(std::uint16_t port, double limitSeconds, Turn turn) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (portAnswers(port)) return true;
            if (exited()) return false;
            turn();
        }
        return false;
    }

    // Sends a signal and waits for the end; the wait status, or nullopt when
    // it did not end within the limit.
    std::optional<int> stop(int signal, double limitSeconds) {
        if (pid_ <= 0) return finalStatus_;
        ::kill(pid_, signal);
        return waitForExit(limitSeconds);
    }

    std::optional<int> waitForExit(double limitSeconds) {
        if (pid_ <= 0) return finalStatus_;
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(limitSeconds * 1000));
            ::close(pidfd);
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
        pid_ = -1;
        finalStatus_ = status;
        return status;
    }

    bool exited() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        finalStatus_ = status;
        return true;
    }

    // What the program wrote to standard output and error so far.
    std::string output() {
        char buffer[4096];
        for (;;) {
            const auto n = ::read(errors_, buffer, sizeof buffer);
            if (n <= 0) break;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return output_;
    }

    std::filesystem::path secretsFolder() const { return home_ / "data" / "vellora" / "secrets"; }

private:
    std::filesystem::path home_;
    pid_t pid_ = -1;
    int errors_ = -1;
    std::string output_;
    std::optional<int> finalStatus_;
};

// The first complete line of the output that begins with `prefix`, without it.
inline std::optional<std::string> lineAfter(const std::string& output, const std::string& prefix) {
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t end = output.find('\n', at);
        if (end == std::string::npos) break;
        const std::string line = output.substr(at, end - at);
        if (line.starts_with(prefix)) return line.substr(prefix.size());
        at = end + 1;
    }
    return std::nullopt;
}

inline std::string admissionOf(const HttpReply& reply) {
    const auto body = json::parse(reply.body);
    return reply.status == 200 && body && body->is_object() ? body->value("admission", "") : std::string();
}

// The events of one magenta pen line "line-1" through `points`, begun and ended.
inline Json penLine(std::vector<InkPoint> points, double width) {
    return Json::array({toJson(ink::begin(ink::stroke("line-1", "pen", "#FF00FF", width, std::move(points)), 1)),
                        toJson(ink::end("line-1", 2))});
}

}  // namespace vel::test

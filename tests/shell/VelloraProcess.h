#pragma once

// The Vellora program as a child process of the test, in a home of its own,
// and a blocking HTTP client for 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include "support/ChildProcess.h"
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
    VelloraProcess(const VelloraProcess&) = delete;
    VelloraProcess& operator=(const VelloraProcess&) = delete;

    // The session bus the program sees; empty for none at all.
    std::string sessionBus;
    // The system bus the program sees; empty for none at all.
    std::string systemBus;
    // Entries such as "DISPLAY=:5" or "QT_QPA_PLATFORM=xcb"; each replaces
    // the default of the same name or adds to them.
    std::vector<std::string> extraEnvironment;
    // Names left out of the environment altogether, defaults included.
    std::vector<std::string> unsetEnvironment;
    // Put before the program's path: what runs it as another user, say.
    std::vector<std::string> launcher;

    // The running program's pid, or -1.
    pid_t pid() const { return process_.running() ? process_.pid() : -1; }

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
        for (const std::string& name : unsetEnvironment)
            std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name + "="); });
        return env;
    }

    // Where the program's standard output goes: kept with standard error,
    // or into a pipe nobody reads any more.
    enum class StandardOutput { kept, readerGone };

    // Starts the program with these arguments; standard error is kept.
    bool start(const std::vector<std::string>& arguments, StandardOutput out = StandardOutput::kept) {
        std::vector<std::string> argv = launcher;
        argv.push_back(velloraProgram().string());
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const bool kept = out == StandardOutput::kept;
        return process_.start(argv,
                              {.environment = environment(),
                               .base = ChildProcess::Environment::empty,
                               .input = "",
                               .output = kept ? ChildProcess::Stream::captured : ChildProcess::Stream::readerGone,
                               .errors = kept ? ChildProcess::Stream::intoOutput : ChildProcess::Stream::captured});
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
    std::optional<int> stop(int signal, double limitSeconds) { return process_.signal(signal, limitSeconds); }

    std::optional<int> waitForExit(double limitSeconds) { return process_.waitStatus(limitSeconds); }

    // Sends a signal and returns at once, so the test's own loop (a server
    // of its own among what it runs) keeps turning while the program ends.
    void signal(int signal) {
        if (process_.running()) ::kill(process_.pid(), signal);
    }

    bool exited() { return process_.exited(); }

    // What the program wrote to standard output and error so far.
    std::string output() {
        process_.drain(0);
        return process_.out() + process_.err();
    }

    std::filesystem::path secretsFolder() const { return home_ / "data" / "vellora" / "secrets"; }

private:
    std::filesystem::path home_;
    ChildProcess process_;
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

// Every complete line of the output that begins with `prefix`, without it.
inline std::vector<std::string> linesAfter(const std::string& output, const std::string& prefix) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t end = output.find('\n', at);
        if (end == std::string::npos) break;  // a line still being written
        const std::string line = output.substr(at, end - at);
        if (line.starts_with(prefix)) found.push_back(line.substr(prefix.size()));
        at = end + 1;
    }
    return found;
}

inline std::string admissionOf(const HttpReply& reply) {
    const auto body = json::parse(reply.body);
    return reply.status == 200 && body && body->is_object() ? body->value("admission", "") : std::string();
}

// The colour of penLine(), as 0xRRGGBB for reading it off the screen.
inline constexpr unsigned long penLineColour = 0xFF00FF;

// The events of one magenta pen line "line-1" through `points`, begun and ended.
inline Json penLine(std::vector<InkPoint> points, double width) {
    return Json::array({toJson(ink::begin(ink::stroke("line-1", "pen", "#FF00FF", width, std::move(points)), 1)),
                        toJson(ink::end("line-1", 2))});
}

}  // namespace vel::test

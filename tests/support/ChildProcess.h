#pragma once

// A program started by the test: its arguments and environment, its standard
// streams on pipes the test reads with a bound rather than a sleep (or on
// /dev/null, a file, or the test's own), and its end, which the object makes
// sure of when it goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vel::test {

class ChildProcess {
public:
    // Where one of the child's output streams goes.
    enum class Stream {
        captured,    // a pipe the test reads: out() and err()
        intoOutput,  // standard error only: the same pipe as standard output, in the order written
        discarded,   // /dev/null
        inherited,   // the test's own
        readerGone,  // a pipe whose reading end is already closed, as when a reader went away
    };
    // What the child finds in its environment before Options::environment.
    enum class Environment { inherited, empty };
    // How stop() and the destructor end a child that is still running.
    enum class Ending {
        killed,      // SIGKILL
        terminated,  // SIGTERM, and SIGKILL when that has not ended it within half a minute
    };

    struct Options {
        // "NAME=value" entries; each replaces an inherited one of the same name.
        std::vector<std::string> environment{};
        Environment base = Environment::inherited;
        // Names taken out of the inherited environment.
        std::vector<std::string> unset{};
        // The whole of standard input, which then ends; nullopt leaves the test's own.
        std::optional<std::string> input{};
        Stream output = Stream::captured;
        Stream errors = Stream::captured;
        // When not empty, standard error is appended to this file instead.
        std::filesystem::path errorFile{};
        Ending ending = Ending::killed;
    };

    ChildProcess() = default;
    // Starts `program` (a path, or a name looked up on PATH) with `arguments`;
    // `environment` entries are added to the test's own.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {}) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        start(argv, {.environment = environment});
    }
    ~ChildProcess() {
        stop();
        closeStreams();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] with argv; false when it could not be started. A child
    // still running from an earlier start is ended first.
    bool start(const std::vector<std::string>& argv) { return start(argv, Options{}); }
    bool start(const std::vector<std::string>& argv, const Options& options) {
        stop();
        closeStreams();
        stdout_.clear();
        stderr_.clear();
        status_.reset();
        ending_ = options.ending;
        if (argv.empty()) return false;

        std::vector<std::string> env = environmentFor(options);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (std::string& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);

        // Descriptors the child gets; ours are closed once it has them.
        std::vector<int> childEnds;
        const auto pipeFor = [&](int& ours) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
            ours = ends[0];
            childEnds.push_back(ends[1]);
            return ends[1];
        };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (options.input) {
            const int in = ::memfd_create("child-input", MFD_CLOEXEC);
            if (in >= 0) {
                childEnds.push_back(in);
                const bool written =
                    ::write(in, options.input->data(), options.input->size()) == ssize_t(options.input->size());
                if (written && ::lseek(in, 0, SEEK_SET) == 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
            }
        }
        int outEnd = -1;
        if (options.output == Stream::captured || options.output == Stream::intoOutput) outEnd = pipeFor(out_);
        if (options.output == Stream::readerGone) {
            int gone = -1;
            outEnd = pipeFor(gone);
            ::close(gone);
        }
        if (outEnd >= 0) posix_spawn_file_actions_adddup2(&actions, outEnd, 1);
        if (options.output == Stream::discarded)
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (!options.errorFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, 2, options.errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0600);
        } else if (options.errors == Stream::intoOutput && out_ >= 0) {
            posix_spawn_file_actions_adddup2(&actions, outEnd, 2);
        } else if (options.errors == Stream::captured) {
            const int errEnd = pipeFor(err_);
            if (errEnd >= 0) posix_spawn_file_actions_adddup2(&actions, errEnd, 2);
        } else if (options.errors == Stream::discarded) {
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        if (::posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int end : childEnds) ::close(end);
        for (int ours : {out_, err_}) {
            if (ours >= 0) ::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK);
        }
        return pid_ > 0;
    }

    pid_t pid() const { return pid_; }
    // Whether it was started and has not been seen to end.
    bool running() const { return pid_ > 0 && !status_; }

    // Whether it has ended (it is reaped then); true when it never started.
    bool exited() {
        if (pid_ <= 0 || status_) return true;
        reap(WNOHANG);
        return status_.has_value();
    }

    // The wait status (as waitpid gives it) once it ends within the limit,
    // reading its output meanwhile; nullopt otherwise.
    std::optional<int> waitStatus(double limitSeconds = 20) {
        if (pid_ <= 0) return status_;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (!exited() && std::chrono::steady_clock::now() < deadline) drain(0.01);
        if (status_) drain(0);
        return status_;
    }
    // The exit status (128 + the signal for one that ended it) once it ends
    // within the limit, else nullopt.
    std::optional<int> waitExit(double limitSeconds = 20) {
        const std::optional<int> status = waitStatus(limitSeconds);
        if (!status) return std::nullopt;
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    }

    // Sends `signal` and waits for the end: the wait status, or nullopt when
    // it did not end within the limit.
    std::optional<int> signal(int signal, double limitSeconds) {
        if (running()) ::kill(pid_, signal);
        return waitStatus(limitSeconds);
    }
    // Ends it as Options::ending says: the wait status, or -1 when nothing ran.
    int stop() {
        if (pid_ <= 0) return -1;
        if (!exited()) {
            if (ending_ == Ending::terminated) {
                ::kill(pid_, SIGTERM);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!exited() && std::chrono::steady_clock::now() < deadline) ::poll(nullptr, 0, 10);
            }
            if (!status_) {
                ::kill(pid_, SIGKILL);
                reap(0);
            }
        }
        return status_.value_or(-1);
    }

    // Reads whatever is available within the limit.
    void drain(double limitSeconds) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(limitSeconds * 1000)) <= 0) return;
        readInto(out_, stdout_);
        readInto(err_, stderr_);
    }
    // Reads standard output until it holds `lines` complete lines.
    bool waitForLines(std::size_t lines, double limitSeconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (lineCount() < lines && std::chrono::steady_clock::now() < deadline) drain(0.05);
        return lineCount() >= lines;
    }
    // Reads standard output until it holds `text`; false at the limit or
    // once the output has ended without it.
    bool waitForOutput(std::string_view text, double limitSeconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (stdout_.find(text) == std::string::npos) {
            if (out_ < 0 || std::chrono::steady_clock::now() >= deadline) break;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            if (!readInto(out_, stdout_)) break;
        }
        return stdout_.find(text) != std::string::npos;
    }
    std::size_t lineCount() const { return static_cast<std::size_t>(std::count(stdout_.begin(), stdout_.end(), '\n')); }
    // What was read so far; drain() or a wait reads more.
    const std::string& out() const { return stdout_; }
    const std::string& err() const { return stderr_; }

private:
    static std::vector<std::string> environmentFor(const Options& options) {
        std::vector<std::string> env;
        const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
        if (options.base == Environment::inherited) {
            for (char** e = environ; *e; ++e) {
                const std::string entry(*e);
                const std::string name = nameOf(entry);
                const auto same = [&](const std::string& given) { return nameOf(given) == name; };
                if (std::none_of(options.environment.begin(), options.environment.end(), same) &&
                    std::find(options.unset.begin(), options.unset.end(), name) == options.unset.end()) {
                    env.push_back(entry);
                }
            }
        }
        env.insert(env.end(), options.environment.begin(), options.environment.end());
        return env;
    }

    // Reads what is there; false once the stream has ended, which closes
    // it, so that waiting on it does not turn into a busy loop.
    static bool readInto(int& fd, std::string& into) {
        if (fd < 0) return false;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
            ::close(fd);
            fd = -1;
            return false;
        }
    }

    void reap(int flags) {
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid_, &status, flags)) < 0 && errno == EINTR) {
        }
        if (done == pid_) status_ = status;
    }

    void closeStreams() {
        for (int* fd : {&out_, &err_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string stdout_;
    std::string stderr_;
    std::optional<int> status_;
    Ending ending_ = Ending::killed;
};

// Whether a wait status says the program ended by itself with status 0.
inline bool exitedCleanly(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// What a program run to its end left behind.
struct Finished {
    // The exit status (128 + the signal for one that ended it); -1 when it
    // could not be started or did not end within the limit.
    int status = -1;
    std::string out;
    std::string err;
};

// The program of this name on PATH, as a path; nullopt when there is none.
inline std::optional<std::string> programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= paths.size()) {
        const std::size_t end = paths.find(':', start);
        const std::string dir = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

// Runs argv to its end; the limit only guards against a hang, and a program
// still running then is ended.
inline Finished runToEnd(const std::vector<std::string>& argv, const ChildProcess::Options& options,
                         double limitSeconds = 120) {
    ChildProcess program;
    if (!program.start(argv, options)) return {};
    const std::optional<int> status = program.waitExit(limitSeconds);
    return {status.value_or(-1), program.out(), program.err()};
}

}  // namespace vel::test

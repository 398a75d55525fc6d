#include "platform/linux/usb/LinuxUsbBridge.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace vel {

namespace {

constexpr std::string_view statusPrefix = "status ";
// How often an end is looked for where the kernel cannot announce it.
constexpr double reapInterval = 0.25;

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

class BridgeProcess final : public UsbBridgeProcess {
public:
    BridgeProcess(MainQueue& queue, pid_t pid, int output, std::function<void(const std::string&)> onStatus,
                  std::function<void()> onExit)
        : queue_(queue), pid_(pid), output_(output), onStatus_(std::move(onStatus)), onExit_(std::move(onExit)) {
        outputWatch_ = queue_.watch(output_, MainQueue::readable, [this](unsigned) { readOutput(); });
        pidFd_ = openPidFd(pid_);
        if (pidFd_ >= 0) {
            ::fcntl(pidFd_, F_SETFD, FD_CLOEXEC);
            exitWatch_ = queue_.watch(pidFd_, MainQueue::readable, [this](unsigned) { reap(); });
        } else {
            exitWatch_ = queue_.repeating(reapInterval, [this] { reap(); });
        }
    }

    ~BridgeProcess() override {
        *alive_ = false;
        queue_.cancel(outputWatch_);
        queue_.cancel(exitWatch_);
        if (output_ >= 0) ::close(output_);
        if (pidFd_ >= 0) ::close(pidFd_);
        if (!reaped_) {
            // The bridge keeps nothing that needs a tidy end, and a stopped
            // process would not act on a gentler signal.
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

private:
    void readOutput() {
        char buffer[4096];
        std::vector<std::string> lines;
        bool ended = false;
        for (;;) {
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n > 0) {
                for (std::string& line : reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n))))
                    lines.push_back(std::move(line));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        if (ended) {
            queue_.cancel(outputWatch_);
            outputWatch_ = 0;
        }
        // The callback may drop this object; nothing here is touched after
        // that.
        const std::weak_ptr<bool> alive = alive_;
        for (const std::string& line : lines) {
            if (!std::string_view(line).starts_with(statusPrefix)) continue;
            onStatus_(line.substr(statusPrefix.size()));
            if (alive.expired() || !*alive.lock()) return;
        }
    }

    void reap() {
        int status = 0;
        pid_t done = 0;
        do {
            done = ::waitpid(pid_, &status, WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done == 0) return;
        reaped_ = true;
        queue_.cancel(exitWatch_);
        exitWatch_ = 0;
        // Words written just before the end still count; their callback may
        // drop this object.
        const std::weak_ptr<bool> alive = alive_;
        if (outputWatch_ != 0) readOutput();
        if (alive.expired()) return;
        onExit_();
    }

    MainQueue& queue_;
    const pid_t pid_;
    int output_ = -1;
    int pidFd_ = -1;
    MainQueue::TaskId outputWatch_ = 0;
    MainQueue::TaskId exitWatch_ = 0;
    bool reaped_ = false;
    LineReader reader_;
    std::function<void(const std::string&)> onStatus_;
    std::function<void()> onExit_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::vector<std::string> LineReader::feed(std::string_view chunk) {
    std::vector<std::string> lines;
    while (!chunk.empty()) {
        const std::size_t end = chunk.find('\n');
        const std::string_view piece = chunk.substr(0, end);
        if (!overlong_) {
            if (partial_.size() + piece.size() > lineLimit) {
                overlong_ = true;
                partial_.clear();
            } else {
                partial_.append(piece);
            }
        }
        if (end == std::string_view::npos) break;
        if (!overlong_ && !partial_.empty()) lines.push_back(std::move(partial_));
        partial_.clear();
        overlong_ = false;
        chunk.remove_prefix(end + 1);
    }
    return lines;
}

std::filesystem::path LinuxUsbBridge::besideThisProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return self.parent_path() / programName;
}

LinuxUsbBridge::LinuxUsbBridge(MainQueue& queue, Options options)
    : queue_(queue), options_(std::move(options)), client_(queue, options_.localPort, options_.syncTimeout) {}

bool LinuxUsbBridge::installed() const {
    return !options_.program.empty() && ::access(options_.program.c_str(), X_OK) == 0;
}

std::unique_ptr<UsbBridgeProcess> LinuxUsbBridge::launch(std::function<void(const std::string&)> onStatus,
                                                         std::function<void()> onExit) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return nullptr;
    ::fcntl(pipe[0], F_SETFL, ::fcntl(pipe[0], F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> arguments{options_.program.string(), "--local", std::to_string(options_.localPort),
                                       "--remote", std::to_string(options_.remotePort)};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string parent = std::string(parentVariable) + "=" + std::to_string(::getpid());
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with(std::string(parentVariable) + "=")) environment.emplace_back(*entry);
    }
    environment.push_back(parent);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, options_.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe[1]);
    if (failed != 0) {
        ::close(pipe[0]);
        return nullptr;
    }
    return std::make_unique<BridgeProcess>(queue_, pid, pipe[0], std::move(onStatus), std::move(onExit));
}

void LinuxUsbBridge::sync(const std::string& code, const std::string& body,
                          std::function<void(std::optional<Reply>)> done) {
    client_.post("/sync", {{"X-Vellora-PIN", code}, {"Content-Type", "application/json"}}, body,
                 [done = std::move(done)](std::optional<LoopHttpClient::Response> response) {
                     if (!response) return done(std::nullopt);
                     done(Reply{response->status, std::move(response->body)});
                 });
}

}  // namespace vel

#include "platform/linux/update/RelaunchAfterExit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace vel {

namespace {

long nowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

}  // namespace

RelaunchAfterExit::RelaunchAfterExit(const std::string& program, const std::vector<std::string>& arguments,
                                     double maxWaitSeconds) {
    // Everything the helper needs is made before fork: after it, in a process
    // with other threads, only async-signal-safe calls are allowed.
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const long waitMs = static_cast<long>(maxWaitSeconds * 1000);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (child == 0) {
        ::close(fds[1]);
        // The read end goes to fd 3 and every other descriptor beyond the
        // standard three is closed, so the new copy inherits no socket or
        // lock of the old one.
        int hold = fds[0];
        if (hold != 3) {
            if (::dup2(hold, 3) < 0) ::_exit(127);
            hold = 3;
        }
        ::syscall(SYS_close_range, 4U, ~0U, 0U);
        ::setsid();
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const long deadline = nowMs() + waitMs;
        for (;;) {
            const long left = deadline - nowMs();
            if (left <= 0) ::_exit(0);
            pollfd wait{hold, POLLIN, 0};
            const int ready = ::poll(&wait, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) ::_exit(0);
            char byte;
            const ssize_t n = ::read(hold, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) break;  // every writer is gone: the old process has ended
            if (n < 0) ::_exit(0);
        }
        ::close(hold);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    pid_ = child;
    holdFd_ = fds[1];
}

// The pipe stays open: the helper must wait for the whole process, not for
// this object, which may go while services are still stopping.
RelaunchAfterExit::~RelaunchAfterExit() = default;

void RelaunchAfterExit::release() {
    if (holdFd_ >= 0) ::close(holdFd_);
    holdFd_ = -1;
}

}  // namespace vel

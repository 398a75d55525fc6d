#include "shell/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vel {

namespace {

// Both ends non-blocking and closed on exec: children never inherit them, and
// a burst of signals that fills the pipe is dropped rather than blocking the
// handler.
int pipeEnds[2] = {-1, -1};

extern "C" void onTerminationSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] auto n = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

constexpr int handled[] = {SIGINT, SIGTERM};

}  // namespace

TerminationSignals::TerminationSignals(MainQueue& queue, std::function<void(int)> onSignal)
    : queue_(queue), onSignal_(std::move(onSignal)) {
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    watch_ = queue_.watch(pipeEnds[0], MainQueue::readable, [this](unsigned) { drain(); });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : handled) ::sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (watch_ == 0) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : handled) ::sigaction(s, &action, nullptr);
    queue_.cancel(watch_);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void TerminationSignals::drain() {
    unsigned char bytes[16];
    for (;;) {
        const auto n = ::read(pipeEnds[0], bytes, sizeof bytes);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i)
            if (onSignal_) onSignal_(bytes[i]);
    }
}

}  // namespace vel

#pragma once

#include <functional>

#include "base/MainQueue.h"

namespace vel {

// Turns SIGINT and SIGTERM into a callback on the main queue. The signal
// handler only writes a byte to a pipe that the queue watches, the one thing
// a handler may safely do; everything else happens on the loop. One instance
// per process.
class TerminationSignals {
public:
    TerminationSignals(MainQueue& queue, std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are installed.
    bool installed() const { return watch_ != 0; }

private:
    void drain();

    MainQueue& queue_;
    std::function<void(int)> onSignal_;
    MainQueue::TaskId watch_ = 0;
};

}  // namespace vel

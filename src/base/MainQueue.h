#pragma once

#include <cstdint>
#include <functional>

namespace vel {

// The main thread's run loop as the core sees it. Everything the core does runs
// in callbacks of this queue; only post() may be called from other threads, so
// background work can hand its result back.
class MainQueue {
public:
    using Task = std::function<void()>;
    // 0 is never a valid id, so it can stand for "nothing scheduled".
    using TaskId = std::uint64_t;

    // Readiness flags for watch(). An error or hang-up on the descriptor is
    // reported as every flag that was asked for, so the owner finds out on its
    // next read or write.
    static constexpr unsigned readable = 1;
    static constexpr unsigned writable = 2;

    virtual ~MainQueue() = default;

    // Runs the task on a later turn of the loop. Thread-safe.
    virtual void post(Task task) = 0;
    // Runs the task once, after the delay in seconds of monotonic time.
    virtual TaskId postAfter(double seconds, Task task) = 0;
    // Runs the task every interval seconds until cancelled.
    virtual TaskId repeating(double interval, Task task) = 0;
    // Calls back while fd is ready for any of `events`, with the ready flags.
    virtual TaskId watch(int fd, unsigned events, std::function<void(unsigned)> onReady) = 0;
    // Changes which events a watch waits for; 0 pauses it.
    virtual void updateWatch(TaskId id, unsigned events) = 0;
    // Cancels a timer or removes a watch; unknown ids and 0 are ignored. Safe to
    // call from inside the callback being cancelled.
    virtual void cancel(TaskId id) = 0;
};

}  // namespace vel

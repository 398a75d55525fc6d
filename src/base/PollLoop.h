#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Clock.h"
#include "base/MainQueue.h"

namespace vel {

// A MainQueue on poll(2). Timers follow the given clock's uptime, so with a
// ManualClock they fire only when the test moves the clock; descriptors are
// real and wait for real readiness.
class PollLoop final : public MainQueue {
public:
    explicit PollLoop(const Clock& clock);
    ~PollLoop() override;
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    void post(Task task) override;
    TaskId postAfter(double seconds, Task task) override;
    TaskId repeating(double interval, Task task) override;
    TaskId watch(int fd, unsigned events, std::function<void(unsigned)> onReady) override;
    void updateWatch(TaskId id, unsigned events) override;
    void cancel(TaskId id) override;

    // One turn: posted tasks, due timers, then a poll that waits at most
    // maxWaitSeconds of real time (less when a timer falls due sooner by the
    // clock) and dispatches ready descriptors. Returns whether anything ran.
    bool runOnce(double maxWaitSeconds);
    // Turns until the predicate holds or limitSeconds of real time pass.
    // Returns the predicate's last value.
    bool runUntil(const std::function<bool()>& done, double limitSeconds);
    // Turns until quit() is called.
    void run();
    // Thread-safe.
    void quit();

    std::size_t watchCount() const { return watches_.size(); }
    std::size_t timerCount() const { return timers_.size(); }

private:
    struct Timer {
        double due;
        double interval;  // 0 for one-shot
        std::shared_ptr<Task> task;
    };
    struct Watch {
        int fd;
        unsigned events;
        std::shared_ptr<std::function<void(unsigned)>> onReady;
    };

    bool runPosted();
    bool runDueTimers();
    void wake();

    const Clock& clock_;
    int wakeFd_ = -1;
    TaskId nextId_ = 1;
    std::map<TaskId, Timer> timers_;
    std::map<TaskId, Watch> watches_;
    std::mutex postedMutex_;
    std::vector<Task> posted_;
    bool quit_ = false;
};

}  // namespace vel

#pragma once

#include <map>
#include <memory>

#include "base/MainQueue.h"

class QObject;
class QSocketNotifier;
class QTimer;

namespace vel {

// The MainQueue of the application: the Qt event loop of the thread that
// creates it (a QCoreApplication must exist). Timers are precise QTimers on the
// monotonic clock; descriptors are watched with socket notifiers. Work still
// pending when the queue is destroyed is dropped, never run. A descriptor may
// have a reading and a writing watch at once, but not two of the same kind
// (Qt's Unix dispatcher keeps one notifier per descriptor and kind).
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void post(Task task) override;
    TaskId postAfter(double seconds, Task task) override;
    TaskId repeating(double interval, Task task) override;
    TaskId watch(int fd, unsigned events, std::function<void(unsigned)> onReady) override;
    void updateWatch(TaskId id, unsigned events) override;
    void cancel(TaskId id) override;

    std::size_t watchCount() const { return watches_.size(); }
    std::size_t timerCount() const { return timers_.size(); }

private:
    struct Timer {
        QTimer* timer;
        std::shared_ptr<Task> task;
    };
    struct Watch {
        int fd;
        unsigned events;
        QSocketNotifier* read;
        QSocketNotifier* write;
        std::shared_ptr<std::function<void(unsigned)>> onReady;
    };

    TaskId addTimer(double seconds, bool repeats, Task task);
    void fire(TaskId id);
    void dispatch(TaskId id);

    // Parent of every timer and notifier, and the receiver of posted tasks: its
    // deletion takes everything still pending with it.
    std::unique_ptr<QObject> context_;
    TaskId nextId_ = 1;
    std::map<TaskId, Timer> timers_;
    std::map<TaskId, Watch> watches_;
};

}  // namespace vel

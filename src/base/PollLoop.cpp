#include "base/PollLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace vel {

PollLoop::PollLoop(const Clock& clock) : clock_(clock) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
}

PollLoop::~PollLoop() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void PollLoop::post(Task task) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    wake();
}

void PollLoop::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

MainQueue::TaskId PollLoop::postAfter(double seconds, Task task) {
    TaskId id = nextId_++;
    timers_[id] = Timer{clock_.uptime() + std::max(0.0, seconds), 0.0, std::make_shared<Task>(std::move(task))};
    return id;
}

MainQueue::TaskId PollLoop::repeating(double interval, Task task) {
    TaskId id = nextId_++;
    // A zero interval would spin; a millisecond is the shortest anything needs.
    interval = std::max(interval, 0.001);
    timers_[id] = Timer{clock_.uptime() + interval, interval, std::make_shared<Task>(std::move(task))};
    return id;
}

MainQueue::TaskId PollLoop::watch(int fd, unsigned events, std::function<void(unsigned)> onReady) {
    TaskId id = nextId_++;
    watches_[id] = Watch{fd, events, std::make_shared<std::function<void(unsigned)>>(std::move(onReady))};
    return id;
}

void PollLoop::updateWatch(TaskId id, unsigned events) {
    auto it = watches_.find(id);
    if (it != watches_.end()) it->second.events = events;
}

void PollLoop::cancel(TaskId id) {
    timers_.erase(id);
    watches_.erase(id);
}

bool PollLoop::runPosted() {
    std::vector<Task> batch;
    {
        std::lock_guard lock(postedMutex_);
        batch.swap(posted_);
    }
    for (auto& task : batch) task();
    return !batch.empty();
}

bool PollLoop::runDueTimers() {
    bool ran = false;
    const double now = clock_.uptime();
    // Collect first: callbacks may add or cancel timers.
    std::vector<TaskId> due;
    for (const auto& [id, timer] : timers_)
        if (timer.due <= now) due.push_back(id);
    std::sort(due.begin(), due.end(), [this](TaskId a, TaskId b) {
        const auto& ta = timers_.at(a);
        const auto& tb = timers_.at(b);
        return ta.due != tb.due ? ta.due < tb.due : a < b;
    });
    for (TaskId id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end()) continue;  // cancelled by an earlier callback
        auto task = it->second.task;
        if (it->second.interval > 0) {
            // Skip missed beats instead of firing a burst after a stall.
            double next = it->second.due + it->second.interval;
            if (next <= now) next = now + it->second.interval;
            it->second.due = next;
        } else {
            timers_.erase(it);
        }
        (*task)();
        ran = true;
    }
    return ran;
}

bool PollLoop::runOnce(double maxWaitSeconds) {
    bool ran = runPosted();
    ran = runDueTimers() || ran;

    double wait = ran ? 0.0 : std::max(0.0, maxWaitSeconds);
    const double now = clock_.uptime();
    for (const auto& [id, timer] : timers_) wait = std::min(wait, std::max(0.0, timer.due - now));

    std::vector<pollfd> fds;
    std::vector<TaskId> ids;
    fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    for (const auto& [id, w] : watches_) {
        if (w.events == 0) continue;
        short ev = 0;
        if (w.events & readable) ev |= POLLIN;
        if (w.events & writable) ev |= POLLOUT;
        fds.push_back(pollfd{w.fd, ev, 0});
        ids.push_back(id);
    }
    const int timeoutMs = static_cast<int>(std::ceil(std::min(wait, 3600.0) * 1000.0));
    int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n <= 0) return ran;

    if (fds[0].revents) {
        std::uint64_t count;
        while (::read(wakeFd_, &count, sizeof count) > 0) {
        }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto it = watches_.find(ids[i - 1]);
        if (it == watches_.end()) continue;  // removed by an earlier callback
        unsigned flags = 0;
        if (fds[i].revents & POLLIN) flags |= readable;
        if (fds[i].revents & POLLOUT) flags |= writable;
        if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) flags |= it->second.events;
        flags &= it->second.events;
        if (!flags) continue;
        auto callback = it->second.onReady;
        (*callback)(flags);
        ran = true;
    }
    return ran;
}

bool PollLoop::runUntil(const std::function<bool()>& done, double limitSeconds) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + duration<double>(limitSeconds);
    while (!done()) {
        const double left = duration<double>(deadline - steady_clock::now()).count();
        if (left <= 0) return done();
        runOnce(std::min(left, 0.05));
    }
    return true;
}

void PollLoop::run() {
    quit_ = false;
    while (!quit_) runOnce(1.0);
}

void PollLoop::quit() {
    post([this] { quit_ = true; });
}

}  // namespace vel

#pragma once

// A serial queue whose tasks wait until the test runs them, as a busy one's
// would: work can be held "in flight" while the main loop goes on.

#include <deque>
#include <functional>
#include <utility>

#include "base/SerialQueue.h"

namespace vel::test {

class HeldQueue final : public SerialQueue {
public:
    void async(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    // The tasks queued so far, not those they queue.
    void runAll() {
        std::deque<std::function<void()>> now = std::move(tasks);
        tasks.clear();
        for (auto& task : now) task();
    }
    bool runOne() {
        if (tasks.empty()) return false;
        std::function<void()> task = std::move(tasks.front());
        tasks.pop_front();
        task();
        return true;
    }
    std::deque<std::function<void()>> tasks;
};

}  // namespace vel::test

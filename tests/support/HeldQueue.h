#pragma once

#include <deque>
#include <functional>
#include <utility>

#include "base/SerialQueue.h"

namespace vel::test {

// A serial queue whose tasks wait until the test runs them, as a busy one
// would: a test can hold work "in flight" while the main thread goes on.
class HeldQueue final : public SerialQueue {
public:
    void async(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    bool runOne() {
        if (tasks.empty()) return false;
        std::function<void()> task = std::move(tasks.front());
        tasks.pop_front();
        task();
        return true;
    }
    // Runs what is waiting now; what those tasks queue waits for the next call.
    void runAll() {
        std::deque<std::function<void()>> now = std::move(tasks);
        tasks.clear();
        for (auto& task : now) task();
    }
    std::deque<std::function<void()>> tasks;
};

}  // namespace vel::test

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vel {

// A named background queue: tasks run one after another, off the main thread.
// Results go back through MainQueue::post.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual void async(std::function<void()> task) = 0;
};

// One worker thread. The destructor finishes the queued tasks, then joins.
class ThreadSerialQueue final : public SerialQueue {
public:
    explicit ThreadSerialQueue(std::string name);
    ~ThreadSerialQueue() override;
    ThreadSerialQueue(const ThreadSerialQueue&) = delete;
    ThreadSerialQueue& operator=(const ThreadSerialQueue&) = delete;
    void async(std::function<void()> task) override;
    const std::string& name() const { return name_; }

private:
    void run();
    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread worker_;
};

// Runs each task at once on the caller's thread: deterministic tests.
class InlineSerialQueue final : public SerialQueue {
public:
    void async(std::function<void()> task) override { task(); }
};

}  // namespace vel

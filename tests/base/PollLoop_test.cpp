#include "base/PollLoop.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/SerialQueue.h"

namespace vel {
namespace {

struct PollLoopTest : ::testing::Test {
    ManualClock clock;
    PollLoop loop{clock};
};

TEST_F(PollLoopTest, TimersFollowTheClockNotRealTime) {
    std::vector<std::string> log;
    loop.postAfter(1.0, [&] { log.push_back("once"); });
    loop.repeating(0.5, [&] { log.push_back("tick"); });
    loop.runOnce(0);
    EXPECT_TRUE(log.empty());
    clock.advance(0.5);
    loop.runOnce(0);
    EXPECT_EQ(log, (std::vector<std::string>{"tick"}));
    clock.advance(0.5);
    loop.runOnce(0);
    EXPECT_EQ(log, (std::vector<std::string>{"tick", "once", "tick"}));
    clock.advance(10);  // a stall fires a repeating timer once, not twenty times
    loop.runOnce(0);
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(PollLoopTest, CancelInsideACallbackStopsTheOtherTimer) {
    int a = 0, b = 0;
    MainQueue::TaskId second = 0;
    loop.postAfter(1.0, [&] {
        ++a;
        loop.cancel(second);
    });
    second = loop.postAfter(1.0, [&] { ++b; });
    clock.advance(1);
    loop.runOnce(0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(PollLoopTest, RepeatingTimerCanCancelItself) {
    int n = 0;
    MainQueue::TaskId id = 0;
    id = loop.repeating(0.1, [&] {
        if (++n == 2) loop.cancel(id);
    });
    for (int i = 0; i < 5; ++i) {
        clock.advance(0.1);
        loop.runOnce(0);
    }
    EXPECT_EQ(n, 2);
}

TEST_F(PollLoopTest, WatchReportsReadableDescriptors) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
    std::string got;
    auto id = loop.watch(fds[0], MainQueue::readable, [&](unsigned flags) {
        EXPECT_TRUE(flags & MainQueue::readable);
        char buf[16];
        auto n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    });
    ASSERT_EQ(::write(fds[1], "hi", 2), 2);
    EXPECT_TRUE(loop.runUntil([&] { return got == "hi"; }, 5));
    loop.updateWatch(id, 0);
    ASSERT_EQ(::write(fds[1], "!", 1), 1);
    loop.runOnce(0.05);
    EXPECT_EQ(got, "hi") << "a paused watch is not called";
    loop.cancel(id);
    EXPECT_EQ(loop.watchCount(), 0u);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(PollLoopTest, PostFromAnotherThreadWakesThePoll) {
    std::atomic<bool> done = false;
    ThreadSerialQueue worker("test");
    worker.async([&] { loop.post([&] { done = true; }); });
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 5));
}

TEST_F(PollLoopTest, QuitEndsRun) {
    loop.post([&] { loop.quit(); });
    loop.run();
    SUCCEED();
}

TEST(SerialQueue, RunsTasksInOrderAndFinishesThemOnDestruction) {
    std::vector<int> order;
    {
        ThreadSerialQueue queue("order");
        for (int i = 0; i < 100; ++i) queue.async([&order, i] { order.push_back(i); });
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace vel

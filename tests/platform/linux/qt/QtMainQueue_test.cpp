#include "platform/linux/qt/QtMainQueue.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/QtTestLoop.h"

namespace vel {
namespace {

using test::runLoopUntil;

struct QtMainQueueTest : ::testing::Test {
    QtMainQueueTest() { test::qtApp(); }

    // Runs the loop until a one-shot posted now after `seconds` has fired, so
    // that everything due before it had its chance.
    void runFence(double seconds) {
        bool passed = false;
        queue.postAfter(seconds, [&] { passed = true; });
        ASSERT_TRUE(runLoopUntil([&] { return passed; }, 10));
    }

    test::QtWarnings warnings;
    QtMainQueue queue;
};

struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fd), 0); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    int fd[2] = {-1, -1};
};

TEST_F(QtMainQueueTest, OneShotTimersRunOnceInOrderOfDueTimeAndNeverEarly) {
    using Steady = std::chrono::steady_clock;
    struct Timer {
        const char* name;
        double delay;
        // Bounds of the moment the timer falls due: the clock read just
        // before it was posted, and just after (plus the queue's rounding up
        // to whole milliseconds), each plus the delay.
        Steady::time_point dueNoEarlierThan{};
        Steady::time_point dueNoLaterThan{};
        Steady::time_point ran{};
    };
    // Posted latest first, so the queue has to sort them.
    std::vector<Timer> timers = {{"late", 0.06}, {"early", 0.02}, {"now", 0}};
    std::vector<std::string> log;
    for (Timer& t : timers) {
        const auto delay = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(t.delay));
        t.dueNoEarlierThan = Steady::now() + delay;
        queue.postAfter(t.delay, [&t, &log] {
            t.ran = Steady::now();
            log.push_back(t.name);
        });
        t.dueNoLaterThan = Steady::now() + delay + std::chrono::milliseconds(1);
    }
    ASSERT_TRUE(runLoopUntil([&] { return log.size() == 3; }, 10));
    const auto position = [&](const Timer& t) { return std::find(log.begin(), log.end(), t.name) - log.begin(); };
    for (const Timer& a : timers) {
        EXPECT_GE(a.ran, a.dueNoEarlierThan) << a.name << " ran early";
        // A timer that fell due before another ran before it. The posting
        // thread may be held up between posts (a busy machine), so two
        // timers' due moments can end up in either order or too close to
        // tell; only pairs whose order is certain are held to it. On an idle
        // machine that is every pair.
        for (const Timer& b : timers) {
            if (a.dueNoLaterThan < b.dueNoEarlierThan) {
                EXPECT_LT(position(a), position(b)) << a.name << " fell due before " << b.name;
            }
        }
    }
    runFence(0.05);
    EXPECT_EQ(log.size(), 3u) << "a one-shot timer ran twice";
    EXPECT_EQ(queue.timerCount(), 0u);
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(QtMainQueueTest, RepeatingTimerCanCancelItself) {
    int n = 0;
    MainQueue::TaskId id = 0;
    id = queue.repeating(0.005, [&] {
        if (++n == 3) queue.cancel(id);
    });
    ASSERT_TRUE(runLoopUntil([&] { return n == 3; }, 10));
    runFence(0.05);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(queue.timerCount(), 0u);
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(QtMainQueueTest, CancelInsideACallbackStopsATimerDueAtTheSameTime) {
    int a = 0, b = 0;
    MainQueue::TaskId second = 0;
    queue.postAfter(0.01, [&] {
        ++a;
        queue.cancel(second);
    });
    second = queue.postAfter(0.01, [&] { ++b; });
    runFence(0.05);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(queue.timerCount(), 0u);
}

TEST_F(QtMainQueueTest, CancelIgnoresUnknownIdsAndStopsPendingTimers) {
    int ran = 0;
    auto once = queue.postAfter(0.01, [&] { ++ran; });
    auto every = queue.repeating(0.01, [&] { ++ran; });
    queue.cancel(0);
    queue.cancel(987654);
    queue.cancel(once);
    queue.cancel(every);
    queue.cancel(once);  // twice is harmless
    runFence(0.05);
    EXPECT_EQ(ran, 0);
}

TEST_F(QtMainQueueTest, PostedTasksRunInOrderOnALaterTurn) {
    std::vector<int> order;
    queue.post([&] {
        order.push_back(1);
        queue.post([&] { order.push_back(3); });
    });
    queue.post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty()) << "post must not run the task inline";
    ASSERT_TRUE(runLoopUntil([&] { return order.size() == 3; }, 10));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(QtMainQueueTest, PostsFromOtherThreadsRunOnTheLoopThreadInEachThreadsOrder) {
    constexpr int threads = 4, perThread = 2000;
    const auto loopThread = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(threads);
    std::atomic<int> wrongThread = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                queue.post([&, t, i] {
                    if (std::this_thread::get_id() != loopThread) ++wrongThread;
                    seen[static_cast<std::size_t>(t)].push_back(i);
                });
            }
        });
    }
    for (auto& w : workers) w.join();
    ASSERT_TRUE(runLoopUntil(
        [&] {
            for (const auto& s : seen)
                if (s.size() != perThread) return false;
            return true;
        },
        20));
    EXPECT_EQ(wrongThread.load(), 0);
    for (const auto& s : seen)
        for (int i = 0; i < perThread; ++i) ASSERT_EQ(s[static_cast<std::size_t>(i)], i);
}

TEST_F(QtMainQueueTest, PostFromAnotherThreadWakesAWaitingLoop) {
    std::atomic<bool> done = false;
    std::thread worker([&] { queue.post([&] { done = true; }); });
    EXPECT_TRUE(runLoopUntil([&] { return done.load(); }, 10));
    worker.join();
}

TEST_F(QtMainQueueTest, WorkPendingWhenTheQueueIsDestroyedNeverRuns) {
    int ran = 0;
    {
        QtMainQueue doomed;
        doomed.post([&] { ++ran; });
        doomed.postAfter(0, [&] { ++ran; });
        doomed.repeating(0.001, [&] { ++ran; });
    }
    runFence(0.05);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(QtMainQueueTest, WatchReportsReadableDataAndCanBePausedAndResumed) {
    SocketPair s;
    std::string got;
    auto id = queue.watch(s.fd[0], MainQueue::readable, [&](unsigned flags) {
        EXPECT_EQ(flags, MainQueue::readable);
        char buf[16];
        auto n = ::read(s.fd[0], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    });
    ASSERT_EQ(::write(s.fd[1], "hi", 2), 2);
    ASSERT_TRUE(runLoopUntil([&] { return got == "hi"; }, 10));

    queue.updateWatch(id, 0);
    ASSERT_EQ(::write(s.fd[1], "!", 1), 1);
    runFence(0.05);
    EXPECT_EQ(got, "hi") << "a paused watch was called";

    queue.updateWatch(id, MainQueue::readable);
    ASSERT_TRUE(runLoopUntil([&] { return got == "hi!"; }, 10));
    queue.cancel(id);
    EXPECT_EQ(queue.watchCount(), 0u);
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(QtMainQueueTest, WatchReportsWritabilityOnlyWhenThereIsRoom) {
    SocketPair s;
    // Fill the socket until it refuses more.
    std::string chunk(65536, 'x');
    std::size_t queued = 0;
    for (;;) {
        auto n = ::send(s.fd[0], chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        queued += static_cast<std::size_t>(n);
    }
    ASSERT_GT(queued, 0u);
    int writable = 0;
    MainQueue::TaskId id = 0;
    id = queue.watch(s.fd[0], MainQueue::writable, [&](unsigned flags) {
        EXPECT_EQ(flags, MainQueue::writable);
        ++writable;
        queue.updateWatch(id, 0);
    });
    runFence(0.05);
    EXPECT_EQ(writable, 0) << "a full socket was reported writable";

    // Drain the peer; room appears and the watch fires.
    std::vector<char> sink(queued);
    std::size_t drained = 0;
    while (drained < queued) {
        auto n = ::read(s.fd[1], sink.data(), sink.size());
        if (n <= 0) break;
        drained += static_cast<std::size_t>(n);
    }
    ASSERT_TRUE(runLoopUntil([&] { return writable == 1; }, 10));
    queue.cancel(id);
}

TEST_F(QtMainQueueTest, ErrorsOnADescriptorAreReportedAsEveryWantedEvent) {
    // A writer blocked on a full pipe learns that the reader went away.
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
    std::string chunk(65536, 'x');
    while (::write(p[1], chunk.data(), chunk.size()) > 0) {
    }
    unsigned got = 0;
    MainQueue::TaskId writer = 0;
    writer = queue.watch(p[1], MainQueue::writable, [&](unsigned flags) {
        got = flags;
        queue.updateWatch(writer, 0);
    });
    runFence(0.03);
    ASSERT_EQ(got, 0u);
    ::close(p[0]);
    ASSERT_TRUE(runLoopUntil([&] { return got != 0; }, 10));
    EXPECT_EQ(got, MainQueue::writable);
    queue.cancel(writer);
    ::close(p[1]);

    // A reader and writer of a socket whose peer hung up hears about it on
    // both sides it asked for.
    SocketPair s;
    std::string chunk2(65536, 'y');
    while (::send(s.fd[0], chunk2.data(), chunk2.size(), MSG_NOSIGNAL) > 0) {
    }
    unsigned both = 0;
    MainQueue::TaskId id = 0;
    id = queue.watch(s.fd[0], MainQueue::readable | MainQueue::writable, [&](unsigned flags) {
        both = flags;
        queue.updateWatch(id, 0);
    });
    ::close(s.fd[1]);
    s.fd[1] = -1;
    ASSERT_TRUE(runLoopUntil([&] { return both != 0; }, 10));
    EXPECT_EQ(both, MainQueue::readable | MainQueue::writable);
    queue.cancel(id);
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(QtMainQueueTest, AWatchCancelledInsideItsCallbackWhoseDescriptorIsClosedStaysQuiet) {
    SocketPair s;
    int calls = 0;
    MainQueue::TaskId id = 0;
    id = queue.watch(s.fd[0], MainQueue::readable, [&](unsigned) {
        ++calls;
        queue.cancel(id);
        ::close(s.fd[0]);
        s.fd[0] = -1;
    });
    ASSERT_EQ(::write(s.fd[1], "x", 1), 1);
    ASSERT_TRUE(runLoopUntil([&] { return calls == 1; }, 10));
    // Another descriptor may now get the same number; the old watch must not
    // wake for it.
    SocketPair reuse;
    ASSERT_EQ(::write(reuse.fd[1], "y", 1), 1);
    runFence(0.05);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(queue.watchCount(), 0u);
    EXPECT_TRUE(warnings.take().empty()) << "Qt complained about a notifier";
}

TEST_F(QtMainQueueTest, TwoWatchesOnOneDescriptorBothHearIt) {
    SocketPair s;
    int readers = 0, writers = 0;
    auto r = queue.watch(s.fd[0], MainQueue::readable, [&](unsigned flags) {
        EXPECT_EQ(flags, MainQueue::readable);
        ++readers;
        char c;
        [[maybe_unused]] auto n = ::read(s.fd[0], &c, 1);
    });
    auto w = queue.watch(s.fd[0], MainQueue::writable, [&](unsigned flags) {
        EXPECT_EQ(flags, MainQueue::writable);
        ++writers;
    });
    ASSERT_EQ(::write(s.fd[1], "z", 1), 1);
    ASSERT_TRUE(runLoopUntil([&] { return readers >= 1 && writers >= 1; }, 10));
    queue.cancel(r);
    queue.cancel(w);
}

}  // namespace
}  // namespace vel

#include "platform/linux/dbus/LogindSleepInhibitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusUnixFileDescriptor>

#include <string>

#include <gtest/gtest.h>

#include "platform/linux/qt/QtMainQueue.h"
#include "support/FakeBusService.h"
#include "support/QtTestLoop.h"
#include "support/SessionBusTest.h"

namespace vel {
namespace {

using test::runLoopUntil;

constexpr const char* reason = "Devices are drawing on this computer with Vellora";

// logind's Inhibit as its manual describes it: the answer is one end of a
// pipe, and the lock lasts until every copy of that end is closed. The fake
// keeps the other end, so it sees the moment the lock is let go.
struct FakeLogind {
    explicit FakeLogind(const QString& address)
        : service(address, LogindSleepInhibitor::service, LogindSleepInhibitor::path, LogindSleepInhibitor::interface) {
        service.handlers["Inhibit"] = [this](const QDBusMessage& call) -> std::optional<QDBusMessage> {
            if (refusals > 0) {
                --refusals;
                return call.createErrorReply(QDBusError::AccessDenied, "Permission denied");
            }
            if (holdAnswers) return std::nullopt;
            return answer(call);
        };
    }
    ~FakeLogind() {
        if (lockEnd >= 0) ::close(lockEnd);
    }

    QDBusMessage answer(const QDBusMessage& call) {
        int p[2];
        EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
        if (lockEnd >= 0) ::close(lockEnd);
        lockEnd = p[0];
        QDBusUnixFileDescriptor handed(p[1]);  // a copy travels with the reply
        ::close(p[1]);
        return call.createReply(QVariant::fromValue(handed));
    }

    // True once nobody holds the other end of the lock any more.
    bool released() const {
        pollfd p{lockEnd, POLLIN, 0};
        return lockEnd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }
    bool lockHandedOut() const { return lockEnd >= 0; }

    test::FakeBusService service;
    int refusals = 0;
    bool holdAnswers = false;
    int lockEnd = -1;
};

// The descriptors of this process that are the far end of `pipeEnd`'s pipe.
std::vector<int> otherEndsInThisProcess(int pipeEnd) {
    struct stat mine {};
    ::fstat(pipeEnd, &mine);
    std::vector<int> out;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* e = dir ? ::readdir(dir) : nullptr) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] == '.' || fd == pipeEnd || fd == ::dirfd(dir)) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_ino == mine.st_ino) out.push_back(fd);
    }
    if (dir) ::closedir(dir);
    return out;
}

struct LogindSleepInhibitorTest : test::SessionBusTest {
    QtMainQueue queue;
};

TEST_F(LogindSleepInhibitorTest, HoldsAnIdleSleepBlockUntilReleasedWithoutLeakingTheLock) {
    FakeLogind logind(address);
    ASSERT_TRUE(logind.service.start());
    LogindSleepInhibitor inhibitor(queue, client->bus());
    EXPECT_TRUE(inhibitor.hold(reason));
    ASSERT_TRUE(runLoopUntil([&] { return inhibitor.held(); }, 10));
    EXPECT_TRUE(inhibitor.hold(reason)) << "holding again is harmless";

    auto calls = logind.service.callsOf("Inhibit");
    ASSERT_EQ(calls.size(), 1u) << "a second hold must not take a second lock";
    EXPECT_EQ(calls[0].arguments(), (QList<QVariant>{"idle:sleep", "Vellora", reason, "block"}));

    // Once the bus library has let go of the answer (logind and the bus
    // library share this process here), exactly one copy of the lock is
    // open, and a child process would not inherit it.
    std::vector<int> copies;
    EXPECT_TRUE(runLoopUntil(
        [&] {
            copies = otherEndsInThisProcess(logind.lockEnd);
            return copies.size() == 1;
        },
        10))
        << copies.size() << " copies of the lock stay open";
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(::fcntl(copies[0], F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(logind.released());

    inhibitor.release();
    EXPECT_FALSE(inhibitor.held());
    // The bus library's worker thread may still be dropping its last copy of
    // the answer, so give it a moment rather than racing it.
    EXPECT_TRUE(runLoopUntil([&] { return logind.released(); }, 10)) << "the lock outlived the release";
    inhibitor.release();  // releasing twice is harmless

    // Held again after a release: a new lock.
    EXPECT_TRUE(inhibitor.hold(reason));
    ASSERT_TRUE(runLoopUntil([&] { return inhibitor.held(); }, 10));
    EXPECT_EQ(logind.service.callsOf("Inhibit").size(), 2u);
}

TEST_F(LogindSleepInhibitorTest, AReleaseBeforeLogindAnswersLetsTheLockGoOnArrival) {
    FakeLogind logind(address);
    logind.holdAnswers = true;
    ASSERT_TRUE(logind.service.start());
    LogindSleepInhibitor inhibitor(queue, client->bus());
    inhibitor.hold(reason);
    ASSERT_TRUE(runLoopUntil([&] { return logind.service.held.size() == 1; }, 10));
    inhibitor.release();
    logind.service.send(logind.answer(logind.service.held[0]));
    ASSERT_TRUE(runLoopUntil([&] { return logind.released(); }, 10));
    EXPECT_FALSE(inhibitor.held());
}

TEST_F(LogindSleepInhibitorTest, ARefusalIsTriedAgainWhileTheHoldIsStillWanted) {
    FakeLogind logind(address);
    logind.refusals = 1;
    ASSERT_TRUE(logind.service.start());
    LogindSleepInhibitor inhibitor(queue, client->bus());
    EXPECT_TRUE(inhibitor.hold(reason));
    ASSERT_TRUE(runLoopUntil([&] { return inhibitor.held(); }, 10));
    EXPECT_EQ(logind.service.callsOf("Inhibit").size(), 2u);

    // Refused and then no longer wanted: no second attempt.
    inhibitor.release();
    logind.refusals = 1;
    inhibitor.hold(reason);
    ASSERT_TRUE(runLoopUntil([&] { return logind.service.callsOf("Inhibit").size() == 3; }, 10));
    inhibitor.release();
    bool fence = false;
    queue.postAfter(LogindSleepInhibitor::retryDelay + 0.2, [&] { fence = true; });
    ASSERT_TRUE(runLoopUntil([&] { return fence; }, 10));
    EXPECT_EQ(logind.service.callsOf("Inhibit").size(), 3u);
    EXPECT_FALSE(inhibitor.held());
}

TEST_F(LogindSleepInhibitorTest, WithoutLogindOrABusNothingIsHeldAndNothingFails) {
    // The private bus has no logind.
    LogindSleepInhibitor inhibitor(queue, client->bus());
    inhibitor.hold(reason);
    ASSERT_TRUE(runLoopUntil([&] { return inhibitor.unavailable(); }, 10));
    EXPECT_FALSE(inhibitor.held());
    EXPECT_FALSE(inhibitor.hold(reason));
    inhibitor.release();

    LogindSleepInhibitor offline(queue, QDBusConnection(QStringLiteral("vellora-no-such-connection")));
    EXPECT_TRUE(offline.unavailable());
    EXPECT_FALSE(offline.hold(reason));
    offline.release();
}

}  // namespace
}  // namespace vel

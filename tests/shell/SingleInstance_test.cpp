#include "shell/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/PollLoop.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace vel {
namespace {

struct SingleInstanceTest : ::testing::Test {
    ManualClock clock;
    PollLoop loop{clock};
    test::TempDir folder;
};

TEST_F(SingleInstanceTest, ALaterCopyFindsTheLockTakenAndBringsTheFirstForward) {
    auto first = SingleInstance::claim(folder.path());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->holdsLock());
    int shows = 0;
    first->listen(loop, [&] { ++shows; });

    EXPECT_EQ(SingleInstance::claim(folder.path()), nullptr) << "two copies held the lock";
    EXPECT_TRUE(SingleInstance::askRunningCopyToShow(folder.path()));
    EXPECT_TRUE(SingleInstance::askRunningCopyToShow(folder.path()));
    EXPECT_TRUE(loop.runUntil([&] { return shows == 2; }, 5));

    // Once the first copy ends, the next one is the first again.
    first.reset();
    EXPECT_FALSE(SingleInstance::askRunningCopyToShow(folder.path()));
    auto next = SingleInstance::claim(folder.path());
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->holdsLock());
}

TEST_F(SingleInstanceTest, ACopyThatAsksWhileTheFirstIsStillStartingIsAnsweredOnceItRuns) {
    // The first copy holds the lock, but its loop does not run yet (it is
    // still building its hub).
    auto first = SingleInstance::claim(folder.path());
    ASSERT_TRUE(first);
    EXPECT_TRUE(SingleInstance::askRunningCopyToShow(folder.path())) << "the request had nowhere to go";
    int shows = 0;
    first->listen(loop, [&] { ++shows; });
    EXPECT_TRUE(loop.runUntil([&] { return shows == 1; }, 5));
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedCopyIsReplaced) {
    // A bound socket file with nobody behind it, as a crash leaves one.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder.path() / "show.socket").string();
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    EXPECT_FALSE(SingleInstance::askRunningCopyToShow(folder.path()));
    auto copy = SingleInstance::claim(folder.path());
    ASSERT_TRUE(copy);
    int shows = 0;
    copy->listen(loop, [&] { ++shows; });
    EXPECT_TRUE(SingleInstance::askRunningCopyToShow(folder.path()));
    EXPECT_TRUE(loop.runUntil([&] { return shows == 1; }, 5));
}

// A shortcut's action handed to the running copy: the copy does it and says
// how it went; asking to come forward still works beside it.
TEST_F(SingleInstanceTest, AnActionIsDoneByTheRunningCopyAndItsAnswerComesBack) {
    using Reply = SingleInstance::ActionReply;
    using Answer = SingleInstance::ActionAnswer;
    auto first = SingleInstance::claim(folder.path());
    ASSERT_TRUE(first);
    int shows = 0;
    std::vector<std::string> asked;
    Answer next = Answer::done;
    first->listen(
        loop, [&] { ++shows; },
        [&](std::string_view action) {
            asked.emplace_back(action);
            return next;
        });
    const auto ask = [&](const std::string& action) {
        auto reply = std::async(std::launch::async,
                                [&, action] { return SingleInstance::askRunningCopyToAct(folder.path(), action, 20); });
        loop.runUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20);
        return reply.get();
    };
    struct Case {
        Answer answer;
        Reply reply;
    };
    const Case cases[] = {
        {Answer::done, Reply::done},
        {Answer::shortcutsOff, Reply::shortcutsOff},
        {Answer::unknownAction, Reply::unknownAction},
    };
    for (const Case& c : cases) {
        next = c.answer;
        EXPECT_EQ(ask("toggle-drawings"), c.reply);
    }
    EXPECT_EQ(asked, std::vector<std::string>(3, "toggle-drawings"));
    EXPECT_EQ(shows, 0) << "an action brought the window forward";

    EXPECT_TRUE(SingleInstance::askRunningCopyToShow(folder.path()));
    EXPECT_TRUE(loop.runUntil([&] { return shows == 1; }, 5));
    EXPECT_EQ(asked.size(), 3u);

    first.reset();
    EXPECT_EQ(SingleInstance::askRunningCopyToAct(folder.path(), "undo", 20), Reply::notRunning);
}

TEST_F(SingleInstanceTest, AnActionAskedWhileTheFirstCopyIsStillStartingIsDoneOnceItRuns) {
    auto first = SingleInstance::claim(folder.path());
    ASSERT_TRUE(first);
    auto reply =
        std::async(std::launch::async, [&] { return SingleInstance::askRunningCopyToAct(folder.path(), "undo", 20); });
    // The request waits while the first copy builds its hub.
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    std::vector<std::string> asked;
    first->listen(
        loop, [] {},
        [&](std::string_view action) {
            asked.emplace_back(action);
            return SingleInstance::ActionAnswer::done;
        });
    loop.runUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20);
    EXPECT_EQ(reply.get(), SingleInstance::ActionReply::done);
    EXPECT_EQ(asked, std::vector<std::string>{"undo"});
}

// The running copy accepts a shortcut's request, then its loop is held up
// (a busy hub on a loaded machine) for longer than a quiet connection is
// given: the line waiting in the socket is still the request, so the action
// is done and answered, and the main window does not come forward instead.
TEST_F(SingleInstanceTest, AnActionWaitingWhileTheLoopIsHeldUpIsStillDone) {
    auto first = SingleInstance::claim(folder.path());
    ASSERT_TRUE(first);
    int shows = 0;
    std::vector<std::string> asked;
    first->listen(
        loop, [&] { ++shows; },
        [&](std::string_view action) {
            asked.emplace_back(action);
            return SingleInstance::ActionAnswer::done;
        });
    auto address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder.path() / "show.socket").c_str());
    const int asking = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(asking, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "action toggle-drawings\n";
    ASSERT_EQ(::send(asking, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // One turn accepts the connection; the next comes six seconds later.
    loop.runOnce(1);
    clock.advance(6);
    std::string answer;
    loop.runUntil(
        [&] {
            char buffer[64];
            const ssize_t got = ::recv(asking, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) answer.append(buffer, static_cast<std::size_t>(got));
            return got == 0 || answer.find('\n') != std::string::npos;
        },
        5);
    ::close(asking);
    EXPECT_EQ(answer, "done\n");
    EXPECT_EQ(asked, std::vector<std::string>{"toggle-drawings"});
    EXPECT_EQ(shows, 0) << "the action was taken for a request to come forward";
}

// Copies from before actions were handed over: one that only connects still
// brings the first forward, and one that shows itself without answering an
// action leaves the asking copy with no answer rather than a false "done".
TEST_F(SingleInstanceTest, CopiesThatSpeakTheOlderHandOverAreStillUnderstood) {
    auto first = SingleInstance::claim(folder.path());
    ASSERT_TRUE(first);
    int shows = 0;
    first->listen(loop, [&] { ++shows; });
    auto address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder.path() / "show.socket").c_str());
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    loop.runUntil([] { return false; }, 0.2);
    EXPECT_EQ(shows, 0);
    clock.advance(6);
    EXPECT_TRUE(loop.runUntil([&] { return shows == 1; }, 5)) << "a quiet connection never counted";
    ::close(silent);

    first.reset();

    // An older running copy: it takes the connection as "show" and closes it.
    const int old = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(old, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(old, 4), 0);
    std::thread olderCopy([old] {
        const int peer = ::accept(old, nullptr, nullptr);
        if (peer >= 0) ::close(peer);
    });
    EXPECT_EQ(SingleInstance::askRunningCopyToAct(folder.path(), "undo", 20), SingleInstance::ActionReply::noAnswer);
    olderCopy.join();
    ::close(old);
}

TEST_F(SingleInstanceTest, TheRuntimeFolderIsPrivateOrNotUsed) {
    test::ScopedEnvironment env;
    struct Case {
        const char* name;
        std::optional<std::string> runtime;
        bool usable;
    };
    const std::string base = folder.path().string();
    std::filesystem::create_directories(folder.path() / "open");
    ::chmod((folder.path() / "open").c_str(), 0777);
    std::filesystem::create_directories(folder.path() / "elsewhere");
    std::filesystem::create_directories(folder.path() / "linked");
    std::filesystem::create_directory_symlink(folder.path() / "elsewhere", folder.path() / "linked" / "vellora");
    const Case cases[] = {
        {"unset", std::nullopt, false},
        {"relative", std::string("run"), false},
        {"fresh", base + "/fresh", true},
        {"loose modes are tightened", base + "/open", true},
        {"a link in its place", base + "/linked", false},
    };
    std::filesystem::create_directories(folder.path() / "fresh");
    std::filesystem::create_directories(folder.path() / "open" / "vellora");
    ::chmod((folder.path() / "open" / "vellora").c_str(), 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.set("XDG_RUNTIME_DIR", c.runtime);
        auto found = SingleInstance::defaultFolder();
        EXPECT_EQ(found.has_value(), c.usable);
        if (!found) continue;
        struct stat st {};
        ASSERT_EQ(::stat(found->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

}  // namespace
}  // namespace vel

#include "shell/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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

// The canvas window in a process of its own, started with nothing but a
// display in its environment: the web engine comes up, the page loads and
// runs, and the process is still there afterwards, whoever runs it (root
// included, where Chromium's sandbox refuses to start).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "ui/controller/WebWindowFixture.h"

namespace vel {
namespace {

using testing::webEnvironment;

// The probe with its standard output and error in one pipe the test reads.
class Probe {
public:
    ~Probe() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    bool start(const std::vector<std::string>& environment) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
        std::string program = CANVAS_WINDOW_PROBE;
        std::vector<char*> argv{program.data(), nullptr};
        std::vector<std::string> env = environment;
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        out_ = ends[0];
        if (failed != 0) pid_ = -1;
        return failed == 0;
    }

    // Reads until the output holds `text` or the probe's output ends; the
    // limit only guards against a hang.
    bool waitFor(const std::string& text, double limitSeconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (output.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const auto n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            output.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Whether the probe is still running; reaps it when it is not.
    bool alive() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        pid_ = -1;
        return false;
    }

    std::string output;

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

TEST(CanvasWindowProcessTest, TheWindowOpensAndTheProcessLivesOnForAnyUser) {
    if (webEnvironment.skipReason) GTEST_SKIP() << *webEnvironment.skipReason;
    test::TempDir home;
    for (const char* dir : {"config", "data", "cache", "run"}) std::filesystem::create_directories(home.path() / dir);
    ::chmod((home.path() / "run").c_str(), 0700);

    // Nothing that would let the engine off its sandbox by another way.
    Probe probe;
    ASSERT_TRUE(probe.start({
        "PATH=/usr/bin:/bin",
        "HOME=" + home.path().string(),
        "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
        "XDG_DATA_HOME=" + (home.path() / "data").string(),
        "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
        "XDG_RUNTIME_DIR=" + (home.path() / "run").string(),
        "DISPLAY=" + webEnvironment.x->name,
        "QT_QPA_PLATFORM=xcb",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.path() / "no-session-bus").string(),
    }));
    EXPECT_TRUE(probe.waitFor("answered 42\n", 60)) << (::geteuid() == 0 ? "as root: " : "") << probe.output;
    EXPECT_TRUE(probe.alive()) << probe.output;
}

}  // namespace
}  // namespace vel

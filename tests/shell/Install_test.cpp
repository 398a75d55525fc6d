// What a presenter installs and what the run script builds: `cmake --install`
// into a folder of the test's own, then the installed files and the installed
// program; the build's plan for the programs alone.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

extern char** environ;

namespace vel {
namespace {

namespace fs = std::filesystem;

struct Finished {
    int status = -1;
    std::string output;
};

// Runs a program found on PATH, its standard output and error kept.
Finished run(std::vector<std::string> arguments) {
    Finished result;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    char buffer[4096];
    for (;;) {
        const auto n = ::read(ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    if (failed != 0) return result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool executable(const fs::path& path) {
    return ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path);
}

TEST(InstallTest, TheProgramItsMenuEntryIconAndControllerPageAreInstalled) {
    test::TempDir prefix;
    const Finished install = run({"cmake", "--install", VELLORA_BUILD_DIR, "--prefix", prefix.path().string()});
    ASSERT_EQ(install.status, 0) << install.output;

    const fs::path program = prefix.path() / "bin" / "Vellora";
    ASSERT_TRUE(executable(program)) << install.output;
    const Finished version = run({program.string(), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "Vellora " VELLORA_VERSION "\n");

    // The menu entry starts the installed program and finds its icon.
    const fs::path entry = prefix.path() / "share" / "applications" / "vellora.desktop";
    const std::string desktop = readText(entry);
    EXPECT_NE(desktop.find("\nExec=" + program.string() + "\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nIcon=vellora\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nName=Vellora\n"), std::string::npos) << desktop;
    if (executable("/usr/bin/desktop-file-validate")) {
        const Finished valid = run({"desktop-file-validate", entry.string()});
        EXPECT_EQ(valid.status, 0) << valid.output;
        EXPECT_EQ(valid.output, "");
    }
    const fs::path icon = prefix.path() / "share" / "icons" / "hicolor" / "scalable" / "apps" / "vellora.svg";
    EXPECT_NE(readText(icon).find("<svg"), std::string::npos) << icon;

    // The controller page, ready to serve as /controller/ from an https
    // origin: its index page and every file it loads.
    const fs::path source = fs::path(VELLORA_SOURCE_DIR) / "resources";
    const fs::path page = prefix.path() / "share" / "vellora" / "controller";
    EXPECT_EQ(readText(page / "index.html"), readText(source / "controller.html"));
    for (const auto& file : fs::recursive_directory_iterator(source)) {
        if (!file.is_regular_file()) continue;
        const fs::path relative = fs::relative(file.path(), source);
        SCOPED_TRACE(relative.string());
        EXPECT_EQ(readText(page / relative), readText(file.path()));
    }
}

TEST(InstallTest, TheProgramsTargetBuildsNoTestOrBenchmark) {
    const Finished plan = run({"ninja", "-C", VELLORA_BUILD_DIR, "-t", "inputs", "programs"});
    ASSERT_EQ(plan.status, 0) << plan.output;
    EXPECT_NE(plan.output.find("src/shell/main.cpp"), std::string::npos) << "the program is not among them";
    std::istringstream lines(plan.output);
    for (std::string line; std::getline(lines, line);) {
        const bool testOrBench = line.starts_with("tests/") || line.starts_with("bench/") ||
                                 line.find("/tests/") != std::string::npos ||
                                 line.find("/bench/") != std::string::npos || line.find("gtest") != std::string::npos ||
                                 line.find("benchmark") != std::string::npos;
        EXPECT_FALSE(testOrBench) << line;
    }
}

}  // namespace
}  // namespace vel

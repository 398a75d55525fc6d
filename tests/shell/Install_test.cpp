// What a presenter installs and what the run script builds: `cmake --install`
// into a folder of the test's own, then the installed files and the installed
// program; the build's plan for the programs alone.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

using test::Finished;

// Runs a program found on PATH, its standard output and error kept together.
Finished run(const std::vector<std::string>& arguments) {
    return test::runToEnd(arguments, {.input = "", .errors = test::ChildProcess::Stream::intoOutput}, 600);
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
    ASSERT_EQ(install.status, 0) << install.out;

    const fs::path program = prefix.path() / "bin" / "Vellora";
    ASSERT_TRUE(executable(program)) << install.out;
    const Finished version = run({program.string(), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Vellora " VELLORA_VERSION "\n");

    // The menu entry starts the installed program and finds its icon.
    const fs::path entry = prefix.path() / "share" / "applications" / "vellora.desktop";
    const std::string desktop = readText(entry);
    EXPECT_NE(desktop.find("\nExec=" + program.string() + "\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nIcon=vellora\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nName=Vellora\n"), std::string::npos) << desktop;
    if (executable("/usr/bin/desktop-file-validate")) {
        const Finished valid = run({"desktop-file-validate", entry.string()});
        EXPECT_EQ(valid.status, 0) << valid.out;
        EXPECT_EQ(valid.out, "");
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
    ASSERT_EQ(plan.status, 0) << plan.out;
    // A unity build compiles main.cpp through a combined source in the program's own folder.
    const bool program = plan.out.find("src/shell/main.cpp") != std::string::npos ||
                         plan.out.find("src/shell/CMakeFiles/Vellora.dir/") != std::string::npos;
    EXPECT_TRUE(program) << "the program is not among them";
    std::istringstream lines(plan.out);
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

// Where a desktop settings page is opened: GNOME's settings program on its
// panel when the session is GNOME's and the program is really on the path,
// else a sentence for the window; the path search takes only executable files
// in absolute folders.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/TempDir.h"
#include "ui/main/SystemSettingsPage.h"

namespace vel::ui {
namespace {

using vel::test::TempDir;

// A program file in `folder`; `mode` decides whether it may run.
// A session naming the desktops of XDG_CURRENT_DESKTOP's list.
DesktopSession naming(const char* desktops) {
    return DesktopSession::parse([&](const char* name) -> const char* {
        return std::string_view(name) == "XDG_CURRENT_DESKTOP" ? desktops : nullptr;
    });
}

std::string install(const std::filesystem::path& folder, const std::string& name, mode_t mode = 0755) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / name;
    vel::test::writeFile(file, "#!/bin/sh\n");
    ::chmod(file.c_str(), mode);
    return file.string();
}

TEST(SystemSettingsPageTest, GnomeOpensItsPanelOnlyWhereOneExists) {
    TempDir dir;
    const std::string program = install(dir / "bin", "gnome-control-center");
    const std::string path = "/nonexistent:" + (dir / "bin").string();
    const std::string blueman = install(dir / "blueman", "blueman-manager");
    const std::string withBlueman = path + ":" + (dir / "blueman").string();

    struct Case {
        const char* name;
        SystemPage page;
        const char* desktop;
        std::string path;
        std::vector<std::string> argv;
    };
    const std::vector<Case> cases = {
        {"network on GNOME", SystemPage::network, "GNOME", path, {program, "network"}},
        {"bluetooth on Ubuntu's GNOME", SystemPage::bluetooth, "ubuntu:GNOME", path, {program, "bluetooth"}},
        {"accessibility on GNOME Classic",
         SystemPage::accessibility,
         "GNOME-Classic:GNOME",
         path,
         {program, "universal-access"}},
        {"screen recording has no panel", SystemPage::screenRecording, "GNOME", path, {}},
        {"automation has no panel", SystemPage::automation, "GNOME", path, {}},
        {"KDE session: the program would refuse", SystemPage::network, "KDE", path, {}},
        {"no session named", SystemPage::network, "", path, {}},
        {"a name that only contains GNOME", SystemPage::network, "NOTGNOME", path, {}},
        {"not on the path", SystemPage::network, "GNOME", "/nonexistent:/also-not", {}},
        {"empty path", SystemPage::bluetooth, "GNOME", "", {}},
        {"bluetooth on XFCE with Blueman", SystemPage::bluetooth, "XFCE", withBlueman, {blueman}},
        {"bluetooth on GNOME: its own panel first",
         SystemPage::bluetooth,
         "GNOME",
         withBlueman,
         {program, "bluetooth"}},
        {"bluetooth on GNOME without its settings",
         SystemPage::bluetooth,
         "GNOME",
         (dir / "blueman").string(),
         {blueman}},
        {"Blueman opens no other page", SystemPage::network, "XFCE", withBlueman, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsPageLaunch launch = settingsPageLaunch(c.page, naming(c.desktop), c.path);
        EXPECT_EQ(launch.argv, c.argv);
        // Exactly one of the two: a program to start, or words to show.
        EXPECT_NE(launch.argv.empty(), launch.explanation.empty());
    }
}

TEST(SystemSettingsPageTest, EveryPageHasItsOwnExplanation) {
    std::set<std::string> seen;
    for (SystemPage page : {SystemPage::network, SystemPage::bluetooth, SystemPage::screenRecording,
                            SystemPage::automation, SystemPage::accessibility}) {
        const std::string text = settingsPageLaunch(page, naming("XFCE"), "/usr/bin").explanation;
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("macOS"), std::string::npos) << text;
        EXPECT_EQ(text.find("System Settings"), std::string::npos) << text;
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

TEST(SystemSettingsPageTest, ThePathSearchTakesOnlyRunnableFilesInAbsoluteFolders) {
    TempDir dir;
    install(dir / "plain", "tool", 0644);
    std::filesystem::create_directories(dir / "folder" / "tool");
    const std::string runnable = install(dir / "bin", "tool");
    install(dir / "later", "tool");
    const std::string plain = (dir / "plain").string();
    const std::string folder = (dir / "folder").string();
    const std::string bin = (dir / "bin").string();

    struct Case {
        const char* name;
        std::string program, path;
        std::optional<std::string> found;
    };
    const std::vector<Case> cases = {
        {"not executable, then executable", "tool", plain + ":" + bin, runnable},
        {"a folder of that name is skipped", "tool", folder + ":" + bin, runnable},
        {"the first match wins", "tool", bin + ":" + (dir / "later").string(), runnable},
        {"a trailing slash", "tool", bin + "/", runnable},
        {"empty entries are skipped", "tool", "::" + bin, runnable},
        {"only a non-runnable file", "tool", plain, std::nullopt},
        {"a relative folder is never searched", "tool", "bin", std::nullopt},
        {"a name with a slash is no program name", "bin/tool", dir.path().string(), std::nullopt},
        {"no name", "", bin, std::nullopt},
    };
    // The relative entry would find dir/bin/tool from dir.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findOnPath(c.program, c.path), c.found);
    }
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace vel::ui

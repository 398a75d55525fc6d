// The login item as the desktop sees it: the entry is written into a
// temporary config folder and started by GLib's own desktop-entry launcher
// (`gio launch`), so the Exec line is read exactly as a login session reads it.

#include "platform/linux/autostart/XdgAutostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace vel {
namespace {

constexpr const char* launcher = "/usr/bin/gio";

// A program that writes the path it was started as into `marker`.
void writeRecorder(const std::filesystem::path& program, const std::filesystem::path& marker) {
    std::filesystem::create_directories(program.parent_path());
    test::writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.string() + "'\n");
    ::chmod(program.c_str(), 0755);
}

TEST(XdgAutostartTest, TheDesktopsLauncherStartsExactlyTheProgramWhateverItsPathHolds) {
    if (::access(launcher, X_OK) != 0) GTEST_SKIP() << "gio is not installed";
    const std::string folders[] = {
        "plain",      "with spaces", "double\"quote",      "single'quote", "dollar $HOME and ${X}",
        "back`tick`", "back\\slash", "semi;colon & pipe|", "tab\there",    "new\nline",
        "ünïcödé ✓",
    };
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        test::TempDir dir;
        const auto program = dir.path() / folder / "vellora";
        const auto marker = dir.path() / "started-as";
        writeRecorder(program, marker);
        XdgAutostart item(dir.path() / "config", program);

        ASSERT_TRUE(item.setEnabled(true));
        ASSERT_TRUE(item.enabled());
        test::ChildProcess gio(launcher, {"launch", item.entryPath().string()});
        const auto status = gio.waitExit(30);
        ASSERT_TRUE(status) << "gio launch did not end";
        // The recorder ran in the background; wait for its file, boundedly.
        for (int i = 0; i < 3000 && test::readFile(marker).empty(); ++i) ::usleep(10'000);
        EXPECT_EQ(test::readFile(marker), program.string()) << gio.err() << test::readFile(item.entryPath());
    }
}

TEST(XdgAutostartTest, SwitchingOnAndOffWritesAndRemovesTheEntry) {
    test::TempDir dir;
    XdgAutostart item(dir.path() / "config", "/usr/bin/vellora");
    EXPECT_FALSE(item.enabled());
    EXPECT_EQ(item.entryPath(), dir.path() / "config" / "autostart" / "vellora.desktop");

    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.enabled());
    const std::string text = test::readFile(item.entryPath());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
    EXPECT_NE(text.find("\nExec=\"/usr/bin/vellora\"\n"), std::string::npos) << text;
    // A literal percent sign is doubled, or launchers would read a field
    // code. (GLib looks the program up before undoing the doubling, so it is
    // not in the launcher table above.)
    EXPECT_EQ(XdgAutostart::execArgument("/opt/50%/vellora"), "\"/opt/50%%/vellora\"");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(item.entryPath().parent_path()), {}), 1);

    // Twice on is still one entry; off removes it, and off again is fine.
    ASSERT_TRUE(item.setEnabled(true));
    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
    EXPECT_FALSE(item.enabled());
    EXPECT_TRUE(item.setEnabled(false));
}

TEST(XdgAutostartTest, AnEntryTheDesktopWasToldToSkipReadsAsOff) {
    const struct {
        const char* text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=vellora\n", true},
        {"[Desktop Entry]\nExec=vellora\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=vellora\nHidden = true\n", false},
        {"[Desktop Entry]\nExec=vellora\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=vellora\nX-GNOME-Autostart-enabled=true\nHidden=false\n", true},
        // Keys of another group say nothing about the entry.
        {"[Desktop Entry]\nExec=vellora\n[Desktop Action x]\nHidden=true\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::TempDir dir;
        XdgAutostart item(dir.path(), "/usr/bin/vellora");
        std::filesystem::create_directories(item.entryPath().parent_path());
        test::writeFile(item.entryPath(), c.text);
        EXPECT_EQ(item.enabled(), c.enabled);
    }
}

TEST(XdgAutostartTest, AFolderThatCannotBeMadeIsARefusal) {
    test::TempDir dir;
    // The config "folder" is a file, so no autostart folder can be made in it.
    test::writeFile(dir.path() / "config", "not a folder");
    XdgAutostart item(dir.path() / "config", "/usr/bin/vellora");
    EXPECT_FALSE(item.setEnabled(true));
    EXPECT_FALSE(item.enabled());
}

}  // namespace
}  // namespace vel

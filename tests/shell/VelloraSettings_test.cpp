// The settings window of the real program, driven as a screen reader drives
// it: Vellora runs as a child process on a private X server with its own
// config folder and registers on a private AT-SPI bus. The test opens the
// window from the menu bar, switches "Open Vellora at login" on and off and
// sees the autostart entry come and go, then goes to another tab; and the
// Permissions tab names another copy of the program that a desktop entry
// starts.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "AccessibleVellora.h"
#include "VelloraProcess.h"
#include "support/AtSpi.h"
#include "support/QtTestLoop.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::VelloraProcess;
using testing::AtSpi;
using testing::AtSpiNode;
using testing::XServer;

class VelloraSettingsTest : public test::AccessibleVelloraTest {
protected:
    void SetUp() override { launch(); }

    // Chooses Vellora > Settings… in the main window's menu bar; the settings
    // window once it is there.
    std::optional<AtSpiNode> openSettingsFromMenu() {
        const auto menu = atspi_.find(app_, ATSPI_ROLE_MENU_ITEM, "Vellora");
        if (!menu || !atspi_.press(*menu)) return std::nullopt;
        const auto item = atspi_.find(app_, ATSPI_ROLE_MENU_ITEM, "Settings\u2026");
        if (!item) return std::nullopt;
        AtSpi::waitFor([&] { return atspi_.hasState(*item, ATSPI_STATE_SHOWING); }, 20);
        if (!atspi_.press(*item)) return std::nullopt;
        return atspi_.find(app_, ATSPI_ROLE_FRAME, "Vellora Settings");
    }

    std::filesystem::path entry() const { return home_.path() / "config" / "autostart" / "vellora.desktop"; }
};

TEST_F(VelloraSettingsTest, OpenAtLoginWritesAndRemovesTheAutostartEntry) {
    const auto window = openSettingsFromMenu();
    ASSERT_TRUE(window) << "the settings window did not open\n" << vellora_.output();
    const auto general = atspi_.find(*window, ATSPI_ROLE_PAGE_TAB, "General");
    ASSERT_TRUE(general);
    EXPECT_TRUE(atspi_.hasState(*general, ATSPI_STATE_CHECKED));

    const auto login = atspi_.find(*window, ATSPI_ROLE_CHECK_BOX, "Open Vellora at login");
    ASSERT_TRUE(login) << vellora_.output();
    EXPECT_FALSE(atspi_.hasState(*login, ATSPI_STATE_CHECKED));
    EXPECT_FALSE(std::filesystem::exists(entry()));

    ASSERT_TRUE(atspi_.toggle(*login));
    ASSERT_TRUE(AtSpi::waitFor([&] { return std::filesystem::exists(entry()); }, 20)) << vellora_.output();
    EXPECT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*login, ATSPI_STATE_CHECKED); }, 20));
    const std::string text = test::readFile(entry());
    EXPECT_NE(text.find("\nExec=\"" + test::velloraProgram().string() + "\"\n"), std::string::npos) << text;

    ASSERT_TRUE(atspi_.toggle(*login));
    EXPECT_TRUE(AtSpi::waitFor([&] { return !std::filesystem::exists(entry()); }, 20)) << vellora_.output();
    EXPECT_TRUE(AtSpi::waitFor([&] { return !atspi_.hasState(*login, ATSPI_STATE_CHECKED); }, 20));
}

TEST_F(VelloraSettingsTest, AnEntryAlreadyThereShowsTheSwitchOnAndTabsSwitchPages) {
    // Written while the program runs: the switch reads it when the window's
    // content is made.
    std::filesystem::create_directories(entry().parent_path());
    test::writeFile(entry(), "[Desktop Entry]\nType=Application\nExec=vellora\n");
    const auto window = openSettingsFromMenu();
    ASSERT_TRUE(window) << vellora_.output();
    const auto login = atspi_.find(*window, ATSPI_ROLE_CHECK_BOX, "Open Vellora at login");
    ASSERT_TRUE(login);
    EXPECT_TRUE(atspi_.hasState(*login, ATSPI_STATE_CHECKED));

    const auto permissions = atspi_.find(*window, ATSPI_ROLE_PAGE_TAB, "Permissions");
    ASSERT_TRUE(permissions);
    ASSERT_TRUE(atspi_.press(*permissions));
    EXPECT_TRUE(atspi_.find(*window, ATSPI_ROLE_HEADING, "This copy of Vellora")) << vellora_.output();
    EXPECT_TRUE(atspi_.find(*window, ATSPI_ROLE_PUSH_BUTTON, "Copy Details"));
    EXPECT_FALSE(atspi_.find(*window, ATSPI_ROLE_CHECK_BOX, "Open Vellora at login", 0));
}

TEST_F(VelloraSettingsTest, ThePermissionsTabCountsAnotherCopyThatADesktopEntryStarts) {
    // A second copy in a folder of the build tree (copies in temporary
    // places are ignored, and the test's home is one), started by an entry
    // in the user's application folder. Its file is only ever looked at.
    std::string folder = std::string(VELLORA_BUILD_DIR) + "/tests/other-copy-XXXXXX";
    if (folder.starts_with("/tmp/") || folder.starts_with("/var/tmp/"))
        GTEST_SKIP() << "the build tree is in a temporary place, where copies do not count";
    ASSERT_TRUE(::mkdtemp(folder.data()));
    struct Remove {
        std::string path;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } remove{folder};
    test::writeFile(folder + "/Vellora", "not run");
    const std::filesystem::path applications = home_.path() / "data" / "applications";
    std::filesystem::create_directories(applications);
    test::writeFile(applications / "vellora-build.desktop",
                    "[Desktop Entry]\nType=Application\nName=Vellora (build)\nExec=\"" + folder + "/Vellora\" %U\n");

    const auto window = openSettingsFromMenu();
    ASSERT_TRUE(window) << vellora_.output();
    const auto permissions = atspi_.find(*window, ATSPI_ROLE_PAGE_TAB, "Permissions");
    ASSERT_TRUE(permissions);
    ASSERT_TRUE(atspi_.press(*permissions));
    EXPECT_TRUE(atspi_.find(*window, ATSPI_ROLE_LABEL, "Other copies of Vellora are on this computer"))
        << vellora_.output();
    EXPECT_TRUE(atspi_.find(*window, ATSPI_ROLE_LABEL, "Plus 1 in build or archive folders."));
}

}  // namespace
}  // namespace vel

// The settings window of the real program, driven as a screen reader drives
// it: Vellora runs as a child process on a private X server with its own
// config folder and registers on a private AT-SPI bus. The test opens the
// window from the menu bar, switches "Open Vellora at login" on and off and
// sees the autostart entry come and go, then goes to another tab; the Tools
// section's "Change Order…" opens the window on its Tools tab; the
// Permissions tab names another copy of the program that a desktop entry
// starts; the window opens centred over the main window, and a button's
// outcome shows beside it.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "AccessibleVellora.h"
#include "ProgramPhone.h"
#include "support/AtSpi.h"
#include "support/QtTestLoop.h"
#include "ui/main/SystemSettingsPage.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::AtSpi;
using test::AtSpiNode;
using test::XServer;

class VelloraSettingsTest : public test::AccessibleVelloraTest {
protected:
    void SetUp() override { launch(); }

    std::filesystem::path entry() const { return home_.path() / "config" / "autostart" / "vellora.desktop"; }

    // Clicks the middle of `node` through the X server as a person would,
    // first scrolling the window under the pointer until it is on screen and
    // stays put.
    bool clickOnScreen(const AtSpiNode& node) {
        std::optional<AtSpi::Extents> last;
        for (int tries = 0; tries < 80; ++tries) {
            const auto box = atspi_.extents(node);
            if (!box || box->width <= 0) return false;
            const int x = box->x + box->width / 2, y = box->y + box->height / 2;
            const bool still = last && last->x == box->x && last->y == box->y;
            last = box;
            if (y < 0 || y >= XServer::height - 8)
                x_.click(x, XServer::height / 2, y < 0 ? 4 : 5);
            else if (still)
                return x_.click(x, y), true;
            AtSpi::waitFor([] { return false; }, 0.1);
        }
        return false;
    }
};

// The tool ids a device's toolbar shows, from the state document it reads.
std::vector<std::string> toolbarOf(test::ProgramPhone& phone) {
    const Json state = phone.events(Json::array());
    std::vector<std::string> tools;
    if (state.is_object() && state.contains("toolbar") && state["toolbar"].is_array())
        for (const Json& tool : state["toolbar"])
            if (tool.is_string()) tools.push_back(tool.get<std::string>());
    return tools;
}

bool shows(const std::vector<std::string>& toolbar, const std::string& tool) {
    return std::find(toolbar.begin(), toolbar.end(), tool) != toolbar.end();
}

std::string listed(const std::vector<std::string>& tools) {
    std::string out;
    for (const std::string& tool : tools) out += tool + " ";
    return out;
}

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

TEST_F(VelloraSettingsTest, ASwitchedOffToolLeavesADevicesToolbarAtOnce) {
    const auto phone = phoneAllowedInTheWindow();
    ASSERT_TRUE(phone);
    ASSERT_TRUE(shows(toolbarOf(*phone), "pen")) << listed(toolbarOf(*phone));

    const auto window = openSettingsFromMenu();
    ASSERT_TRUE(window) << vellora_.output();
    ASSERT_TRUE(goTo(*window, "Tools"));
    const auto pen = atspi_.find(*window, ATSPI_ROLE_CHECK_BOX, "Pen");
    ASSERT_TRUE(pen) << "no switch named Pen on the Tools tab";
    EXPECT_TRUE(atspi_.hasState(*pen, ATSPI_STATE_CHECKED));
    ASSERT_TRUE(atspi_.toggle(*pen));

    std::vector<std::string> toolbar;
    EXPECT_TRUE(AtSpi::waitFor(
        [&] {
            toolbar = toolbarOf(*phone);
            return !toolbar.empty() && !shows(toolbar, "pen");
        },
        20))
        << listed(toolbar) << "\n"
        << vellora_.output();
    EXPECT_TRUE(AtSpi::waitFor([&] { return !atspi_.hasState(*pen, ATSPI_STATE_CHECKED); }, 20));
}

TEST_F(VelloraSettingsTest, ChangeOrderAfterTheFirstToolChoiceOpensTheToolsTabAndTheProgramGoesOn) {
    // The first choice brings the main window's Tools section; the settings
    // window has not been made this run.
    const auto everyTool = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Show Every Tool");
    ASSERT_TRUE(everyTool) << vellora_.output();
    ASSERT_TRUE(clickOnScreen(*everyTool));
    const auto changeOrder = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Change Order\u2026");
    ASSERT_TRUE(changeOrder) << "no Tools section after the choice\n" << vellora_.output();
    ASSERT_TRUE(clickOnScreen(*changeOrder));

    const auto window = atspi_.find(app_, ATSPI_ROLE_FRAME, "Vellora Settings");
    ASSERT_FALSE(vellora_.exited()) << "Vellora ended\n" << vellora_.output();
    ASSERT_TRUE(window) << "the settings window did not open\n" << vellora_.output();
    const auto tools = atspi_.find(*window, ATSPI_ROLE_PAGE_TAB, "Tools");
    ASSERT_TRUE(tools);
    EXPECT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*tools, ATSPI_STATE_CHECKED); }, 20));
    EXPECT_TRUE(atspi_.find(*window, ATSPI_ROLE_CHECK_BOX, "Pen")) << "the Tools tab is not the one showing";

    // Both windows go on answering, and so does the server.
    EXPECT_FALSE(vellora_.exited()) << vellora_.output();
    EXPECT_TRUE(atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Change Order\u2026"));
    ASSERT_TRUE(goTo(*window, "General"));
    EXPECT_TRUE(atspi_.find(*window, ATSPI_ROLE_CHECK_BOX, "Open Vellora at login")) << vellora_.output();
    EXPECT_NE(test::httpGet(port_, "/").status, 0) << "the server no longer answers";
    EXPECT_FALSE(vellora_.exited()) << vellora_.output();
}

TEST_F(VelloraSettingsTest, AForgottenDeviceIsListedNoMoreAndMustAskAgain) {
    const auto phone = phoneAllowedInTheWindow();
    ASSERT_TRUE(phone);

    const auto window = openSettingsFromMenu();
    ASSERT_TRUE(window) << vellora_.output();
    ASSERT_TRUE(goTo(*window, "Connections"));
    const auto forget = atspi_.find(*window, ATSPI_ROLE_PUSH_BUTTON, "Forget Ann's Phone");
    ASSERT_TRUE(forget) << "the allowed phone is not listed among the allowed devices\n" << vellora_.output();
    ASSERT_TRUE(atspi_.press(*forget));

    EXPECT_TRUE(AtSpi::waitFor(
        [&] { return !atspi_.find(*window, ATSPI_ROLE_PUSH_BUTTON, "Forget Ann's Phone", 0).has_value(); }, 20));
    EXPECT_TRUE(atspi_.find(*window, ATSPI_ROLE_LABEL,
                            "Devices you allow with \"Always allow this device\" appear here and connect without "
                            "asking."));
    std::string admission;
    EXPECT_TRUE(AtSpi::waitFor(
        [&] {
            admission = phone->admission();
            return admission == "pending";
        },
        20))
        << "a forgotten phone was " << admission;
}

TEST_F(VelloraSettingsTest, TheWindowOpensCentredOverTheMainWindow) {
    const auto main = atspi_.find(app_, ATSPI_ROLE_FRAME, "Vellora");
    ASSERT_TRUE(main) << vellora_.output();
    const auto window = openSettingsFromMenu();
    ASSERT_TRUE(window) << vellora_.output();
    const auto centre = [&](const AtSpiNode& node) -> std::optional<std::pair<int, int>> {
        const auto e = atspi_.extents(node);
        if (!e || e->width <= 0) return std::nullopt;
        return std::pair{e->x + e->width / 2, e->y + e->height / 2};
    };
    std::optional<std::pair<int, int>> over, settings;
    EXPECT_TRUE(AtSpi::waitFor(
        [&] {
            over = centre(*main);
            settings = centre(*window);
            return over && settings && std::abs(over->first - settings->first) <= 2 &&
                   std::abs(over->second - settings->second) <= 2;
        },
        10))
        << "main window centred at " << (over ? over->first : -1) << "," << (over ? over->second : -1)
        << ", settings window at " << (settings ? settings->first : -1) << "," << (settings ? settings->second : -1);
}

TEST_F(VelloraSettingsTest, ADevelopmentCopyShowsItsBuildAndNoUpdateSwitchThatCannotWork) {
    const auto window = openSettingsFromMenu();
    ASSERT_TRUE(window) << vellora_.output();
    // This copy has no bundle.json: it can't replace itself, so it never
    // checks on its own and its switch can't say it does.
    const auto automatic = atspi_.find(*window, ATSPI_ROLE_CHECK_BOX, "Check for updates automatically");
    ASSERT_TRUE(automatic);
    EXPECT_FALSE(atspi_.hasState(*automatic, ATSPI_STATE_CHECKED));

    ASSERT_TRUE(goTo(*window, "Permissions"));
    const std::string version = "Version: " VELLORA_VERSION " (" + std::to_string(VELLORA_BUILD) + ")";
    EXPECT_TRUE(atspi_.find(*window, ATSPI_ROLE_LABEL, QString::fromStdString(version))) << version;
}

// Nothing on this desktop opens these settings pages: each button says so
// under itself, brought into view wherever it is on the tab.
TEST_F(VelloraSettingsTest, AButtonsOutcomeShowsInTheSettingsWindow) {
    const auto window = openSettingsFromMenu();
    ASSERT_TRUE(window) << vellora_.output();
    ASSERT_TRUE(goTo(*window, "Permissions"));
    const std::pair<const char*, ui::SystemPage> buttons[] = {
        {"Open Accessibility Settings", ui::SystemPage::accessibility},
        {"Open Screen Recording Settings", ui::SystemPage::screenRecording},
        {"Open Automation Settings", ui::SystemPage::automation},
    };
    for (const auto& [title, page] : buttons) {
        SCOPED_TRACE(title);
        const auto open = atspi_.find(*window, ATSPI_ROLE_PUSH_BUTTON, title);
        ASSERT_TRUE(open) << vellora_.output();
        const QString sentence = QString::fromStdString(ui::settingsPageLaunch(page, DesktopSession{}, "").explanation);
        EXPECT_FALSE(atspi_.find(*window, ATSPI_ROLE_LABEL, sentence, 0));
        ASSERT_TRUE(atspi_.press(*open));
        const auto said = atspi_.find(*window, ATSPI_ROLE_LABEL, sentence);
        ASSERT_TRUE(said) << "the settings window did not say what the button did\n" << vellora_.output();
        EXPECT_TRUE(AtSpi::waitFor(
            [&] {
                const auto frame = atspi_.extents(*window);
                const auto box = atspi_.extents(*said);
                return frame && box && box->height > 0 && box->y >= frame->y &&
                       box->y + box->height <= frame->y + frame->height;
            },
            20))
            << "the sentence is out of view";
    }
}

// A desktop with nothing that opens folders: "Show in File Manager" says
// so, and where the file is, under the button.
class VelloraWithoutFileManagerTest : public test::AccessibleVelloraTest {
protected:
    void SetUp() override {
        // No desktop entries anywhere: nothing handles folders.
        environment_ = {"XDG_DATA_DIRS=" + (home_.path() / "no-desktop-entries").string()};
        launch();
    }
};

TEST_F(VelloraWithoutFileManagerTest, ShowInFileManagerSaysThereIsNoneAndWhereTheFileIs) {
    if (IsSkipped() || HasFatalFailure()) return;
    const auto window = openSettingsFromMenu();
    ASSERT_TRUE(window) << vellora_.output();
    ASSERT_TRUE(goTo(*window, "Permissions"));
    const auto show = atspi_.find(*window, ATSPI_ROLE_PUSH_BUTTON, "Show in File Manager");
    ASSERT_TRUE(show) << vellora_.output();
    ASSERT_TRUE(atspi_.press(*show));
    const std::string program = std::filesystem::canonical(test::velloraProgram()).string();
    EXPECT_TRUE(atspi_.find(
        *window, ATSPI_ROLE_LABEL,
        QString::fromStdString("There's no file manager on this computer to show it in. It is at " + program + ".")))
        << vellora_.output();
    EXPECT_FALSE(vellora_.exited());
}

}  // namespace
}  // namespace vel

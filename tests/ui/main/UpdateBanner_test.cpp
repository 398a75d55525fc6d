// The update banner: one card per phase of the updater, none while it has
// nothing to say, and buttons that reach the updater.

#include "ui/main/UpdateBanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingHubActions.h"

namespace vel::ui {
namespace {

using Kind = UpdatePhase::Kind;

UpdatePhase phase(Kind kind, std::string message = {}) {
    UpdatePhase p;
    p.kind = kind;
    p.message = std::move(message);
    return p;
}

UpdatePhase available(std::string version, std::int64_t build, std::string notes = {}) {
    UpdatePhase p = phase(Kind::available);
    p.version = std::move(version);
    p.build = build;
    p.notes = std::move(notes);
    return p;
}

std::vector<std::string> titles(const UpdateBanner& banner) {
    std::vector<std::string> out;
    for (const Button& b : banner.buttons) out.push_back(b.title);
    return out;
}

TEST(UpdateBannerTest, EachPhaseShowsItsCardAndIdleOrCheckingShowNothing) {
    struct Case {
        const char* name;
        UpdatePhase phase;
        bool shown;
        UpdateBanner::Card card;
        std::string title;
        Token fill;
        bool spinner;
        std::vector<std::string> buttons;
    };
    const std::vector<Case> cases = {
        {"idle", {}, false, {}, "", "", false, {}},
        {"checking", phase(Kind::checking), false, {}, "", "", false, {}},
        {"available",
         available("1.5", 61, "Faster pens."),
         true,
         UpdateBanner::Card::update,
         "Vellora 1.5 (61) is ready to install",
         "accent",
         false,
         {"Install and Restart", "Later"}},
        {"downloading",
         phase(Kind::downloading),
         true,
         UpdateBanner::Card::progress,
         "Downloading the update\u2026",
         "surface",
         true,
         {}},
        {"installing",
         phase(Kind::installing),
         true,
         UpdateBanner::Card::progress,
         "Installing. Vellora restarts in a moment.",
         "surface",
         true,
         {}},
        {"up to date",
         phase(Kind::upToDate),
         true,
         UpdateBanner::Card::upToDate,
         "Vellora is up to date (1.4 (57)).",
         "surface",
         false,
         {"OK"}},
        {"failed",
         phase(Kind::failed, "Couldn't check for updates. Check this computer is online, then try again."),
         true,
         UpdateBanner::Card::failure,
         "Couldn't check for updates. Check this computer is online, then try again.",
         "coral",
         false,
         {"Download from vellora.example", "Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubSnapshot hub;
        hub.update = c.phase;
        hub.versionLabel = "1.4 (57)";
        const auto banner = makeUpdateBanner(hub, 0);
        ASSERT_EQ(banner.has_value(), c.shown);
        if (!banner) continue;
        EXPECT_EQ(banner->card, c.card);
        EXPECT_EQ(banner->title, c.title);
        EXPECT_EQ(banner->fill, c.fill);
        EXPECT_EQ(banner->spinner, c.spinner);
        EXPECT_EQ(titles(*banner), c.buttons);
    }
}

TEST(UpdateBannerTest, TheRestartLineCountsTheDevicesARestartCutsOff) {
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "Vellora restarts to finish. It takes a few seconds."},
        {1,
         "Vellora restarts to finish. 1 connected device disconnects for a few seconds, so install between "
         "sessions."},
        {3,
         "Vellora restarts to finish. 3 connected devices disconnect for a few seconds, so install between "
         "sessions."},
    };
    HubSnapshot hub;
    hub.update = available("2.0", 1);
    for (const auto& [devices, line] : cases) {
        const auto banner = makeUpdateBanner(hub, devices);
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->restartLine, line) << devices;
        EXPECT_EQ(banner->notes, "") << "no notes, no line for them";
        EXPECT_EQ(banner->fillOpacity, 0.35);
    }
}

TEST(UpdateBannerTest, TheButtonsInstallDismissOrOpenTheDownloadPage) {
    const std::vector<std::pair<UpdatePhase, std::vector<std::string>>> cases = {
        {available("2.0", 1), {"installUpdate()", "dismissUpdate()"}},
        {phase(Kind::upToDate), {"dismissUpdate()"}},
        {phase(Kind::failed, "No."), {"openWebPage(https://www.vellora.example/download)", "dismissUpdate()"}},
    };
    for (const auto& [phase, calls] : cases) {
        HubSnapshot hub;
        hub.update = phase;
        const auto banner = makeUpdateBanner(hub, 0);
        ASSERT_TRUE(banner);
        test::RecordingHubActions actions;
        for (const Button& b : banner->buttons) {
            ASSERT_TRUE(b.intent);
            dispatch(actions, *b.intent);
        }
        EXPECT_EQ(actions.calls, calls);
    }
}

}  // namespace
}  // namespace vel::ui

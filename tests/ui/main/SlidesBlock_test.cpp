#include "ui/main/SlidesBlock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vel::ui {
namespace {

using Phase = SlidesPort::Phase;

// The remote switched on, nothing found yet, Chrome control allowed.
HubSnapshot slidesOn() {
    HubSnapshot hub;
    hub.slidesEnabled = true;
    hub.slidesPermission = true;
    hub.slidesPhase = Phase::waiting;
    hub.slidesHeadline = "Waiting for a slideshow";
    hub.slidesShortTitle = "Slides remote waiting";
    hub.slidesStatus = "Start a slideshow in LibreOffice Impress or Google Slides in Chrome.";
    return hub;
}

TEST(SlidesBlockTest, OffIsOnlyTheSwitch) {
    const SlidesBlock block = makeSlidesBlock(HubSnapshot{});
    EXPECT_EQ(block.remote.title, "Slides remote");
    EXPECT_EQ(block.remote.subtitle, "LibreOffice Impress or Google Slides in Chrome");
    EXPECT_FALSE(block.remote.on);
    EXPECT_EQ(block.remote.flipped(true), Intent{intent::SetSlidesEnabled{true}});
    EXPECT_FALSE(block.banner || block.permission || block.bringForward || block.permissions);
}

TEST(SlidesBlockTest, OnShowsBannerSwitchAndPermissionsLink) {
    HubSnapshot hub = slidesOn();
    hub.slidesBringForward = true;
    const SlidesBlock block = makeSlidesBlock(hub);
    ASSERT_TRUE(block.banner);
    EXPECT_EQ(block.banner->style, slidesStyle(Phase::waiting));
    EXPECT_EQ(block.banner->style.symbol, "hourglass.circle.fill");
    EXPECT_EQ(block.banner->headline, "Waiting for a slideshow");
    ASSERT_TRUE(block.bringForward);
    EXPECT_EQ(block.bringForward->title, "Work in other apps while presenting");
    EXPECT_EQ(block.bringForward->subtitle, "Google Slides only: Chrome jumps forward briefly on each tap.");
    EXPECT_TRUE(block.bringForward->on);
    EXPECT_EQ(block.bringForward->flipped(false), Intent{intent::SetSlidesBringForward{false}});
    ASSERT_TRUE(block.permissions);
    EXPECT_EQ(block.permissions->title, "Permissions…");
    EXPECT_EQ(block.permissions->style, ButtonStyle::link);
    EXPECT_EQ(block.permissions->intent, Intent{intent::ShowSettings{"permissions"}});
}

struct SecondLineCase {
    const char* name;
    Phase phase;
    bool willSwitch;
    bool behind;
    std::optional<Label> warning;
    std::optional<std::string> note;
};

class SlidesSecondLineTest : public ::testing::TestWithParam<SecondLineCase> {};

TEST_P(SlidesSecondLineTest, FirstMatchWins) {
    const SecondLineCase& c = GetParam();
    HubSnapshot hub = slidesOn();
    hub.slidesPhase = c.phase;
    hub.slidesWillSwitch = c.willSwitch;
    hub.slidesBehind = c.behind;
    const SlidesBanner banner = *makeSlidesBlock(hub).banner;
    EXPECT_EQ(banner.style, slidesStyle(c.phase));
    EXPECT_EQ(banner.warning, c.warning);
    EXPECT_EQ(banner.note, c.note);
}

const Label kJump{"Chrome will jump forward briefly on each tap.", "exclamationmark.triangle.fill", "amber-ink"};

INSTANTIATE_TEST_SUITE_P(
    Lines, SlidesSecondLineTest,
    ::testing::Values(SecondLineCase{"WillSwitchWhileLive", Phase::live, true, false, kJump, std::nullopt},
                      SecondLineCase{"Live", Phase::live, false, false, std::nullopt,
                                     "Tap Previous or Next on your device."},
                      SecondLineCase{"Behind", Phase::waiting, false, true, std::nullopt, std::nullopt},
                      SecondLineCase{"Waiting", Phase::waiting, false, false, std::nullopt,
                                     "Start a slideshow in LibreOffice Impress or Google Slides in Chrome."}),
    [](const auto& info) { return std::string(info.param.name); });

struct PermissionCase {
    const char* name;
    std::optional<std::string> needed;
    std::optional<std::string> denied;
    bool chrome;
    std::optional<PermissionRow> row;
};

class SlidesPermissionTest : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(SlidesPermissionTest, TheOneStepStillMissing) {
    const PermissionCase& c = GetParam();
    HubSnapshot hub = slidesOn();
    hub.slidesAutomationNeeded = c.needed;
    hub.slidesAutomationDenied = c.denied;
    hub.slidesPermission = c.chrome;
    EXPECT_EQ(makeSlidesBlock(hub).permission, c.row);
}

const PermissionRow kAsk{
    Button{
        .title = "Allow Impress Control…", .style = ButtonStyle::primary, .intent = intent::RequestSlidesAutomation{}},
    "You're asked once."};
const PermissionRow kRefused{
    Button{.title = "Open Automation Settings", .intent = intent::OpenSystemSettings{SystemPage::automation}},
    "Turn on Impress for Vellora."};
const PermissionRow kChrome{
    Button{.title = "Allow Google Slides Control…", .intent = intent::RequestSlidesPermission{}},
    "Only needed for Google Slides in Chrome."};

INSTANTIATE_TEST_SUITE_P(
    Rows, SlidesPermissionTest,
    ::testing::Values(PermissionCase{"NeverAsked", "Impress", std::nullopt, true, kAsk},
                      // A program waiting for its first answer comes before a refused one and Chrome.
                      PermissionCase{"NeverAskedBeforeRefused", "Impress", "Impress", false, kAsk},
                      PermissionCase{"Refused", std::nullopt, "Impress", false, kRefused},
                      PermissionCase{"ChromeNotAllowed", std::nullopt, std::nullopt, false, kChrome},
                      PermissionCase{"AllGiven", std::nullopt, std::nullopt, true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel::ui

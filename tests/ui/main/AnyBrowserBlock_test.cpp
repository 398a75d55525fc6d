#include "ui/main/AnyBrowserBlock.h"

#include <gtest/gtest.h>

#include <string>

#include "SampleLinks.h"

namespace vel::ui {
namespace {

const std::string kWarning =
    "For guests who can't use the code above: iPhone and iPad without the app, Safari, Firefox or an older Chrome. "
    "Their drawing and Live view of your screen travel unencrypted on this Wi-Fi, so use it only on a network you "
    "trust. They can't use images or your Library. Turns off when you quit Vellora.";

TEST(AnyBrowserBlockTest, OffIsTheSwitchAndTheWarning) {
    const AnyBrowserBlock block = makeAnyBrowserBlock(HubSnapshot{}, false);
    EXPECT_EQ(block.toggle.title, "Let any browser draw (not encrypted)");
    EXPECT_FALSE(block.toggle.on);
    EXPECT_EQ(block.toggle.flipped(true), Intent{intent::SetPlainGuests{true}});
    EXPECT_EQ(block.toggle.flipped(false), Intent{intent::SetPlainGuests{false}});
    EXPECT_EQ(block.warning, kWarning);
    EXPECT_EQ(block.shows, AnyBrowserBlock::Shows::nothing);
    EXPECT_FALSE(block.qr);
    EXPECT_FALSE(block.copy);
}

TEST(AnyBrowserBlockTest, OnWithAnAddressTheCodeAndTheCopyCarryTheSameLink) {
    HubSnapshot hub;
    hub.plainGuestsEnabled = true;
    hub.plainURL = kPlain;
    AnyBrowserBlock block = makeAnyBrowserBlock(hub, false);
    EXPECT_TRUE(block.toggle.on);
    EXPECT_EQ(block.warning, kWarning);
    EXPECT_EQ(block.shows, AnyBrowserBlock::Shows::link);
    EXPECT_EQ(block.qr, (QrTile{kPlain, "QR code for drawing from any browser, not encrypted"}));
    EXPECT_EQ(block.title, "Any browser · not encrypted");
    EXPECT_EQ(block.scanText,
              "Scan with the Camera on any phone or tablet, or open the link in any browser on this Wi-Fi.");
    ASSERT_TRUE(block.copy);
    EXPECT_EQ(block.copy->target, CopyTarget::plainLink);
    EXPECT_EQ(block.copy->title, "Copy link");
    EXPECT_EQ(block.copy->symbol, "doc.on.doc");
    // No announcement for this one.
    EXPECT_EQ(block.copy->intent, Intent{(intent::CopyText{kPlain, false})});

    block = makeAnyBrowserBlock(hub, true);
    EXPECT_EQ(block.copy->title, "Copied");
    EXPECT_EQ(block.copy->symbol, "checkmark");
}

TEST(AnyBrowserBlockTest, OnWithoutAnAddressSaysSoAndShowsNoCode) {
    HubSnapshot hub;
    hub.plainGuestsEnabled = true;
    const AnyBrowserBlock block = makeAnyBrowserBlock(hub, false);
    EXPECT_EQ(block.shows, AnyBrowserBlock::Shows::noAddress);
    EXPECT_EQ(block.noAddressText, "Connect this computer to Wi-Fi to get this code.");
    EXPECT_FALSE(block.qr);
    EXPECT_FALSE(block.copy);
}

TEST(AnyBrowserBlockTest, AFailedQrCodeLeavesTheTextAndTheCopyButton) {
    HubSnapshot hub;
    hub.plainGuestsEnabled = true;
    hub.plainURL = kPlain;
    hub.plainQR = false;
    const AnyBrowserBlock block = makeAnyBrowserBlock(hub, false);
    EXPECT_EQ(block.shows, AnyBrowserBlock::Shows::link);
    EXPECT_FALSE(block.qr);
    EXPECT_EQ(block.title, "Any browser · not encrypted");
    EXPECT_TRUE(block.copy);
}

}  // namespace
}  // namespace vel::ui

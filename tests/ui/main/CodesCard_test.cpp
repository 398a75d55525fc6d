#include "ui/main/CodesCard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "SampleLinks.h"

namespace vel::ui {
namespace {

TEST(CodesCardTest, FixedTextsAndTheCloseButton) {
    const CodesCard card = makeCodesCard(HubSnapshot{});
    EXPECT_EQ(card.title, "Scan to draw on this screen");
    EXPECT_EQ(card.subtitle, "Be on the same Wi-Fi as this computer. You'll be asked to allow each person.");
    EXPECT_EQ(card.close.symbol, "xmark.circle.fill");
    EXPECT_EQ(card.close.accessibleLabel, "Close QR codes");
    EXPECT_EQ(card.close.intent, Intent{intent::ToggleConnectCodes{}});
    EXPECT_EQ(card.encrypted.title, "Encrypted");
    EXPECT_EQ(card.encrypted.symbol, "lock.fill");
    EXPECT_EQ(card.encrypted.detail, "Vellora app on iPhone or iPad, or Chrome or Edge on any other device.");
    EXPECT_EQ(card.anyBrowser.title, "Any browser · not encrypted");
    EXPECT_EQ(card.anyBrowser.symbol, "lock.open");
    EXPECT_EQ(card.anyBrowser.detail, "For Safari, Firefox and others. Drawing travels unencrypted on this Wi-Fi.");
    EXPECT_EQ(card.keyHint, "Press Esc or Ctrl+Alt+Super+C to close.");
}

const CodePlaceholder kNoCode{"Connect this computer to Wi-Fi to get a code.", false, std::nullopt};
const CodePlaceholder kOff{"This code is off", true,
                           Button{.title = "Turn On (Not Encrypted)", .intent = intent::SetPlainGuests{true}}};
const CodePlaceholder kOnNoAddress{"Connect this computer to Wi-Fi to get this code.", true, std::nullopt};

struct ColumnsCase {
    const char* name;
    bool online;
    bool plainOn;
    bool pairingQR;
    bool plainQR;
    std::optional<QrTile> leftQr;
    std::optional<CodePlaceholder> leftPlaceholder;
    std::optional<QrTile> rightQr;
    std::optional<CodePlaceholder> rightPlaceholder;
};

class CodesColumnsTest : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(CodesColumnsTest, TileOrPlaceholderOrNeither) {
    const ColumnsCase& c = GetParam();
    HubSnapshot hub;
    if (c.online) {
        hub.urls = {kLink};
        hub.pairingURL = kLink;
        hub.pairingHost = "192.168.1.20";
    }
    hub.plainGuestsEnabled = c.plainOn;
    if (c.online && c.plainOn) hub.plainURL = kPlain;
    hub.pairingQR = c.pairingQR;
    hub.plainQR = c.plainQR;
    const CodesCard card = makeCodesCard(hub);
    EXPECT_EQ(card.encrypted.qr, c.leftQr);
    EXPECT_EQ(card.encrypted.placeholder, c.leftPlaceholder);
    EXPECT_EQ(card.anyBrowser.qr, c.rightQr);
    EXPECT_EQ(card.anyBrowser.placeholder, c.rightPlaceholder);
}

const QrTile kLeft{kLink, "Encrypted QR code to connect"};
const QrTile kRight{kPlain, "QR code for any browser, not encrypted"};

INSTANTIATE_TEST_SUITE_P(
    States, CodesColumnsTest,
    ::testing::Values(
        ColumnsCase{"OnlineBrowsersOff", true, false, true, true, kLeft, std::nullopt, std::nullopt, kOff},
        ColumnsCase{"OnlineBrowsersOn", true, true, true, true, kLeft, std::nullopt, kRight, std::nullopt},
        ColumnsCase{"OfflineBrowsersOff", false, false, true, true, std::nullopt, kNoCode, std::nullopt, kOff},
        // On without an address: no "This code is off", and no button that
        // would replace the token guests already hold.
        ColumnsCase{"OfflineBrowsersOn", false, true, true, true, std::nullopt, kNoCode, std::nullopt, kOnNoAddress},
        // A code that cannot be made leaves its column to the title and text.
        ColumnsCase{"CodesFail", true, true, false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// On the built-in origin the encrypted code would open an error page: it
// gives way to the sentence and a way to Settings, and the any-browser code
// moves to the front.
TEST(CodesCardTest, OnTheBuiltInOriginTheAnyBrowserCodeLeads) {
    HubSnapshot hub;
    hub.urls = {kLink};
    hub.pairingURL = kLink;
    hub.plainGuestsEnabled = true;
    hub.plainURL = kPlain;
    hub.encryptedPageNeedsOrigin = true;
    const CodesCard card = makeCodesCard(hub);
    EXPECT_EQ(card.lead, CodesCard::Lead::anyBrowser);
    EXPECT_EQ(card.anyBrowser.qr, kRight);
    EXPECT_FALSE(card.encrypted.qr);
    ASSERT_TRUE(card.encrypted.placeholder);
    EXPECT_EQ(card.encrypted.placeholder->text,
              "The encrypted browser page needs an https address of your own: add it in Settings → Connections, or "
              "use the link for any browser.");
    ASSERT_TRUE(card.encrypted.placeholder->button);
    EXPECT_EQ(card.encrypted.placeholder->button->intent, Intent{intent::ShowSettings{"connections"}});
    EXPECT_EQ(card.encrypted.detail, "Needs an https address of your own. Until then, scan the code for any browser.")
        << "no caption naming what would scan a code that is not there";

    hub.encryptedPageNeedsOrigin = false;
    EXPECT_EQ(makeCodesCard(hub).lead, CodesCard::Lead::encrypted);
    EXPECT_EQ(makeCodesCard(hub).encrypted.detail,
              "Vellora app on iPhone or iPad, or Chrome or Edge on any other device.");
    EXPECT_EQ(makeCodesCard(hub).encrypted.qr, kLeft);
}

}  // namespace
}  // namespace vel::ui

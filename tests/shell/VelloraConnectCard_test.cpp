// The main window's Connect card driven as a screen reader and a keyboard
// drive it: Vellora runs as a child process on a private X server and
// registers on a private AT-SPI bus. The test switches tabs through AT-SPI,
// turns on drawing from any browser with the card's switch and sees the
// printed link and the card's code and copy button appear (or, on a computer
// without a network address, the sentence that says so); and types a USB
// code into the field from the keyboard. The floating card of codes, which
// the system-wide key brings up, is read and worked the same way.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "AccessibleVellora.h"
#include "app/Hub.h"
#include "app/StatusTexts.h"
#include "support/AtSpi.h"
#include "support/QtTestLoop.h"
#include "support/TempDir.h"
#include "ui/settings/SettingsView.h"

// clang-format off
#include "support/XServer.h"
#include <X11/keysym.h>
// clang-format on

namespace vel {
namespace {

using test::AtSpi;
using test::AtSpiNode;

class VelloraConnectCardTest : public test::AccessibleVelloraTest {
protected:
    void SetUp() override {
        launch();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto card = atspi_.find(app_, ATSPI_ROLE_PANEL, "Connections");
        ASSERT_TRUE(card) << "no Connect card\n" << vellora_.output();
        card_ = *card;
    }

    // A control of the card, by role and name.
    std::optional<AtSpiNode> control(AtspiRole role, const QString& name, double limitSeconds = 20) {
        return atspi_.find(card_, role, name, limitSeconds);
    }
    // Presses a tab; true once it shows as the chosen one.
    bool pressTab(const QString& name) {
        const auto tab = control(ATSPI_ROLE_PAGE_TAB, name);
        if (!tab || !atspi_.press(*tab)) return false;
        return AtSpi::waitFor(
            [&] {
                const auto now = control(ATSPI_ROLE_PAGE_TAB, name, 0);
                return now && atspi_.hasState(*now, ATSPI_STATE_CHECKED);
            },
            20);
    }

    AtSpiNode card_;
};

// Without an https address of the presenter's own the encrypted link would
// open an error page: the card opens on the Browser tab, whose first block is
// the code for any browser, as the codes card leads with it.
TEST_F(VelloraConnectCardTest, TheCardOpensOnTheTabWhoseFirstCodeWorks) {
    const auto browser = control(ATSPI_ROLE_PAGE_TAB, "Browser");
    ASSERT_TRUE(browser) << vellora_.output();
    EXPECT_TRUE(atspi_.hasState(*browser, ATSPI_STATE_CHECKED));
    EXPECT_TRUE(control(ATSPI_ROLE_CHECK_BOX, "Let any browser draw (not encrypted)"));
    EXPECT_FALSE(control(ATSPI_ROLE_IMAGE, "QR code for the connection link", 0.5));
    // The presenter's own choice of tab is kept.
    ASSERT_TRUE(pressTab("iPhone or iPad")) << vellora_.output();
    EXPECT_TRUE(control(ATSPI_ROLE_PAGE_TAB_LIST, "Connect with"));
}

TEST_F(VelloraConnectCardTest, TurningOnAnyBrowserDrawingShowsItsCodeAndCopyButton) {
    ASSERT_TRUE(control(ATSPI_ROLE_PAGE_TAB_LIST, "Connect"));
    ASSERT_TRUE(pressTab("Browser")) << vellora_.output();
    const auto toggle = control(ATSPI_ROLE_CHECK_BOX, "Let any browser draw (not encrypted)");
    ASSERT_TRUE(toggle) << vellora_.output();
    EXPECT_FALSE(atspi_.hasState(*toggle, ATSPI_STATE_CHECKED));
    EXPECT_FALSE(control(ATSPI_ROLE_PUSH_BUTTON, "Copy link", 0.5)) << "off: no link to copy";
    EXPECT_FALSE(test::lineAfter(vellora_.output(), "Any browser: ").has_value());

    ASSERT_TRUE(atspi_.toggle(*toggle));
    // The hub turned it on: the program prints the new link.
    std::optional<std::string> link;
    ASSERT_TRUE(
        AtSpi::waitFor([&] { return (link = test::lineAfter(vellora_.output(), "Any browser: ")).has_value(); }, 20))
        << vellora_.output();
    EXPECT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*toggle, ATSPI_STATE_CHECKED); }, 20));
    if (link->starts_with("http://127.0.0.1:")) {
        // This computer has no network address: the card says so instead
        // of showing a code no other device could use.
        EXPECT_TRUE(control(ATSPI_ROLE_LABEL, "Connect this computer to Wi-Fi to get this code."));
        EXPECT_FALSE(control(ATSPI_ROLE_PUSH_BUTTON, "Copy link", 0.5));
    } else {
        // The card shows the link's code and copy button.
        EXPECT_TRUE(control(ATSPI_ROLE_IMAGE, "QR code for drawing from any browser, not encrypted"));
        EXPECT_TRUE(control(ATSPI_ROLE_LABEL, "Any browser · not encrypted"));
        const auto copy = control(ATSPI_ROLE_PUSH_BUTTON, "Copy link");
        ASSERT_TRUE(copy);
        ASSERT_TRUE(atspi_.press(*copy));
        EXPECT_TRUE(control(ATSPI_ROLE_PUSH_BUTTON, "Copied")) << "the copy button says it copied";
    }

    // Off again: the code or the sentence goes, the switch stays.
    ASSERT_TRUE(atspi_.toggle(*toggle));
    EXPECT_TRUE(AtSpi::waitFor([&] { return !atspi_.hasState(*toggle, ATSPI_STATE_CHECKED); }, 20));
    EXPECT_TRUE(AtSpi::waitFor(
        [&] {
            return !control(ATSPI_ROLE_IMAGE, "QR code for drawing from any browser, not encrypted", 0) &&
                   !control(ATSPI_ROLE_LABEL, "Connect this computer to Wi-Fi to get this code.", 0);
        },
        20));
}

// On the built-in origin the Browser tab offers no encrypted link, which
// would open an error page: it says what the encrypted page needs and opens
// Settings, where an address that is not a bare https origin is refused with
// a sentence and a good one is kept and used by the card and the printed
// links at once.
TEST_F(VelloraConnectCardTest, TheEncryptedLinkWaitsForAnAddressOfThePresentersOwn) {
    const QString needed = QString::fromUtf8(ownOriginNeededText.data(), ownOriginNeededText.size());
    const QString linkCode = "QR code for the connection link";
    ASSERT_TRUE(pressTab("Browser")) << vellora_.output();
    EXPECT_TRUE(control(ATSPI_ROLE_LABEL, needed)) << vellora_.output();
    EXPECT_FALSE(control(ATSPI_ROLE_IMAGE, linkCode, 0.5));
    EXPECT_TRUE(control(ATSPI_ROLE_CHECK_BOX, "Let any browser draw (not encrypted)"));

    const auto openSettings = control(ATSPI_ROLE_PUSH_BUTTON, "Open Settings to add your own https address");
    ASSERT_TRUE(openSettings);
    ASSERT_TRUE(atspi_.press(*openSettings));
    const auto window = atspi_.find(app_, ATSPI_ROLE_FRAME, "Vellora Settings");
    ASSERT_TRUE(window) << vellora_.output();
    // Qt names a text field's role one way or the other by version: both are
    // looked for on each pass, so neither waits out the other's limit.
    const auto addressField = [&] {
        std::optional<test::AtSpiNode> node;
        AtSpi::waitFor(
            [&] {
                node = atspi_.find(*window, ATSPI_ROLE_TEXT, "Controller page address", 0);
                if (!node) node = atspi_.find(*window, ATSPI_ROLE_ENTRY, "Controller page address", 0);
                return node.has_value();
            },
            20);
        return node;
    };
    const auto field = addressField();
    ASSERT_TRUE(field) << vellora_.output();
    EXPECT_EQ(atspi_.text(*field), "");
    const auto save = atspi_.find(*window, ATSPI_ROLE_PUSH_BUTTON, "Save");
    ASSERT_TRUE(save);

    const auto frame = atspi_.extents(*window);
    ASSERT_TRUE(frame);
    x_.click(frame->x + 4, frame->y + 40);
    ASSERT_TRUE(atspi_.act(*field, {"SetFocus"}));
    ASSERT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*field, ATSPI_STATE_FOCUSED); }, 20));
    // A host name alone is no origin: refused, said, and nothing stored.
    x_.type("draw");
    ASSERT_TRUE(AtSpi::waitFor([&] { return atspi_.text(*field) == "draw"; }, 20));
    ASSERT_TRUE(atspi_.press(*save));
    const QString refused = QString::fromUtf8(ui::settings::text::originRefused.data(),
                                              static_cast<qsizetype>(ui::settings::text::originRefused.size()));
    EXPECT_TRUE(atspi_.find(*window, ATSPI_ROLE_LABEL, refused)) << vellora_.output();
    EXPECT_TRUE(control(ATSPI_ROLE_LABEL, needed, 0.5));

    const auto typed = addressField();
    ASSERT_TRUE(typed);
    ASSERT_TRUE(atspi_.act(*typed, {"SetFocus"}));
    ASSERT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*typed, ATSPI_STATE_FOCUSED); }, 20));
    x_.chord({XK_Control_L, XK_a});
    x_.type("https");
    x_.chord({XK_Shift_L, XK_colon});
    x_.chord({XK_slash});
    x_.chord({XK_slash});
    x_.type("draw");
    x_.chord({XK_period});
    x_.type("example");
    x_.chord({XK_period});
    x_.type("org");
    ASSERT_TRUE(AtSpi::waitFor([&] { return atspi_.text(*typed) == "https://draw.example.org"; }, 20))
        << atspi_.text(*typed).toStdString();
    const auto saveAgain = atspi_.find(*window, ATSPI_ROLE_PUSH_BUTTON, "Save");
    ASSERT_TRUE(saveAgain);
    ASSERT_TRUE(atspi_.press(*saveAgain));
    EXPECT_TRUE(AtSpi::waitFor([&] { return !atspi_.find(*window, ATSPI_ROLE_LABEL, refused, 0); }, 20));

    // The card offers the encrypted link again, or says there is no address
    // to put in one; the sentence is gone either way.
    EXPECT_TRUE(AtSpi::waitFor([&] { return !control(ATSPI_ROLE_LABEL, needed, 0); }, 20)) << vellora_.output();
    const bool online = AtSpi::waitFor(
        [&] { return test::lineAfter(vellora_.output(), "Pair a device: https://draw.example.org/").has_value(); }, 3);
    if (online) {
        EXPECT_TRUE(control(ATSPI_ROLE_IMAGE, linkCode));
    } else {
        EXPECT_TRUE(control(ATSPI_ROLE_LABEL, "Connect this computer to Wi-Fi or Ethernet to get a connection link."));
    }
    // The program gathers changes for half a second and writes them on a
    // thread of its own: the file follows what the windows already show.
    std::string text;
    EXPECT_TRUE(AtSpi::waitFor(
        [&] {
            text = test::readFile(home_.path() / "config" / "vellora" / "settings.json");
            return text.find("\"https://draw.example.org\"") != std::string::npos;
        },
        20))
        << text;
}

TEST_F(VelloraConnectCardTest, TheUsbCodeFieldTakesWhatIsTypedIntoIt) {
    ASSERT_TRUE(pressTab("iPhone or iPad")) << vellora_.output();
    ASSERT_TRUE(pressTab("USB cable")) << vellora_.output();
    const auto field = [&](double limit) {
        auto node = control(ATSPI_ROLE_ENTRY, "6-digit code from your iPhone or iPad", limit);
        return node ? node : control(ATSPI_ROLE_TEXT, "6-digit code from your iPhone or iPad", limit);
    }(20);
    ASSERT_TRUE(field) << vellora_.output();
    EXPECT_EQ(atspi_.text(*field), "");
    EXPECT_TRUE(control(ATSPI_ROLE_PUSH_BUTTON, "Connect"));
    EXPECT_FALSE(control(ATSPI_ROLE_PUSH_BUTTON, "Turn Off USB", 0.5)) << "no bridge yet";

    // The pointer over the window, so the keyboard reaches it; the field
    // takes the focus as an assistive tool gives it.
    const auto card = atspi_.extents(card_);
    ASSERT_TRUE(card);
    x_.click(card->x + 4, card->y + 40);
    ASSERT_TRUE(atspi_.act(*field, {"SetFocus"}));
    ASSERT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*field, ATSPI_STATE_FOCUSED); }, 20));
    x_.type("123 456");
    EXPECT_TRUE(AtSpi::waitFor([&] { return atspi_.text(*field) == "123 456"; }, 20))
        << atspi_.text(*field).toStdString();
}

TEST_F(VelloraConnectCardTest, TheCodesCardIsReadAndWorkedThroughTheAccessibilityTree) {
    const QString title = QStringLiteral("Scan to draw on this screen");
    const auto shownCard = [&](double limit) -> std::optional<AtSpiNode> {
        const auto node = atspi_.find(app_, ATSPI_ROLE_FRAME, title, limit);
        if (node && atspi_.hasState(*node, ATSPI_STATE_SHOWING)) return node;
        return std::nullopt;
    };
    EXPECT_FALSE(shownCard(0.5)) << "the card waits for its key";
    x_.chord({XK_Control_L, XK_Alt_L, XK_Super_L, XK_c});
    std::optional<AtSpiNode> card;
    ASSERT_TRUE(AtSpi::waitFor([&] { return (card = shownCard(0)).has_value(); }, 60)) << vellora_.output();
    const auto in = [&](AtspiRole role, const QString& name, double limit = 20) {
        return atspi_.find(*card, role, name, limit);
    };
    EXPECT_TRUE(in(ATSPI_ROLE_LABEL, "Press Esc or Ctrl+Alt+Super+C to close."));
    EXPECT_TRUE(in(ATSPI_ROLE_LABEL, "Any browser · not encrypted"));
    // On the built-in origin the encrypted column has no code: its caption
    // says what to do instead of naming what would scan one.
    EXPECT_TRUE(in(ATSPI_ROLE_LABEL, "Needs an https address of your own. Until then, scan the code for any browser."));
    EXPECT_FALSE(in(ATSPI_ROLE_LABEL, "Vellora app on iPhone or iPad, or Chrome or Edge on any other device.", 0));

    // Any browser is off: the card offers to turn it on, and pressing that
    // turns it on in the hub, which prints the link.
    const auto turnOn = in(ATSPI_ROLE_PUSH_BUTTON, "Turn On (Not Encrypted)");
    ASSERT_TRUE(turnOn) << vellora_.output();
    ASSERT_TRUE(atspi_.press(*turnOn));
    std::optional<std::string> link;
    ASSERT_TRUE(
        AtSpi::waitFor([&] { return (link = test::lineAfter(vellora_.output(), "Any browser: ")).has_value(); }, 20))
        << vellora_.output();
    // The card reads the hub again: the button is gone, and where there is
    // a network address its code is there, named as this card names it (the
    // main window's Connect card words its own code differently); without
    // one, the card says so.
    EXPECT_TRUE(AtSpi::waitFor([&] { return !in(ATSPI_ROLE_PUSH_BUTTON, "Turn On (Not Encrypted)", 0); }, 20));
    if (link->starts_with("http://127.0.0.1:")) {
        EXPECT_TRUE(in(ATSPI_ROLE_LABEL, "Connect this computer to Wi-Fi to get this code."));
        EXPECT_FALSE(in(ATSPI_ROLE_IMAGE, "QR code for any browser, not encrypted", 0.5));
    } else {
        EXPECT_TRUE(in(ATSPI_ROLE_IMAGE, "QR code for any browser, not encrypted")) << *link;
    }

    const auto close = in(ATSPI_ROLE_PUSH_BUTTON, "Close QR codes");
    ASSERT_TRUE(close);
    ASSERT_TRUE(atspi_.press(*close));
    EXPECT_TRUE(AtSpi::waitFor([&] { return !shownCard(0); }, 20)) << "closing hides the card";
}

}  // namespace
}  // namespace vel

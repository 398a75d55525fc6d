#include "ui/main/CodesCard.h"

#include "app/StatusTexts.h"

namespace vel::ui {

namespace {

CodeColumn encryptedColumn(const HubSnapshot& hub) {
    CodeColumn column;
    if (hub.encryptedPageNeedsOrigin) {
        column.placeholder =
            CodePlaceholder{std::string(ownOriginNeededText), true,
                            Button{.title = "Open Settings…", .intent = intent::ShowSettings{"connections"}}};
    } else if (hub.pairingURL.empty()) {
        column.placeholder = CodePlaceholder{"Connect this computer to Wi-Fi to get a code.", false, std::nullopt};
    } else if (hub.pairingQR) {
        column.qr = QrTile{hub.pairingURL, "Encrypted QR code to connect"};
    }
    column.title = "Encrypted";
    column.symbol = "lock.fill";
    // Under a column without a code the caption says what to do instead of
    // naming what would scan it.
    column.detail = hub.encryptedPageNeedsOrigin
                        ? "Needs an https address of your own. Until then, scan the code for any browser."
                        : "Vellora app on iPhone or iPad, or Chrome or Edge on any other device.";
    return column;
}

CodeColumn anyBrowserColumn(const HubSnapshot& hub) {
    CodeColumn column;
    if (!hub.plainGuestsEnabled) {
        column.placeholder =
            CodePlaceholder{"This code is off", true,
                            Button{.title = "Turn On (Not Encrypted)", .intent = intent::SetPlainGuests{true}}};
    } else if (hub.plainURL.empty()) {
        // Already on, only no address to put in a link. Turning it on again
        // would make a new token and cut off the guests of the old one.
        column.placeholder = CodePlaceholder{"Connect this computer to Wi-Fi to get this code.", true, std::nullopt};
    } else if (hub.plainQR) {
        column.qr = QrTile{hub.plainURL, "QR code for any browser, not encrypted"};
    }
    column.title = "Any browser · not encrypted";
    column.symbol = "lock.open";
    column.detail = "For Safari, Firefox and others. Drawing travels unencrypted on this Wi-Fi.";
    return column;
}

}  // namespace

CodesCard makeCodesCard(const HubSnapshot& hub) {
    CodesCard card;
    card.title = "Scan to draw on this screen";
    card.subtitle = "Be on the same Wi-Fi as this computer. You'll be asked to allow each person.";
    card.close = Button{.title = "",
                        .symbol = "xmark.circle.fill",
                        .accessibleLabel = "Close QR codes",
                        .intent = intent::ToggleConnectCodes{}};
    card.encrypted = encryptedColumn(hub);
    card.anyBrowser = anyBrowserColumn(hub);
    card.lead = hub.encryptedPageNeedsOrigin ? CodesCard::Lead::anyBrowser : CodesCard::Lead::encrypted;
    card.keyHint = "Press Esc or Ctrl+Alt+Super+C to close.";
    return card;
}

}  // namespace vel::ui

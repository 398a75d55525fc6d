#include "ui/main/AnyBrowserBlock.h"

namespace vel::ui {

AnyBrowserBlock makeAnyBrowserBlock(const HubSnapshot& hub, bool copied) {
    AnyBrowserBlock block;
    block.toggle = Toggle{"Let any browser draw (not encrypted)", "", hub.plainGuestsEnabled,
                          intent::SetPlainGuests{true}, intent::SetPlainGuests{false}};
    // With no encrypted code to point to, the warning says only what holds for
    // this one.
    block.warning =
        std::string(hub.encryptedPageNeedsOrigin
                        ? ""
                        : "For guests who can't use the code above: iPhone and iPad without the app, Safari, Firefox "
                          "or an older Chrome. ") +
        "Their drawing and Live view of your screen travel unencrypted on this Wi-Fi, so use it only on a network you "
        "trust. They can't use images or your Library. Turns off when you quit Vellora.";
    if (!hub.plainGuestsEnabled) return block;
    if (hub.plainURL.empty()) {
        block.shows = AnyBrowserBlock::Shows::noAddress;
        block.noAddressText = "Connect this computer to Wi-Fi to get this code.";
        return block;
    }
    block.shows = AnyBrowserBlock::Shows::link;
    if (hub.plainQR) block.qr = QrTile{hub.plainURL, "QR code for drawing from any browser, not encrypted"};
    block.title = "Any browser · not encrypted";
    block.scanText = "Scan with the Camera on any phone or tablet, or open the link in any browser on this Wi-Fi.";
    block.copy = CopyButton{CopyTarget::plainLink, copied ? "Copied" : "Copy link", copied ? "checkmark" : "doc.on.doc",
                            intent::CopyText{hub.plainURL, false}};
    return block;
}

}  // namespace vel::ui

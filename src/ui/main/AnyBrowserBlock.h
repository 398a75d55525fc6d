#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/main/Controls.h"
#include "ui/main/HubSnapshot.h"

namespace vel::ui {

// The switch for unencrypted drawing from any browser, its warning and,
// while on, the link's QR code with a copy button. The link itself is never
// shown as text.
struct AnyBrowserBlock {
    Toggle toggle;
    // Shown whether the switch is on or off.
    std::string warning;

    enum class Shows { nothing, link, noAddress };
    Shows shows = Shows::nothing;
    // Shows::link. No tile when no QR code can be made of the link.
    std::optional<QrTile> qr;
    std::string title;
    std::string scanText;
    std::optional<CopyButton> copy;
    // Shows::noAddress.
    std::string noAddressText;

    // Under the code, when no block above says it already: guests reach
    // this computer on the same network and port as the encrypted link, so
    // what keeps them out is said where they are let in.
    std::vector<std::string> networkNote;
    std::optional<Label> firewallWarning;
    std::optional<Button> openNetworkSettings;

    bool operator==(const AnyBrowserBlock&) const = default;
};

// `copied`: the block's copy button is showing its feedback.
AnyBrowserBlock makeAnyBrowserBlock(const HubSnapshot& hub, bool copied);

}  // namespace vel::ui

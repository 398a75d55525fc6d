#pragma once

#include <optional>
#include <string>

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

    bool operator==(const AnyBrowserBlock&) const = default;
};

// `copied`: the block's copy button is showing its feedback.
AnyBrowserBlock makeAnyBrowserBlock(const HubSnapshot& hub, bool copied);

}  // namespace vel::ui

// The any-browser link for unencrypted guests.

#include <algorithm>
#include <string>
#include <vector>

#include "app/Hub.h"
#include "app/PairingController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "base/Crypto.h"
#include "connections/lan/LANPairing.h"
#include "connections/protocol/Wire.h"

namespace vel {

// ---- Guests of the any-browser link --------------------------------------------

std::string Hub::plainURL() const {
    const PlainGuestsController& guests = plainGuestsController();
    if (!guests.plainGuestsEnabled || guests.plainToken().empty()) return {};
    const std::uint16_t port = linkPort();
    const std::optional<LANPairing> pairing =
        LANPairing::parse(pairingController().pairingURL(), controllerOrigins_, port);
    if (!pairing || pairing->host.empty()) return {};
    return "http://" + pairing->host + ":" + std::to_string(port) + std::string(wire::route::plainPage) + "?" +
           std::string(wire::query::plainToken) + "=" + guests.plainToken();
}

}  // namespace vel

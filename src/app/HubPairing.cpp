// How devices find the computer: the pairing links for its local addresses, the
// nearby announcement, and the any-browser link for unencrypted guests.

#include <algorithm>
#include <string>
#include <vector>

#include "app/Hub.h"
#include "base/Crypto.h"
#include "connections/lan/LANPairing.h"
#include "connections/protocol/Wire.h"

namespace vel {

// ---- Pairing links ------------------------------------------------------------

void Hub::refreshPairingURLs() {
    const network::OfferedAddresses offered =
        network ? network::offeredAddresses(*network) : network::OfferedAddresses{};
    std::vector<std::string> links;
    links.reserve(offered.addresses.size());
    const std::string hostKey = secureLAN->publicKey();
    const std::uint16_t port = linkPort();
    for (const std::string& address : offered.addresses) {
        links.push_back(LANPairing::link(address, token, hostKey, controllerOrigins, port));
    }

    // Runs every second: an unchanged network must not redraw the windows.
    urls.setIfChanged(std::move(links));
    networkLabels.setIfChanged(offered.labels);
    checkFirewall(clock.now());
}

std::vector<std::string> Hub::localAddresses() const {
    if (!network) return {};
    return network::orderedAddresses(network->addresses(), network->primaryInterface());
}

std::string Hub::pairingURL() const {
    const auto& links = urls.get();
    // A chosen link whose address went away is kept, so it comes back into
    // force when the address returns.
    if (std::find(links.begin(), links.end(), selectedURL.get()) != links.end()) return selectedURL;
    return links.empty() ? std::string() : links.front();
}

// ---- Guests of the any-browser link --------------------------------------------

std::string Hub::plainURL() const {
    const PlainGuestsController& guests = plainGuestsController();
    if (!guests.plainGuestsEnabled || guests.plainToken.empty()) return {};
    const std::uint16_t port = linkPort();
    const std::optional<LANPairing> pairing = LANPairing::parse(pairingURL(), controllerOrigins, port);
    if (!pairing || pairing->host.empty()) return {};
    return "http://" + pairing->host + ":" + std::to_string(port) + std::string(wire::route::plainPage) + "?" +
           std::string(wire::query::plainToken) + "=" + guests.plainToken;
}

// ---- Nearby announcement ---------------------------------------------------------

void Hub::updateNearbyDiscovery() {
    // Never announced before the presenter has read why the system asks
    // about the local network.
    if (servicesOn && !localNetworkExplained) return;
    if (servicesOn) settings.setValue(Keys::nearbyDiscoveryDisabled, Json(!nearbyEnabled.get()));

    if (nearbyEnabled && serverStatus.get() == serverReadyText) {
        // The outcome arrives later through publicationChanged.
        nearby->publish(hostName, secureLAN->publicKey());
        return;
    }
    nearby->stopPublishing();
    discoveryFailed = false;
}

void Hub::explainedLocalNetwork() {
    localNetworkExplained = true;
    // The presenter's own acknowledgement: kept whether or not the hub runs
    // with services.
    settings.setValue(Keys::localNetworkExplained, Json(true));
    updateNearbyDiscovery();
}

}  // namespace vel

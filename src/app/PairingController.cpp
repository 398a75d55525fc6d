// How devices find the computer: the pairing links for its local addresses and
// the nearby announcement.

#include "app/PairingController.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/Hub.h"
#include "app/NetworkAddresses.h"
#include "connections/lan/LANPairing.h"

namespace vel {

namespace {

class SilentDnsSdPublisher final : public DnsSdPublisher {
public:
    std::unique_ptr<DnsSdRegistration> publish(const DnsSdService&, Handler) override {
        return std::make_unique<DnsSdRegistration>();
    }
    std::string alternativeName(std::string_view name) const override { return std::string(name) + " #2"; }
};

}  // namespace

PairingController::PairingController(Hub& hub, HubServices& services)
    : network(std::move(services.network)),
      qr(std::move(services.qr)),
      firewall(std::move(services.firewall)),
      utilityQueue(std::move(services.utilityQueue)),
      dnsSd(services.dnsSd ? std::move(services.dnsSd) : std::make_shared<SilentDnsSdPublisher>()),
      hostName(services.hostName.empty() ? std::string(Hub::fallbackHostName) : std::move(services.hostName)),
      nearbyEnabled(hub.willChange, true),
      nearbyName(hub.willChange, hostName),
      localNetworkExplained(hub.willChange, false),
      discoveryFailed(hub.willChange, false),
      selectedURL(hub.willChange, {}),
      urls(hub.willChange, {}),
      networkLabels(hub.willChange, {}),
      firewallWarning(hub.willChange, {}),
      hub_(hub) {
    nearby = std::make_unique<NearbyComputers>(*dnsSd);

    Settings& settings = hub.settings;
    nearbyEnabled = !settings::boolValue(settings, Hub::Keys::nearbyDiscoveryDisabled).value_or(false);
    // Someone who already chose a Wi-Fi setting has seen the explanation,
    // whichever way they chose.
    localNetworkExplained = settings::boolValue(settings, Hub::Keys::localNetworkExplained).value_or(false) ||
                            settings.value(Hub::Keys::nearbyDiscoveryDisabled).has_value();
}

void PairingController::listen(const std::weak_ptr<Hub>& weak) {
    nearby->onPublication = [weak](const std::string& name) {
        if (auto hub = weak.lock()) hub->pairingController().publicationChanged(name);
    };
}

// ---- Pairing links ------------------------------------------------------------

void PairingController::refreshPairingURLs() {
    const network::OfferedAddresses offered = network::offeredAddresses(*network);
    std::vector<std::string> links;
    links.reserve(offered.addresses.size());
    const std::string hostKey = hub_.secureLAN->publicKey();
    const std::uint16_t port = hub_.linkPort();
    for (const std::string& address : offered.addresses) {
        links.push_back(LANPairing::link(address, hub_.token, hostKey, hub_.controllerOrigins, port));
    }

    // Runs every second: an unchanged network must not redraw the windows.
    urls.setIfChanged(std::move(links));
    networkLabels.setIfChanged(offered.labels);
    checkFirewall(hub_.clock.now());
}

std::vector<std::string> PairingController::localAddresses() const {
    return network::orderedAddresses(network->addresses(), network->primaryInterface());
}

std::string PairingController::pairingURL() const {
    const auto& links = urls.get();
    // A chosen link whose address went away is kept, so it comes back into
    // force when the address returns.
    if (std::find(links.begin(), links.end(), selectedURL.get()) != links.end()) return selectedURL;
    return links.empty() ? std::string() : links.front();
}

std::optional<QrImage> PairingController::qrImage(const std::string& text) const {
    return qr->image(text);
}

void PairingController::checkFirewall(double now) {
    if (!hub_.servicesOn || !utilityQueue) return;
    if (!(now - lastFirewallCheck > firewallCheckSpacing)) return;
    lastFirewallCheck = now;
    // The probe may take seconds (a firewall that is slow to answer); the
    // main thread never waits for it, and a hub gone by then hears nothing.
    MainQueue* main = &hub_.queue;
    utilityQueue->async([probe = firewall, main, weak = hub_.weak_from_this()] {
        std::string warning = probe->warning();
        main->post([weak, warning = std::move(warning)] {
            if (const std::shared_ptr<Hub> hub = weak.lock())
                hub->pairingController().firewallWarning.setIfChanged(warning);
        });
    });
}

// ---- Nearby announcement ---------------------------------------------------------

void PairingController::updateNearbyDiscovery() {
    // Never announced before the presenter has read why the system asks
    // about the local network.
    if (hub_.servicesOn && !localNetworkExplained) return;
    if (hub_.servicesOn) hub_.settings.setValue(Hub::Keys::nearbyDiscoveryDisabled, Json(!nearbyEnabled.get()));

    if (nearbyEnabled && hub_.serverStatus.get() == Hub::serverReadyText) {
        // The outcome arrives later through publicationChanged.
        nearby->publish(hostName, hub_.secureLAN->publicKey());
        return;
    }
    nearby->stopPublishing();
    discoveryFailed = false;
}

void PairingController::explainedLocalNetwork() {
    localNetworkExplained = true;
    // The presenter's own acknowledgement: kept whether or not the hub runs
    // with services.
    hub_.settings.setValue(Hub::Keys::localNetworkExplained, Json(true));
    updateNearbyDiscovery();
}

void PairingController::publicationChanged(const std::string& name) {
    discoveryFailed = name.empty();
    nearbyName = name.empty() ? hostName : name;
}

}  // namespace vel

// How devices find the computer: the pairing links for its local addresses and
// the nearby announcement.

#include "app/PairingController.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/DeviceServing.h"
#include "app/NetworkAddresses.h"
#include "base/Clock.h"
#include "base/MainQueue.h"
#include "base/Settings.h"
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

namespace {

PairingController::Services withStandIns(PairingController::Services services) {
    if (!services.dnsSd) services.dnsSd = std::make_shared<SilentDnsSdPublisher>();
    if (services.hostName.empty()) services.hostName = std::string(PairingController::fallbackHostName);
    return services;
}

}  // namespace

PairingController::PairingController(const ControllerContext& context, const DeviceServing& serving, Services services)
    : nearbyEnabled(context.willChange, true),
      nearbyName(context.willChange, services.hostName.empty() ? std::string(fallbackHostName) : services.hostName),
      localNetworkExplained(context.willChange, false),
      discoveryFailed(context.willChange, false),
      selectedURL(context.willChange, {}),
      urls(context.willChange, {}),
      networkKinds(context.willChange, {}),
      firewall(context.willChange, {}),
      context_(context),
      serving_(serving),
      services_(withStandIns(std::move(services))),
      nearby_(std::make_unique<NearbyComputers>(*services_.dnsSd)) {
    Settings& settings = context.settings;
    nearbyEnabled = !settings::boolValue(settings, Keys::nearbyDiscoveryDisabled).value_or(false);
    // Someone who already chose a Wi-Fi setting has seen the explanation,
    // whichever way they chose.
    localNetworkExplained = settings::boolValue(settings, Keys::localNetworkExplained).value_or(false) ||
                            settings.value(Keys::nearbyDiscoveryDisabled).has_value();
}

void PairingController::listen() {
    nearby_->onPublication.listen([weak = std::weak_ptr<PairingController*>(self_)](const std::string& name) {
        if (const auto self = weak.lock(); self && *self) (*self)->publicationChanged(name);
    });
}

// ---- Pairing links ------------------------------------------------------------

void PairingController::refreshPairingURLs() {
    const network::OfferedAddresses offered = network::offeredAddresses(*services_.network);
    std::vector<std::string> links;
    links.reserve(offered.addresses.size());
    const std::string hostKey = serving_.hostPublicKey();
    const std::uint16_t port = serving_.linkPort();
    for (const std::string& address : offered.addresses) {
        links.push_back(LANPairing::link(address, serving_.accessToken(), hostKey, serving_.linkOrigins(), port));
    }

    // Runs every second: an unchanged network must not redraw the windows.
    urls.setIfChanged(std::move(links));
    networkKinds.setIfChanged(offered.kinds);
    checkFirewall(context_.clock.now());
}

std::vector<std::string> PairingController::localAddresses() const {
    return network::orderedAddresses(services_.network->addresses(), services_.network->primaryInterface());
}

std::string PairingController::pairingURL() const {
    const auto& links = urls.get();
    // A chosen link whose address went away is kept, so it comes back into
    // force when the address returns.
    if (std::find(links.begin(), links.end(), selectedURL.get()) != links.end()) return selectedURL;
    return links.empty() ? std::string() : links.front();
}

std::optional<QrImage> PairingController::qrImage(const std::string& text) const {
    return services_.qr->image(text);
}

void PairingController::checkFirewall(double now) {
    if (!context_.servicesOn() || !services_.utilityQueue) return;
    if (!(now - lastFirewallCheck_ > firewallCheckSpacing)) return;
    lastFirewallCheck_ = now;
    // The probe may take seconds (a firewall that is slow to answer); the
    // main thread never waits for it, and a controller gone by then hears nothing.
    MainQueue* main = &context_.queue;
    services_.utilityQueue->async([probe = services_.firewall, main, weak = std::weak_ptr<PairingController*>(self_)] {
        FirewallFindings found = probe->findings();
        // Findings that keep nobody out are all the same to the presenter.
        if (!found.blocks()) found = {};
        main->post([weak, found] {
            if (const auto self = weak.lock(); self && *self) (*self)->firewall.setIfChanged(found);
        });
    });
}

// ---- Nearby announcement ---------------------------------------------------------

void PairingController::setNearbyEnabled(bool on) {
    nearbyEnabled = on;
    updateNearbyDiscovery();
}

bool PairingController::announcing() const {
    return nearby_->publishing();
}

void PairingController::serverFailed() {
    nearby_->stopPublishing();
}

void PairingController::selectURL(const std::string& url) {
    selectedURL = url;
}

void PairingController::updateNearbyDiscovery() {
    // Never announced before the presenter has read why the system asks
    // about the local network.
    if (context_.servicesOn() && !localNetworkExplained) return;
    if (context_.servicesOn()) context_.settings.setValue(Keys::nearbyDiscoveryDisabled, Json(!nearbyEnabled.get()));

    if (nearbyEnabled && serving_.serverReady()) {
        // The outcome arrives later through publicationChanged.
        nearby_->publish(services_.hostName, serving_.hostPublicKey());
        return;
    }
    nearby_->stopPublishing();
    discoveryFailed = false;
}

void PairingController::explainedLocalNetwork() {
    localNetworkExplained = true;
    // The presenter's own acknowledgement: kept whether or not the hub runs
    // with services.
    context_.settings.setValue(Keys::localNetworkExplained, Json(true));
    updateNearbyDiscovery();
}

void PairingController::publicationChanged(const std::string& name) {
    discoveryFailed = name.empty();
    nearbyName = name.empty() ? services_.hostName : name;
}

}  // namespace vel

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ControllerContext.h"
#include "app/FeatureController.h"
#include "app/Published.h"
#include "app/ports/FirewallProbe.h"
#include "app/ports/NetworkInterfaces.h"
#include "app/ports/QrImage.h"
#include "base/SerialQueue.h"
#include "connections/lan/DnsSdPublisher.h"
#include "connections/lan/NearbyComputers.h"
#include "connections/participants/ControllerParticipant.h"

namespace vel {

class DeviceServing;

// How devices find the computer: the pairing links for its local addresses
// and their QR codes, the firewall warning, and the nearby announcement with
// the presenter's Wi-Fi switch. Main thread only.
class PairingController final : public FeatureController {
public:
    // The name announced when the computer has none.
    static constexpr std::string_view fallbackHostName = "Computer";
    struct Keys {
        static constexpr std::string_view nearbyDiscoveryDisabled = "nearbyDiscoveryDisabled";
        static constexpr std::string_view localNetworkExplained = "localNetworkExplained";
    };

    // The services only this controller uses; any may be empty (see the
    // fields below).
    struct Services {
        std::shared_ptr<NetworkInterfaces> network;
        std::shared_ptr<QrEncoder> qr;
        std::shared_ptr<FirewallProbe> firewall;
        std::shared_ptr<SerialQueue> utilityQueue;
        std::shared_ptr<DnsSdPublisher> dnsSd;
        std::string hostName;
    };

    // Reads the presenter's Wi-Fi choices from the settings; the links carry
    // what `serving` hands devices.
    PairingController(const ControllerContext& context, const DeviceServing& serving, Services services);
    PairingController(const PairingController&) = delete;
    PairingController& operator=(const PairingController&) = delete;

    // Hands the advertiser its report callback, which goes quiet once this
    // controller is gone.
    void listen();

    // The encoder the windows draw the pairing link's code with; empty
    // without one.
    const std::shared_ptr<QrEncoder>& qrEncoder() const { return services_.qr; }

    // When the latest firewall check started.
    double lastFirewallCheck() const { return lastFirewallCheck_; }
    // Seconds that must pass after one firewall check starts before the next.
    static constexpr double firewallCheckSpacing = 60;

    Published<bool, PairingController> nearbyEnabled;
    Published<std::string, PairingController> nearbyName;
    Published<bool, PairingController> localNetworkExplained;
    Published<bool, PairingController> discoveryFailed;
    Published<std::string, PairingController> selectedURL;
    Published<std::vector<std::string>, PairingController> urls;
    Published<std::map<std::string, InterfaceKind>, PairingController> networkKinds;
    // What the firewall does to devices, as of the latest check.
    Published<FirewallFindings, PairingController> firewall;

    // urls and networkKinds from the current addresses (each assigned only
    // when changed), then checkFirewall(now).
    void refreshPairingURLs();
    // selectedURL when it is one of urls, else the first, else "".
    std::string pairingURL() const;
    // The presenter's Wi-Fi switch: stored (with services), then the nearby
    // service announced or withdrawn.
    void setNearbyEnabled(bool on);
    // The link the windows show, when the computer has several.
    void selectURL(const std::string& url);
    // Stores the Wi-Fi switch (with services) and announces or withdraws the
    // nearby service.
    void updateNearbyDiscovery();
    void explainedLocalNetwork();
    // The advertiser's report: the published name, "" on failure.
    void publicationChanged(const std::string& name);
    // The addresses worth offering, best first.
    std::vector<std::string> localAddresses() const;
    std::optional<QrImage> qrImage(const std::string& text) const;
    // Whether the computer is announced (or being announced) now.
    bool announcing() const;
    // The listener failed: the announcement goes, whatever the switch says.
    void serverFailed();
    // At most once a minute, with services: the firewall warning, computed on
    // the utility queue.
    void checkFirewall(double now);

private:
    const ControllerContext context_;
    const DeviceServing& serving_;
    // Without interfaces, no addresses (so no pairing links); without an
    // encoder, no QR codes. The responder is never empty: without one, a
    // stand-in accepts the announcement and never reports, as a silent
    // responder does. The host name is "Computer" when the computer has none.
    const Services services_;
    // Held weakly by the advertiser's and the firewall probe's reports, which
    // then go quiet with the controller.
    std::shared_ptr<PairingController*> self_ = std::make_shared<PairingController*>(this);
    double lastFirewallCheck_ = distantPast;
    // The nearby announcement; made after the services it announces through.
    const std::unique_ptr<NearbyComputers> nearby_;
};

}  // namespace vel

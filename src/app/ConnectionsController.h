#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/FeatureController.h"
#include "app/Published.h"
#include "app/ports/Notifier.h"
#include "app/ports/SleepInhibitor.h"
#include "connections/participants/ControllerParticipant.h"
#include "connections/participants/RememberedDevice.h"

namespace vel {

class Hub;
struct HubServices;

// The presenter's view of who is connected or waiting, the request
// notifications, the sleep hold while devices draw, and the presenter's
// approvals, removals, forgetting and resets. The refresh runs every second
// and after every change a device or the presenter makes. Main thread only.
class ConnectionsController final : public FeatureController {
public:
    // Takes the services only this controller uses out of `services`.
    ConnectionsController(Hub& hub, HubServices& services);
    ConnectionsController(const ConnectionsController&) = delete;
    ConnectionsController& operator=(const ConnectionsController&) = delete;

    struct Contact {
        std::string transport;
        double seen = 0;

        bool operator==(const Contact&) const = default;
    };
    // Last contact per client.
    std::map<std::string, Contact> connections;
    // Waiting devices the presenter chose not to remember on approval.
    std::set<std::string> alwaysAllowOff;
    std::set<std::string> announcedRequests;
    // What each waiting device's notification says, so a request that changes
    // while it waits (a new session brings a new code) is updated in place.
    struct RequestNotice {
        std::string title;
        std::string body;
        bool operator==(const RequestNotice&) const = default;
    };
    std::map<std::string, RequestNotice> requestNotices;
    // Devices whose request has rung once in this run: shown again (back
    // after going quiet) or updated, it stays silent.
    std::set<std::string> soundedRequests;
    bool notificationsRequested = false;
    bool sleepHeld = false;

    // Empty: this desktop shows no notifications, and nothing offers them.
    std::shared_ptr<Notifier> notifier;
    // Without one, a stand-in that never takes the hold.
    std::shared_ptr<SleepInhibitor> sleepInhibitor;

    Published<std::vector<ControllerParticipant>> connectedPeople;
    Published<std::vector<ControllerParticipant>> waitingPeople;
    Published<std::string> connectionSummary;
    Published<std::vector<RememberedDevice>> rememberedDevices;
    Published<bool> firstRequestThisSession;

    // One pass of participant housekeeping at `now`: stale connections, the
    // published lists and summary, request notifications, the device card,
    // the sleep hold and strokes whose input stopped.
    void refreshConnections(double now);
    // connections[client] = {transport, now}, then refreshConnections(now).
    // Record a device only once the registry knows it: the refresh drops
    // contacts of ids it does not.
    void recordContact(const std::string& client, const std::string& transport);
    // Posts notifications for new waiting devices and updates those whose
    // request changed; then, when the set of them changed, the hub's
    // onRequestsChanged.
    void announceRequests();
    // Holds or releases the idle-sleep hold (with services only).
    void keepAwake(bool devicesConnected);
    enum class Remember { asChosen, always, never };
    // Approves a waiting device; asChosen remembers it unless it is in
    // alwaysAllowOff.
    void approveController(const std::string& id, Remember remember = Remember::asChosen);
    // Declines a waiting device or disconnects a connected one; the USB
    // device also stops USB.
    void removeController(const std::string& id);
    void forgetDevice(const std::string& id);
    void resetAllConnections();
    bool isRemembered(const std::string& id) const;
    bool notificationsAvailable() const;
    void notify(const std::string& id, const std::string& title, const std::string& body, const std::string& category,
                const std::map<std::string, std::string>& userInfo = {},
                NotificationSound sound = NotificationSound::play);

    void collectClients(std::set<std::string>& ids) const override;

private:
    Hub& hub_;
};

}  // namespace vel

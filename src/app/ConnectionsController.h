#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/ControllerContext.h"
#include "app/FeatureController.h"
#include "app/Published.h"
#include "app/ports/Notifier.h"
#include "app/ports/SleepInhibitor.h"
#include "connections/participants/ControllerParticipant.h"
#include "connections/participants/ParticipantRegistry.h"
#include "connections/participants/RememberedDevice.h"

namespace vel {

class DeviceMemory;
class DeviceRequests;
class PairingController;

// The presenter's view of who is connected or waiting, the request
// notifications, the sleep hold while devices draw, and the presenter's
// approvals, removals, forgetting and resets. Every change to who is there
// goes through this controller, which refreshes its lists and then announces
// participantsChanged; the features that follow the participants (the codes
// card, the sweeps of stale input and guests) subscribe to it instead of being
// called, as the transports do to the presenter's removals and resets. The
// refresh also runs every second. Main thread only.
class ConnectionsController final : public FeatureController {
public:
    // What the presenter's approvals, removals and resets reach besides the
    // participants.
    struct Collaborators {
        FeatureDirectory& features;
        DeviceMemory& memory;
        DeviceRequests& devices;
        PairingController& pairing;
    };

    // Without a notifier nothing is offered; without a sleep inhibitor the
    // hold is never taken.
    ConnectionsController(const ControllerContext& context, Collaborators collaborators,
                          std::shared_ptr<Notifier> notifier, std::shared_ptr<SleepInhibitor> sleepInhibitor);
    ConnectionsController(const ConnectionsController&) = delete;
    ConnectionsController& operator=(const ConnectionsController&) = delete;

    struct Contact {
        Channel channel = Channel::network;
        double seen = 0;

        bool operator==(const Contact&) const = default;
    };
    // Last contact per client; recordContact is the only way in.
    const std::map<std::string, Contact>& contacts() const { return contacts_; }

    // Sent at the end of every refresh with its time, once the lists and the
    // contacts are up to date.
    Signal<double> participantsChanged;
    // Sent when the presenter removes a client, before its entry goes, so
    // whatever runs for it (a USB cable's bridge) stops first.
    Signal<const std::string&> removing;
    // Sent when the presenter resets all connections, once devices have a
    // new token and before each is marked disconnected.
    Signal<> resetting;
    // Sent when the set of waiting devices changed.
    Signal<> requestsChanged;
    // The presenter answered a notification this controller posted: the
    // action ("allow", "deny", or "" for a click on it) and what it carried.
    Signal<const std::string&, const std::map<std::string, std::string>&> notificationAnswered;
    // Waiting devices the presenter chose not to remember on approval.
    const std::set<std::string>& alwaysAllowOff() const { return alwaysAllowOff_; }
    // The presenter's "always allow" choice for a waiting device; every view
    // over the hub hears of it once.
    void setAlwaysAllow(const std::string& id, bool on);
    // The remembered devices were changed by someone else (loaded, reset):
    // the published list follows.
    void rememberedChanged();
    // The waiting devices whose request notification is up.
    const std::set<std::string>& announcedRequests() const { return announcedRequests_; }
    // Whether the idle-sleep hold is taken.
    bool sleepHeld() const { return sleepHeld_; }

    Published<std::vector<ControllerParticipant>, ConnectionsController> connectedPeople;
    Published<std::vector<ControllerParticipant>, ConnectionsController> waitingPeople;
    Published<std::vector<RememberedDevice>, ConnectionsController> rememberedDevices;
    Published<bool, ConnectionsController> firstRequestThisSession;

    // One pass of participant housekeeping at `now`: stale contacts, the
    // published lists, then participantsChanged(now) (request
    // notifications, the sleep hold, the device card, strokes whose input
    // stopped).
    void refreshConnections(double now);
    // The client was heard from over `channel` now; then a refresh.
    // Record a device only once the registry knows it: the refresh drops
    // contacts of ids it does not.
    void recordContact(const std::string& client, Channel channel);

    // ---- Changes a device's own requests make; each ends with a refresh.

    // Admits a new device or updates a known one; `session` as the
    // registry takes it.
    AdmissionStatus registerDevice(std::string_view id, std::string_view credential, std::string_view name,
                                   std::string_view device, Channel channel, Trust trust, std::string_view pairingCode,
                                   Rejoin rejoin, std::string_view session = {});
    // The device asked to leave and proved it is the one that joined; its
    // contact and any stroke it left in progress end. False: nothing changed
    // and nothing is announced.
    bool leave(const std::string& client, std::string_view credential);
    // The device's link went away (Bluetooth): it shows as disconnected until
    // it is heard from again; its contact and stroke in progress end.
    void linkLost(const std::string& client);
    // Ends the client's contact if it came over `channel` (a USB exchange
    // that failed, a bridge that stopped); nothing is announced otherwise.
    void endContact(const std::string& client, Channel channel);
    // The computer's own window closed: its canvases go, with their contacts
    // and strokes in progress.
    void forgetLocalCanvas();
    // Posts notifications for new waiting devices and updates those whose
    // request changed; then, when the set of them changed, requestsChanged.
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
    // Whether the device is remembered and proves it with this credential.
    bool remembersCredential(const std::string& id, const std::string& credential) const;
    bool notificationsAvailable() const;
    void notify(const std::string& id, const std::string& title, const std::string& body, const std::string& category,
                const std::map<std::string, std::string>& userInfo = {},
                NotificationSound sound = NotificationSound::play);

    void collectClients(std::set<std::string>& ids) const override;
    void tick(double now) override;
    // Requests never expire on the desktop's server, so they are withdrawn
    // here: answered after the program has gone, they would reach nobody.
    // Nothing is shown after it: the loop may still turn (a second's tick, a
    // device asking) before the program ends, and a request shown then would
    // outlive it.
    void shutdown() override;

private:
    void endInput(const std::string& client);
    // Whether a refresh now, after the client was heard from again, would
    // show and announce only what the last one did.
    bool refreshChangesNothing(const std::string& client, double now) const;

    const ControllerContext context_;
    FeatureDirectory& features_;
    DeviceMemory& memory_;
    DeviceRequests& devices_;
    PairingController& pairing_;
    std::map<std::string, Contact> contacts_;
    // When the lists were last refreshed.
    double refreshedAt_ = distantPast;
    std::set<std::string> alwaysAllowOff_;
    std::set<std::string> announcedRequests_;
    bool shutDown_ = false;
    // What each waiting device's notification says, so a request that changes
    // while it waits (a new session brings a new code) is updated in place.
    struct RequestNotice {
        std::string title;
        std::string body;
        bool operator==(const RequestNotice&) const = default;
    };
    std::map<std::string, RequestNotice> requestNotices_;
    // Devices whose request has rung once in this run: shown again (back
    // after going quiet) or updated, it stays silent.
    std::set<std::string> soundedRequests_;
    bool sleepHeld_ = false;
    // Empty: this desktop shows no notifications, and nothing offers them.
    std::shared_ptr<Notifier> notifier_;
    // Without one, a stand-in that never takes the hold.
    std::shared_ptr<SleepInhibitor> sleepInhibitor_;

    // Held weakly by the queued end of the first-request hint.
    std::shared_ptr<ConnectionsController*> self_ = std::make_shared<ConnectionsController*>(this);
};

}  // namespace vel

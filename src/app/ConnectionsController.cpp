// The presenter's view of who is connected, and every change to who is there.
// The refresh runs every second and after every change a device or the
// presenter makes; every change ends with one, and every refresh announces.

#include "app/ConnectionsController.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/Hub.h"
#include "connections/protocol/Wire.h"

namespace vel {

namespace {

// A contact counts as live this long after the client was last heard from.
// Bluetooth requests are slower and more spaced out.
constexpr double contactWindow = 3;
constexpr double bluetoothContactWindow = 15;
// How long the main window keeps its hint about request notifications.
constexpr double firstRequestHintDuration = 30;

constexpr std::string_view requestCategory = "vellora.request";
constexpr std::string_view requestPrefix = "request-";
constexpr std::string_view sleepReason = "Devices are drawing on this computer with Vellora";
constexpr std::string_view resetNotice =
    "All connections were reset. Devices need the new connection link or QR code, and you'll be asked to allow "
    "each one.";

bool isBluetooth(const std::string& transportLabel) {
    return transportLabel == transport::bluetooth;
}

// The hub's own clients are not devices: the registry never knows them, and
// they must not be pruned as if they had gone.
bool isHubClient(const std::string& client) {
    return client == Hub::localClient || client == Hub::mouseClient;
}

// Ends whatever stroke the client left in progress.
void cancelInput(DrawingModel& model, const std::string& client) {
    InkCommand cancel;
    cancel.id = 0;
    cancel.kind = "cancel";
    model.apply(cancel, client);
}

std::string summaryOf(const std::vector<ControllerParticipant>& connected) {
    if (connected.empty()) return std::string(Hub::noDevicesText);
    std::string text;
    for (const ControllerParticipant& person : connected) {
        if (!text.empty()) text += '\n';
        text += person.name + " · " + person.connectionDescription() + " active";
    }
    return text;
}

template <class Map>
void pruneUnknown(Map& byClient, const ParticipantRegistry& registry) {
    std::erase_if(byClient, [&](const auto& item) { return !isHubClient(item.first) && !registry.find(item.first); });
}

// Every id the registry holds, and every id the hub or a feature has seen a
// device use (a client can leave traces in the books before it registers).
std::set<std::string> knownDeviceIDs(const Hub& hub, double now,
                                     const std::vector<RememberedDevice>& rememberedBefore) {
    std::set<std::string> ids;
    for (auto& id : hub.participants.ids()) ids.insert(std::move(id));
    for (const auto& person : hub.participants.active(now)) ids.insert(person.id);
    for (const auto& person : hub.participants.pending(now)) ids.insert(person.id);
    for (const auto& device : rememberedBefore) ids.insert(device.id);
    for (const FeatureController* feature : hub.features()) feature->collectClients(ids);
    return ids;
}

}  // namespace

// ---- Construction -------------------------------------------------------------

ConnectionsController::ConnectionsController(Hub& hub, HubServices& services)
    : notifier(std::move(services.notifier)),
      sleepInhibitor(std::move(services.sleepInhibitor)),
      connectedPeople(hub.willChange, {}),
      waitingPeople(hub.willChange, {}),
      connectionSummary(hub.willChange, std::string(Hub::noDevicesText)),
      rememberedDevices(hub.willChange, {}),
      firstRequestThisSession(hub.willChange, true),
      hub_(hub) {
    // This controller's own followers come first: the presenter hears of a
    // request before anything else reacts to it.
    participantsChanged.subscribe([this](double) { announceRequests(); });
    participantsChanged.subscribe([this](double) {
        const auto& connected = connectedPeople.get();
        keepAwake(std::any_of(connected.begin(), connected.end(), [](const ControllerParticipant& person) {
            return person.transport != transport::thisComputer;
        }));
    });
}

void ConnectionsController::collectClients(std::set<std::string>& ids) const {
    for (const auto& person : connectedPeople.get()) ids.insert(person.id);
    for (const auto& person : waitingPeople.get()) ids.insert(person.id);
    for (const auto& [client, _] : contacts_) ids.insert(client);
    ids.insert(alwaysAllowOff.begin(), alwaysAllowOff.end());
    ids.insert(announcedRequests.begin(), announcedRequests.end());
    ids.insert(soundedRequests.begin(), soundedRequests.end());
}

// ---- Refresh ------------------------------------------------------------------

void ConnectionsController::refreshConnections(double now) {
    std::erase_if(contacts_, [&](const auto& item) {
        const double window = isBluetooth(item.second.transport) ? bluetoothContactWindow : contactWindow;
        return !(now - item.second.seen < window);
    });
    // Ids are chosen by devices; only the registry, which is capped, decides
    // which ones the hub keeps anything for.
    pruneUnknown(contacts_, hub_.participants);
    std::erase_if(alwaysAllowOff, [&](const std::string& id) { return !hub_.participants.find(id); });
    std::erase_if(soundedRequests, [&](const std::string& id) { return !hub_.participants.find(id); });

    // Recomputed every second: assigned only when different, so the windows
    // are not redrawn by an unchanged list.
    connectedPeople.setIfChanged(hub_.participants.active(now));
    waitingPeople.setIfChanged(hub_.participants.pending(now));
    connectionSummary.setIfChanged(summaryOf(connectedPeople.get()));

    participantsChanged.send(now);
}

void ConnectionsController::tick(double now) {
    refreshConnections(now);
}

void ConnectionsController::recordContact(const std::string& client, const std::string& transportLabel) {
    const double now = hub_.clock.now();
    contacts_[client] = Contact{transportLabel, now};
    refreshConnections(now);
}

// ---- Changes a device's own requests make -------------------------------------

AdmissionStatus ConnectionsController::registerDevice(std::string_view id, std::string_view credential,
                                                      std::string_view name, std::string_view device,
                                                      std::string_view transportLabel, Trust trust,
                                                      std::string_view pairingCode, Rejoin rejoin) {
    const double now = hub_.clock.now();
    const AdmissionStatus status =
        hub_.participants.registerDevice(id, credential, name, device, transportLabel, trust, pairingCode, rejoin, now);
    refreshConnections(now);
    return status;
}

bool ConnectionsController::leave(const std::string& client, std::string_view credential) {
    if (!hub_.participants.leave(client, credential)) return false;
    endInput(client);
    refreshConnections(hub_.clock.now());
    return true;
}

void ConnectionsController::linkLost(const std::string& client) {
    hub_.participants.disconnected(client);
    endInput(client);
    refreshConnections(hub_.clock.now());
}

void ConnectionsController::endContact(const std::string& client, std::string_view transportLabel) {
    const auto found = contacts_.find(client);
    if (found == contacts_.end() || found->second.transport != transportLabel) return;
    contacts_.erase(found);
    refreshConnections(hub_.clock.now());
}

void ConnectionsController::forgetLocalCanvas() {
    for (const std::string& id : hub_.participants.ids()) {
        const ControllerParticipant* entry = hub_.participants.find(id);
        if (entry && entry->transport == transport::thisComputer) endInput(id);
    }
    hub_.participants.forgetLocalCanvas();
    refreshConnections(hub_.clock.now());
}

void ConnectionsController::endInput(const std::string& client) {
    contacts_.erase(client);
    cancelInput(hub_.model, client);
}

// ---- Requests -----------------------------------------------------------------

void ConnectionsController::announceRequests() {
    std::set<std::string> waiting;
    for (const ControllerParticipant& person : waitingPeople.get()) waiting.insert(person.id);
    const bool sameDevices = waiting == announcedRequests;

    if (!sameDevices && notificationsAvailable()) {
        for (const std::string& id : announcedRequests) {
            if (!waiting.contains(id)) notifier->withdraw(std::string(requestPrefix) + id);
        }
    }
    std::erase_if(requestNotices, [&](const auto& item) { return !waiting.contains(item.first); });

    bool announced = false;
    for (const ControllerParticipant& person : waitingPeople.get()) {
        const bool fresh = !announcedRequests.contains(person.id);
        RequestNotice notice{person.name + " wants to draw",
                             person.pairingCode.empty()
                                 ? std::string("Open Vellora to allow or decline.")
                                 : "Check this code matches their screen: " + person.pairingCode};
        const auto shown = requestNotices.find(person.id);
        if (!fresh && shown != requestNotices.end() && shown->second == notice) continue;
        // A request rings once per run. Shown again after the device went
        // quiet and came back, or updated in place while it waits (a new
        // session's code), it stays silent: a presenter still deciding
        // should not be rung at again and again.
        const NotificationSound sound =
            soundedRequests.insert(person.id).second ? NotificationSound::play : NotificationSound::silent;
        notify(std::string(requestPrefix) + person.id, notice.title, notice.body, std::string(requestCategory),
               {{"id", person.id}}, sound);
        requestNotices[person.id] = std::move(notice);
        // Linux desktops offer applications no spoken announcement; the
        // notification itself is read by screen readers.
        announced = announced || fresh;
    }
    if (sameDevices) return;

    if (announced && announcedRequests.empty() && firstRequestThisSession) {
        hub_.queue.postAfter(firstRequestHintDuration, [weak = hub_.weak_from_this()] {
            if (auto hub = weak.lock()) hub->connectionsController().firstRequestThisSession = false;
        });
    }
    announcedRequests = std::move(waiting);
    if (hub_.onRequestsChanged) hub_.onRequestsChanged();
}

bool ConnectionsController::notificationsAvailable() const {
    return hub_.servicesOn && notifier->available();
}

void ConnectionsController::notify(const std::string& id, const std::string& title, const std::string& body,
                                   const std::string& category, const std::map<std::string, std::string>& userInfo,
                                   NotificationSound sound) {
    if (!notificationsAvailable()) return;
    // The desktop's notification service asks nobody for permission; the
    // flag only records that the first notification went out.
    notificationsRequested = true;
    notifier->post(id, title, body, category, userInfo, sound);
}

// ---- Sleep ----------------------------------------------------

void ConnectionsController::keepAwake(bool devicesConnected) {
    if (!hub_.servicesOn) return;
    if (devicesConnected) {
        // A refused hold is asked for again on the next refresh.
        if (!sleepHeld) sleepHeld = sleepInhibitor->hold(std::string(sleepReason));
        return;
    }
    if (sleepHeld) {
        sleepInhibitor->release();
        sleepHeld = false;
    }
}

// ---- Questions about clients ---------------------------------------------------

bool ConnectionsController::isRemembered(const std::string& id) const {
    const auto& devices = rememberedDevices.get();
    return std::any_of(devices.begin(), devices.end(), [&](const RememberedDevice& d) { return d.id == id; });
}

bool ConnectionsController::remembersCredential(const std::string& id, const std::string& credential) const {
    return hub_.remembered && hub_.remembered->isRemembered(id, credential);
}

// ---- The presenter's actions ----------------------------------------------------

void ConnectionsController::approveController(const std::string& id, Remember remember) {
    const double now = hub_.clock.now();
    const bool keep = remember == Remember::always || (remember == Remember::asChosen && !alwaysAllowOff.contains(id));
    hub_.participants.approve(id, now);
    alwaysAllowOff.erase(id);
    // Guests of the any-browser link and the computer's own window have nothing a
    // later visit could prove itself with, so neither is ever remembered.
    const ControllerParticipant* entry = hub_.participants.find(id);
    if (keep && !hub_.plainGuestsController().plainGuests.contains(id) && entry &&
        entry->status == ParticipantStatus::approved && entry->transport != transport::thisComputer) {
        hub_.remembered->remember(entry->id, entry->credentialHash, entry->name, entry->device, now);
        rememberedDevices = hub_.remembered->all();
    }
    refreshConnections(now);
}

void ConnectionsController::removeController(const std::string& id) {
    // An empty session names no USB device, whatever a device called itself.
    const std::string& usbSession = hub_.usbController().usbSession;
    if (!usbSession.empty() && id == std::string(Hub::usbClientPrefix) + usbSession)
        hub_.usbController().disconnectUSB();
    hub_.participants.remove(id);
    hub_.remembered->forget(id);
    rememberedDevices = hub_.remembered->all();
    endInput(id);
    hub_.forgetClientInFeatures(id);
    refreshConnections(hub_.clock.now());
}

void ConnectionsController::forgetDevice(const std::string& id) {
    hub_.remembered->forget(id);
    rememberedDevices = hub_.remembered->all();
    // The computer's own window comes and goes with its window, not with this list.
    const ControllerParticipant* entry = hub_.participants.find(id);
    if (entry && entry->transport == transport::thisComputer) return;
    hub_.participants.forget(id);
    endInput(id);
    hub_.forgetClientInFeatures(id);
    refreshConnections(hub_.clock.now());
}

void ConnectionsController::resetAllConnections() {
    const std::vector<RememberedDevice> rememberedBefore = rememberedDevices.get();
    hub_.token = hub_.remembered->resetAll(*hub_.secureLAN);
    rememberedDevices = hub_.remembered->all();
    hub_.usbController().disconnectUSB();

    // Marked disconnected rather than forgotten: each device must ask again,
    // and the presenter still sees who it was.
    for (const std::string& id : knownDeviceIDs(hub_, hub_.clock.now(), rememberedBefore)) {
        const ControllerParticipant* entry = hub_.participants.find(id);
        if (!entry || entry->transport == transport::thisComputer) continue;
        hub_.participants.disconnected(id);
        endInput(id);
        hub_.forgetClientInFeatures(id);
    }

    // The notice tells the presenter that every device needs a new link; an
    // any-browser link handed out before must stop working too.
    if (hub_.plainGuestsController().plainGuestsEnabled) hub_.plainGuestsController().setPlainGuests(true);

    hub_.pairingController().refreshPairingURLs();
    hub_.pairingController().updateNearbyDiscovery();
    refreshConnections(hub_.clock.now());
    hub_.showNotice(std::string(resetNotice));
}

}  // namespace vel

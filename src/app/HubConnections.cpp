// The presenter's view of who is connected, and the presenter's actions on
// devices. The refresh runs every second and after every change a device or
// the presenter makes; every action ends with one.

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/Hub.h"

namespace vel {

namespace {

// A contact counts as live this long after the client was last heard from.
// Bluetooth requests are slower and more spaced out.
constexpr double contactWindow = 3;
constexpr double bluetoothContactWindow = 15;
// A stroke whose input stopped this long ago is taken as abandoned.
constexpr double unfinishedInputAge = 4;
// How long the main window keeps its hint about request notifications.
constexpr double firstRequestHintDuration = 30;

constexpr std::string_view requestCategory = "vellora.request";
constexpr std::string_view requestPrefix = "request-";
constexpr std::string_view sleepReason = "Devices are drawing on this Mac with Vellora";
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

// Every id the registry holds, and every id the hub itself has seen a device
// use (a client can leave traces in the hub's books before it registers).
std::set<std::string> knownDeviceIDs(const Hub& hub, double now,
                                     const std::vector<RememberedDevice>& rememberedBefore) {
    std::set<std::string> ids;
    for (auto& id : hub.participants.ids()) ids.insert(std::move(id));
    for (const auto& person : hub.participants.active(now)) ids.insert(person.id);
    for (const auto& person : hub.participants.pending(now)) ids.insert(person.id);
    for (const auto& person : hub.connectedPeople.get()) ids.insert(person.id);
    for (const auto& person : hub.waitingPeople.get()) ids.insert(person.id);
    for (const auto& device : rememberedBefore) ids.insert(device.id);
    for (const auto& [client, _] : hub.connections) ids.insert(client);
    ids.insert(hub.alwaysAllowOff.begin(), hub.alwaysAllowOff.end());
    ids.insert(hub.announcedRequests.begin(), hub.announcedRequests.end());
    ids.insert(hub.soundedRequests.begin(), hub.soundedRequests.end());
    for (const FeatureController* feature : hub.features()) feature->collectClients(ids);
    return ids;
}

}  // namespace

// ---- Refresh ------------------------------------------------------------------

void Hub::refreshConnections(double now) {
    std::erase_if(connections, [&](const auto& item) {
        const double window = isBluetooth(item.second.transport) ? bluetoothContactWindow : contactWindow;
        return !(now - item.second.seen < window);
    });
    // Ids are chosen by devices; only the registry, which is capped, decides
    // which ones the hub keeps anything for.
    pruneUnknown(connections, participants);
    std::erase_if(alwaysAllowOff, [&](const std::string& id) { return !participants.find(id); });
    std::erase_if(soundedRequests, [&](const std::string& id) { return !participants.find(id); });
    plainGuestsController().sweepPlainGuests(now);

    // Recomputed every second: assigned only when different, so the windows
    // are not redrawn by an unchanged list.
    connectedPeople.setIfChanged(participants.active(now));
    waitingPeople.setIfChanged(participants.pending(now));

    announceRequests();

    connectionSummary.setIfChanged(summaryOf(connectedPeople.get()));

    std::vector<const ControllerParticipant*> devices;
    for (const ControllerParticipant& person : connectedPeople.get()) {
        if (person.transport != transport::thisComputer) devices.push_back(&person);
    }

    keepAwake(!devices.empty());

    overlayController().refreshCard(devices, now);

    std::map<std::string, double>& inputTimes = deviceApi().inputTimes;
    const std::map<std::string, double> inputs = inputTimes;
    for (const auto& [client, time] : inputs) {
        const bool abandoned = now - time > unfinishedInputAge;
        const bool gone = !isHubClient(client) && !participants.find(client);
        if (!abandoned && !gone) continue;
        cancelInput(model, client);
        inputTimes.erase(client);
    }
}

void Hub::recordContact(const std::string& client, const std::string& transportLabel) {
    const double now = clock.now();
    connections[client] = Contact{transportLabel, now};
    refreshConnections(now);
}

// ---- Requests -----------------------------------------------------------------

void Hub::announceRequests() {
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
        queue.postAfter(firstRequestHintDuration, [weak = weak_from_this()] {
            if (auto hub = weak.lock()) hub->firstRequestThisSession = false;
        });
    }
    announcedRequests = std::move(waiting);
    if (onRequestsChanged) onRequestsChanged();
}

bool Hub::notificationsAvailable() const {
    return servicesOn && notifier != nullptr;
}

void Hub::notify(const std::string& id, const std::string& title, const std::string& body, const std::string& category,
                 const std::map<std::string, std::string>& userInfo, NotificationSound sound) {
    if (!notificationsAvailable()) return;
    // The desktop's notification service asks nobody for permission; the
    // flag only records that the first notification went out.
    notificationsRequested = true;
    notifier->post(id, title, body, category, userInfo, sound);
}

// ---- Sleep ----------------------------------------------------

void Hub::keepAwake(bool devicesConnected) {
    if (!servicesOn || !sleepInhibitor) return;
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

bool Hub::isOnThisComputer(const std::string& client) const {
    if (client == localClient) return true;
    const ControllerParticipant* entry = participants.find(client);
    return entry && entry->transport == transport::thisComputer;
}

bool Hub::isRemembered(const std::string& id) const {
    const auto& devices = rememberedDevices.get();
    return std::any_of(devices.begin(), devices.end(), [&](const RememberedDevice& d) { return d.id == id; });
}

// ---- The presenter's actions ----------------------------------------------------

void Hub::approveController(const std::string& id, Remember remember) {
    const double now = clock.now();
    const bool keep = remember == Remember::always || (remember == Remember::asChosen && !alwaysAllowOff.contains(id));
    participants.approve(id, now);
    alwaysAllowOff.erase(id);
    // Guests of the any-browser link and the computer's own window have nothing a
    // later visit could prove itself with, so neither is ever remembered.
    const ControllerParticipant* entry = participants.find(id);
    if (keep && !plainGuestsController().plainGuests.contains(id) && entry &&
        entry->status == ParticipantStatus::approved && entry->transport != transport::thisComputer) {
        remembered->remember(entry->id, entry->credentialHash, entry->name, entry->device, now);
        rememberedDevices = remembered->all();
    }
    refreshConnections(now);
}

void Hub::removeController(const std::string& id) {
    // An empty session names no USB device, whatever a device called itself.
    const std::string& usbSession = usbController().usbSession;
    if (!usbSession.empty() && id == std::string(usbClientPrefix) + usbSession) usbController().disconnectUSB();
    participants.remove(id);
    connections.erase(id);
    remembered->forget(id);
    rememberedDevices = remembered->all();
    cancelInput(model, id);
    forgetClientInFeatures(id);
    refreshConnections(clock.now());
}

void Hub::forgetDevice(const std::string& id) {
    remembered->forget(id);
    rememberedDevices = remembered->all();
    // The computer's own window comes and goes with its window, not with this list.
    const ControllerParticipant* entry = participants.find(id);
    if (entry && entry->transport == transport::thisComputer) return;
    participants.forget(id);
    connections.erase(id);
    cancelInput(model, id);
    forgetClientInFeatures(id);
    refreshConnections(clock.now());
}

void Hub::resetAllConnections() {
    const std::vector<RememberedDevice> rememberedBefore = rememberedDevices.get();
    token = remembered->resetAll(*secureLAN);
    rememberedDevices = remembered->all();
    usbController().disconnectUSB();

    // Marked disconnected rather than forgotten: each device must ask again,
    // and the presenter still sees who it was.
    for (const std::string& id : knownDeviceIDs(*this, clock.now(), rememberedBefore)) {
        const ControllerParticipant* entry = participants.find(id);
        if (!entry || entry->transport == transport::thisComputer) continue;
        participants.disconnected(id);
        connections.erase(id);
        cancelInput(model, id);
        forgetClientInFeatures(id);
    }

    // The notice tells the presenter that every device needs a new link; an
    // any-browser link handed out before must stop working too.
    if (plainGuestsController().plainGuestsEnabled) plainGuestsController().setPlainGuests(true);

    pairingController().refreshPairingURLs();
    pairingController().updateNearbyDiscovery();
    refreshConnections(clock.now());
    showNotice(std::string(resetNotice));
}

}  // namespace vel

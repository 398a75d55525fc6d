// The presenter's view of who is connected, and every change to who is there.
// The refresh runs every second and after every change a device or the
// presenter makes; every change ends with one, and every refresh announces.

#include "app/ConnectionsController.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/DeviceMemory.h"
#include "app/DeviceRequests.h"
#include "app/HubInputs.h"
#include "app/PairingController.h"
#include "base/Clock.h"
#include "base/MainQueue.h"
#include "connections/participants/RememberedDevices.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

// How long the main window keeps its hint about request notifications.
constexpr double firstRequestHintDuration = 30;

constexpr std::string_view requestCategory = "vellora.request";
constexpr std::string_view requestPrefix = "request-";
constexpr std::string_view sleepReason = "Devices are drawing on this computer with Vellora";

// Ends whatever stroke the client left in progress.
void cancelInput(DrawingModel& model, const std::string& client) {
    InkCommand cancel;
    cancel.id = 0;
    cancel.kind = "cancel";
    model.apply(cancel, client);
}

template <class Map>
void pruneUnknown(Map& byClient, const ParticipantRegistry& registry) {
    std::erase_if(byClient, [&](const auto& item) { return !isHubInput(item.first) && !registry.find(item.first); });
}

// Every id the registry holds, and every id a feature has seen a device use
// (a client can leave traces in the books before it registers).
std::set<std::string> knownDeviceIDs(const ParticipantRegistry& participants, const FeatureDirectory& features,
                                     double now, const std::vector<RememberedDevice>& rememberedBefore) {
    std::set<std::string> ids;
    for (auto& id : participants.ids()) ids.insert(std::move(id));
    for (const auto& person : participants.active(now)) ids.insert(person.id);
    for (const auto& person : participants.pending(now)) ids.insert(person.id);
    for (const auto& device : rememberedBefore) ids.insert(device.id);
    features.collectClientsInFeatures(ids);
    return ids;
}

}  // namespace

// ---- Construction -------------------------------------------------------------

ConnectionsController::ConnectionsController(const ControllerContext& context, Collaborators collaborators,
                                             std::shared_ptr<Notifier> notifier,
                                             std::shared_ptr<SleepInhibitor> sleepInhibitor)
    : connectedPeople(context.willChange, {}),
      waitingPeople(context.willChange, {}),
      rememberedDevices(context.willChange, {}),
      firstRequestThisSession(context.willChange, true),
      context_(context),
      features_(collaborators.features),
      memory_(collaborators.memory),
      devices_(collaborators.devices),
      pairing_(collaborators.pairing),
      notifier_(std::move(notifier)),
      sleepInhibitor_(std::move(sleepInhibitor)) {
    if (notifier_) {
        notifier_->onResponse.listen(
            [weak = std::weak_ptr<ConnectionsController*>(self_)](const std::string& action,
                                                                  const std::map<std::string, std::string>& userInfo) {
                if (const auto self = weak.lock(); self && *self) (*self)->notificationAnswered.send(action, userInfo);
            });
    }
    // This controller's own followers come first: the presenter hears of a
    // request before anything else reacts to it.
    participantsChanged.subscribe([this](double) { announceRequests(); });
    participantsChanged.subscribe([this](double) {
        const auto& connected = connectedPeople.get();
        keepAwake(std::any_of(connected.begin(), connected.end(),
                              [](const ControllerParticipant& person) { return person.channel != Channel::local; }));
    });
}

void ConnectionsController::collectClients(std::set<std::string>& ids) const {
    for (const auto& person : connectedPeople.get()) ids.insert(person.id);
    for (const auto& person : waitingPeople.get()) ids.insert(person.id);
    for (const auto& [client, _] : contacts_) ids.insert(client);
    ids.insert(alwaysAllowOff_.begin(), alwaysAllowOff_.end());
    ids.insert(announcedRequests_.begin(), announcedRequests_.end());
    ids.insert(soundedRequests_.begin(), soundedRequests_.end());
}

// ---- Refresh ------------------------------------------------------------------

namespace {

// Whether `shown` lists `entry` as a refresh at `now` would list it, but for
// the moments it was last heard from and let in, which every request moves
// and nothing shows: whether it draws is read at `now`, as the device card
// and the documents read it.
bool shownAsIs(const std::vector<ControllerParticipant>& shown, const ControllerParticipant& entry, double now) {
    const auto listed = std::find_if(shown.begin(), shown.end(),
                                     [&](const ControllerParticipant& person) { return person.id == entry.id; });
    if (listed == shown.end()) return false;
    ControllerParticipant same = *listed;
    same.seen = entry.seen;
    same.approvedAt = entry.approvedAt;
    if ((now < same.drawingUntil) == (now < entry.drawingUntil)) same.drawingUntil = entry.drawingUntil;
    return same == entry;
}

}  // namespace

void ConnectionsController::refreshConnections(double now) {
    std::erase_if(contacts_, [&](const auto& item) {
        return !(now - item.second.seen < linkOf(item.second.channel).activeWindow);
    });
    // Ids are chosen by devices; only the registry, which is capped, decides
    // which ones the hub keeps anything for.
    pruneUnknown(contacts_, context_.participants);
    std::erase_if(alwaysAllowOff_, [&](const std::string& id) { return !context_.participants.find(id); });
    std::erase_if(soundedRequests_, [&](const std::string& id) { return !context_.participants.find(id); });

    // Recomputed every second: assigned only when different, so the windows
    // are not redrawn by an unchanged list.
    connectedPeople.setIfChanged(context_.participants.active(now));
    waitingPeople.setIfChanged(context_.participants.pending(now));
    refreshedAt_ = now;

    participantsChanged.send(now);
}

void ConnectionsController::tick(double now) {
    refreshConnections(now);
}

void ConnectionsController::recordContact(const std::string& client, Channel channel) {
    const double now = context_.clock.now();
    const auto found = contacts_.find(client);
    const bool again = found != contacts_.end() && found->second.channel == channel;
    contacts_[client] = Contact{channel, now};
    // A device that polls or draws many times a second, heard from again as
    // the lists already show it, changes nothing anyone sees: the refresh
    // (lists, notifications, the device card, the sweeps) would only repeat
    // itself for every guest and every batch.
    if (again && refreshChangesNothing(client, now)) return;
    refreshConnections(now);
}

bool ConnectionsController::refreshChangesNothing(const std::string& client, double now) const {
    const ControllerParticipant* entry = context_.participants.find(client);
    if (!entry || !shownAsIs(connectedPeople.get(), *entry, now)) return false;
    // Nor has time alone changed what the last refresh showed: nobody left
    // the lists or stopped drawing since, and no contact ran out. A listed
    // time is never newer than the registry's, so this errs towards a refresh.
    for (const ControllerParticipant& person : connectedPeople.get()) {
        if (!(now - person.seen < linkOf(person.channel).activeWindow)) return false;
        if ((refreshedAt_ < person.drawingUntil) != (now < person.drawingUntil)) return false;
    }
    for (const ControllerParticipant& person : waitingPeople.get()) {
        if (!(now - person.seen < ParticipantRegistry::staleAfter)) return false;
    }
    return std::all_of(contacts_.begin(), contacts_.end(), [&](const auto& item) {
        return now - item.second.seen < linkOf(item.second.channel).activeWindow;
    });
}

// ---- Changes a device's own requests make -------------------------------------

AdmissionStatus ConnectionsController::registerDevice(std::string_view id, std::string_view credential,
                                                      std::string_view name, std::string_view device, Channel channel,
                                                      Trust trust, std::string_view pairingCode, Rejoin rejoin,
                                                      std::string_view session) {
    const double now = context_.clock.now();
    const AdmissionStatus status = context_.participants.registerDevice(id, credential, name, device, channel, trust,
                                                                        pairingCode, rejoin, now, session);
    refreshConnections(now);
    return status;
}

bool ConnectionsController::leave(const std::string& client, std::string_view credential) {
    if (!context_.participants.leave(client, credential)) return false;
    endInput(client);
    refreshConnections(context_.clock.now());
    return true;
}

void ConnectionsController::linkLost(const std::string& client) {
    context_.participants.disconnected(client);
    endInput(client);
    refreshConnections(context_.clock.now());
}

void ConnectionsController::endContact(const std::string& client, Channel channel) {
    const auto found = contacts_.find(client);
    if (found == contacts_.end() || found->second.channel != channel) return;
    contacts_.erase(found);
    refreshConnections(context_.clock.now());
}

void ConnectionsController::forgetLocalCanvas() {
    for (const std::string& id : context_.participants.ids()) {
        const ControllerParticipant* entry = context_.participants.find(id);
        if (entry && entry->channel == Channel::local) endInput(id);
    }
    context_.participants.forgetLocalCanvas();
    refreshConnections(context_.clock.now());
}

void ConnectionsController::endInput(const std::string& client) {
    contacts_.erase(client);
    cancelInput(context_.model, client);
}

// ---- Requests -----------------------------------------------------------------

void ConnectionsController::announceRequests() {
    std::set<std::string> waiting;
    for (const ControllerParticipant& person : waitingPeople.get()) waiting.insert(person.id);
    const bool sameDevices = waiting == announcedRequests_;

    if (!sameDevices && notificationsAvailable()) {
        for (const std::string& id : announcedRequests_) {
            if (!waiting.contains(id)) notifier_->withdraw(std::string(requestPrefix) + id);
        }
    }
    std::erase_if(requestNotices_, [&](const auto& item) { return !waiting.contains(item.first); });

    bool announced = false;
    for (const ControllerParticipant& person : waitingPeople.get()) {
        const bool fresh = !announcedRequests_.contains(person.id);
        RequestNotice notice{person.name + " wants to draw",
                             person.pairingCode.empty()
                                 ? std::string("Open Vellora to allow or decline.")
                                 : "Check this code matches their screen: " + person.pairingCode};
        const auto shown = requestNotices_.find(person.id);
        if (!fresh && shown != requestNotices_.end() && shown->second == notice) continue;
        // A request rings once per run. Shown again after the device went
        // quiet and came back, or updated in place while it waits (a new
        // session's code), it stays silent: a presenter still deciding
        // should not be rung at again and again.
        const NotificationSound sound =
            soundedRequests_.insert(person.id).second ? NotificationSound::play : NotificationSound::silent;
        notify(std::string(requestPrefix) + person.id, notice.title, notice.body, std::string(requestCategory),
               {{"id", person.id}}, sound);
        requestNotices_[person.id] = std::move(notice);
        // Linux desktops offer applications no spoken announcement; the
        // notification itself is read by screen readers.
        announced = announced || fresh;
    }
    if (sameDevices) return;

    if (announced && announcedRequests_.empty() && firstRequestThisSession) {
        context_.queue.postAfter(firstRequestHintDuration, [weak = std::weak_ptr<ConnectionsController*>(self_)] {
            if (const auto self = weak.lock()) (*self)->firstRequestThisSession = false;
        });
    }
    announcedRequests_ = std::move(waiting);
    requestsChanged.send();
}

void ConnectionsController::shutdown() {
    if (shutDown_) return;
    if (notificationsAvailable()) notifier_->withdrawAllNow();
    shutDown_ = true;
    announcedRequests_.clear();
    requestNotices_.clear();
}

bool ConnectionsController::notificationsAvailable() const {
    return context_.servicesOn() && notifier_->available();
}

void ConnectionsController::notify(const std::string& id, const std::string& title, const std::string& body,
                                   const std::string& category, const std::map<std::string, std::string>& userInfo,
                                   NotificationSound sound) {
    if (shutDown_ || !notificationsAvailable()) return;
    // The desktop's notification service asks nobody for permission; the
    // flag only records that the first notification went out.
    notifier_->post(id, title, body, category, userInfo, sound);
}

// ---- Sleep ----------------------------------------------------

void ConnectionsController::keepAwake(bool devicesConnected) {
    if (!context_.servicesOn()) return;
    if (devicesConnected) {
        // A refused hold is asked for again on the next refresh.
        if (!sleepHeld_) sleepHeld_ = sleepInhibitor_->hold(std::string(sleepReason));
        return;
    }
    if (sleepHeld_) {
        sleepInhibitor_->release();
        sleepHeld_ = false;
    }
}

// ---- Questions about clients ---------------------------------------------------

bool ConnectionsController::isRemembered(const std::string& id) const {
    const auto& devices = rememberedDevices.get();
    return std::any_of(devices.begin(), devices.end(), [&](const RememberedDevice& d) { return d.id == id; });
}

bool ConnectionsController::remembersCredential(const std::string& id, const std::string& credential) const {
    const RememberedDevices* remembered = memory_.rememberedDevices();
    return remembered && remembered->isRemembered(id, credential);
}

// ---- The presenter's actions ----------------------------------------------------

void ConnectionsController::approveController(const std::string& id, Remember remember) {
    const double now = context_.clock.now();
    const bool keep = remember == Remember::always || (remember == Remember::asChosen && !alwaysAllowOff_.contains(id));
    context_.participants.approve(id, now);
    alwaysAllowOff_.erase(id);
    // Guests of the any-browser link and the computer's own window have nothing a
    // later visit could prove itself with, so neither is ever remembered.
    const ControllerParticipant* entry = context_.participants.find(id);
    if (keep && !devices_.isPlainGuest(id) && entry && entry->status == ParticipantStatus::approved &&
        entry->channel != Channel::local) {
        memory_.rememberedDevices()->remember(entry->id, entry->credentialHash, entry->name, entry->device, now);
        rememberedDevices = memory_.rememberedDevices()->all();
    }
    refreshConnections(now);
}

void ConnectionsController::setAlwaysAllow(const std::string& id, bool on) {
    if (on) {
        alwaysAllowOff_.erase(id);
    } else {
        alwaysAllowOff_.insert(id);
    }
    // Not a published property: every view over the hub hears of it here.
    context_.willChange.send();
}

void ConnectionsController::rememberedChanged() {
    rememberedDevices = memory_.rememberedDevices()->all();
}

void ConnectionsController::removeController(const std::string& id) {
    // What runs for the device (a USB cable's bridge) stops before its entry
    // goes.
    removing.send(id);
    context_.participants.remove(id);
    memory_.rememberedDevices()->forget(id);
    rememberedDevices = memory_.rememberedDevices()->all();
    endInput(id);
    features_.forgetClientInFeatures(id);
    refreshConnections(context_.clock.now());
}

void ConnectionsController::forgetDevice(const std::string& id) {
    memory_.rememberedDevices()->forget(id);
    rememberedDevices = memory_.rememberedDevices()->all();
    // The computer's own window comes and goes with its window, not with this list.
    const ControllerParticipant* entry = context_.participants.find(id);
    if (entry && entry->channel == Channel::local) return;
    context_.participants.forget(id);
    endInput(id);
    features_.forgetClientInFeatures(id);
    refreshConnections(context_.clock.now());
}

void ConnectionsController::resetAllConnections() {
    const std::vector<RememberedDevice> rememberedBefore = rememberedDevices.get();
    memory_.resetAccess();
    rememberedDevices = memory_.rememberedDevices()->all();
    // The USB bridge stops, and an any-browser link handed out before stops
    // working too: the notice tells the presenter that every device needs a
    // new link.
    resetting.send();

    // Marked disconnected rather than forgotten: each device must ask again,
    // and the presenter still sees who it was.
    for (const std::string& id :
         knownDeviceIDs(context_.participants, features_, context_.clock.now(), rememberedBefore)) {
        const ControllerParticipant* entry = context_.participants.find(id);
        if (!entry || entry->channel == Channel::local) continue;
        context_.participants.disconnected(id);
        endInput(id);
        features_.forgetClientInFeatures(id);
    }

    pairing_.refreshPairingURLs();
    pairing_.updateNearbyDiscovery();
    refreshConnections(context_.clock.now());
    context_.notices.showNotice(Notice::of(Notice::Kind::accessReset));
}

}  // namespace vel

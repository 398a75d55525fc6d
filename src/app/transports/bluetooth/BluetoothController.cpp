#include "app/transports/bluetooth/BluetoothController.h"

#include <algorithm>
#include <utility>

#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/ports/NoBluetoothHost.h"
#include "base/Settings.h"
#include "connections/bluetooth/BLEResume.h"
#include "connections/participants/ParticipantRegistry.h"
#include "connections/protocol/Wire.h"
#include "drawing/DrawingModel.h"
#include "drawing/DrawingRecords.h"

namespace vel {

namespace {

constexpr std::size_t bluetoothLimit = 60000;
constexpr std::string_view defaultDeviceKind = "iPad / iPhone";
constexpr std::string_view bluetoothPreviewText =
    "Live view and images need USB or Wi-Fi. Bluetooth carries drawing and controls only.";
constexpr std::string_view bluetoothTooLargeText =
    "This drawing is too large to show here over Bluetooth. Keep drawing while you look at the computer, or connect "
    "with USB or Wi-Fi to see it.";

}  // namespace

const ChannelPolicy BluetoothController::channel{
    .channel = Channel::bluetooth,
    .claims = DeviceApi::guestClient,
    .batchLimit = maximumBatch,
    // The device reads the document in its sorted form, as it always has.
    .document = {.media = false, .mark = wire::key::bluetoothOnly, .order = DocumentOrder::sorted},
};

BluetoothController::BluetoothController(const ControllerContext& context, ConnectionsController& connections,
                                         DeviceApi& deviceApi, std::shared_ptr<BluetoothHostPort> port,
                                         std::shared_ptr<BluetoothAdapterPort> adapterPort)
    : bluetoothEnabled(context.willChange, false),
      bluetoothStatus(context.willChange, BLEStatus::switchedOff),
      adapterState(context.willChange, BluetoothAdapterPort::State::unknown),
      context_(context),
      connections_(connections),
      deviceApi_(deviceApi),
      bluetooth_(port ? std::move(port) : std::make_shared<NoBluetoothHost>()),
      adapter_(std::move(adapterPort)) {}

void BluetoothController::restoreSwitch() {
    if (!context_.servicesOn()) return;
    if (settings::boolValue(context_.settings, Keys::bluetoothConnectionsEnabled).value_or(false)) {
        setBluetooth(true);
    }
}

void BluetoothController::listen() {
    const std::weak_ptr<BluetoothController*> weak = self_;
    bluetooth_->onStatus.listen([weak](BLEStatus status) {
        if (const auto self = weak.lock()) (*self)->bluetoothStatus = status;
    });
    bluetooth_->onRequest.listen(
        [weak](const std::string& peer, const std::string& code, const Json& request) -> std::optional<std::string> {
            if (const auto self = weak.lock()) return (*self)->bluetoothRequest(peer, code, request);
            return json::dump(Json{{wire::key::admission, wire::admission::denied}});
        });
    bluetooth_->onDisconnect.listen([weak](const std::string& peer) {
        if (const auto self = weak.lock()) (*self)->bluetoothDisconnected(peer);
    });
    if (adapter_) {
        adapter_->onChanged.listen([weak](BluetoothAdapterPort::State state) {
            if (const auto self = weak.lock()) (*self)->adapterState = state;
        });
        adapter_->watch();
    }
}

void BluetoothController::setBluetooth(bool on) {
    bluetoothEnabled = on;
    if (context_.servicesOn()) context_.settings.setValue(Keys::bluetoothConnectionsEnabled, Json(on));
    if (on) {
        bluetooth_->start();
    } else {
        bluetooth_->stop();
    }
}

void BluetoothController::bluetoothDisconnected(const std::string& peer) {
    bluetoothResumed_.erase(peer);
    auto found = bluetoothClients_.find(peer);
    if (found == bluetoothClients_.end()) return;
    const std::string client = found->second;
    bluetoothClients_.erase(found);

    // The same device may have come back over Wi-Fi meanwhile; that
    // connection is not Bluetooth's to end.
    const ControllerParticipant* entry = context_.participants.find(client);
    if (!entry || entry->channel != channel.channel) return;
    connections_.linkLost(client);
}

namespace {

const std::string* stringAt(const Json& object, std::string_view key) {
    auto found = object.find(std::string(key));
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::string BluetoothController::bluetoothRequest(const std::string& peer, const std::string& code,
                                                  const Json& request) {
    DeviceApi& api = deviceApi_;
    const auto refuse = [&api](AdmissionStatus status) { return json::dump(api.admission(toString(status))); };
    if (!request.is_object()) return refuse(AdmissionStatus::nameRequired);
    const std::string* client = stringAt(request, wire::key::client);
    if (!client) return refuse(AdmissionStatus::nameRequired);
    if (!request.contains(std::string(wire::key::credential))) {
        if (const std::string* proof = stringAt(request, wire::key::resumeProof)) {
            return bluetoothResume(peer, code, *client, *proof, request);
        }
    }
    const std::string* credential = stringAt(request, wire::key::credential);
    if (!credential) return refuse(AdmissionStatus::nameRequired);

    // Only a proof made on this very session vouches for the device.
    const std::string binding = bluetooth_->sessionBinding(peer);
    auto resumed = bluetoothResumed_.find(peer);
    const bool trusted = !binding.empty() && resumed != bluetoothResumed_.end() && resumed->second.client == *client &&
                         resumed->second.binding == binding && connections_.remembersCredential(*client, *credential);

    // Every message registers the device again, so it always carries a name.
    EventsRequest typed;
    typed.client = *client;
    typed.credential = *credential;
    const std::string* name = stringAt(request, wire::key::name);
    const std::string* device = stringAt(request, wire::key::device);
    typed.name = name ? *name : std::string();
    typed.device = device ? *device : std::string(defaultDeviceKind);
    auto resumeFlag = request.find(std::string(wire::key::resume));
    typed.rejoin = resumeFlag != request.end() && resumeFlag->is_boolean() && resumeFlag->get<bool>() ? Rejoin::resume
                                                                                                      : Rejoin::fresh;
    typed.pairingCode = code;
    typed.trust = trusted ? Trust::alwaysAllowed : Trust::askPresenter;
    if (const std::string* instance = stringAt(request, wire::key::instance)) typed.instance = *instance;
    // Counted before decoding, so an oversized batch costs nothing.
    auto events = request.find(std::string(wire::key::events));
    std::optional<std::vector<InkCommand>> commands;
    if (events != request.end() && events->is_array() && events->size() <= channel.batchLimit) {
        commands = readInkCommands(*events);
    }
    if (commands) {
        typed.events = std::move(*commands);
    } else {
        typed.batch = EventsRequest::Batch::refused;
    }
    if (channel.claims(*client)) bluetoothClients_[peer] = *client;

    DeviceReply reply = api.events(channel, typed);
    if (!reply.document) return json::dump(reply.body);
    std::optional<std::int64_t> knownRevision;
    auto revision = request.find(std::string(wire::key::knownRevision));
    if (revision != request.end() && revision->is_number_integer()) knownRevision = revision->get<std::int64_t>();
    return narrowed(std::move(*reply.document), knownRevision);
}

std::string BluetoothController::bluetoothResume(const std::string& peer, const std::string& code,
                                                 const std::string& client, const std::string& proof, const Json&) {
    DeviceApi& api = deviceApi_;
    const std::string nameRequired = json::dump(api.admission(toString(AdmissionStatus::nameRequired)));
    const std::string binding = bluetooth_->sessionBinding(peer);
    if (binding.empty() || !channel.claims(client)) return nameRequired;

    std::string credentialHash;
    if (const ControllerParticipant* participant = context_.participants.find(client)) {
        credentialHash = participant->credentialHash;
        bool remembered = false;
        for (const RememberedDevice& device : connections_.rememberedDevices.get()) {
            if (device.id == client && device.credentialHash == credentialHash) remembered = true;
        }
        if (!BLEResume::verify(proof, credentialHash, binding, BLERole::controller) ||
            !context_.participants.resume(client, code, remembered ? Trust::alwaysAllowed : Trust::askPresenter,
                                          context_.clock.now())) {
            return nameRequired;
        }
    } else {
        const auto& devices = connections_.rememberedDevices.get();
        auto device = std::find_if(devices.begin(), devices.end(),
                                   [&client](const RememberedDevice& d) { return d.id == client; });
        if (device == devices.end()) return nameRequired;
        if (!BLEResume::verify(proof, device->credentialHash, binding, BLERole::controller)) return nameRequired;
        credentialHash = device->credentialHash;
        bluetoothResumed_[peer] = BluetoothResume{client, binding};
    }
    bluetoothClients_[peer] = client;
    return bluetoothState(client, false, std::nullopt,
                          Json{{wire::key::admission, wire::admission::approved},
                               {wire::key::hostProof, BLEResume::proof(credentialHash, binding, BLERole::host)}});
}

std::string BluetoothController::bluetoothState(const std::string& client, bool stale,
                                                std::optional<std::int64_t> knownRevision, const Json& extra) const {
    StateDocument document = deviceApi_.documents().documentFor(channel, "", -1);
    std::int64_t ack = 0;
    if (!stale) {
        auto found = deviceApi_.lastIDs().find(client);
        if (found != deviceApi_.lastIDs().end()) ack = found->second;
    }
    document.keys[std::string(wire::key::ack)] = ack;
    document.keys[std::string(wire::key::resetInput)] = stale;
    // A device back on a new session still hears how what it asked for
    // went, as it would have in the reply to its next batch.
    deviceApi_.documents().ownNotice(document.keys, client);
    for (auto it = extra.begin(); it != extra.end(); ++it) document.keys[it.key()] = it.value();
    return narrowed(std::move(document), knownRevision);
}

std::string BluetoothController::narrowed(StateDocument document, std::optional<std::int64_t> knownRevision) const {
    const DrawingModel& model = context_.model;
    Json& keys = document.keys;
    keys[std::string(wire::key::preview)] = nullptr;
    keys[std::string(wire::key::previewEnabled)] = false;
    keys[std::string(wire::key::previewStatus)] = bluetoothPreviewText;
    // The page's share of the tool table: no page runs over Bluetooth, and
    // under its size limit the bytes are the drawing's.
    document.eraseKey(wire::key::tools);
    // Said either way, so a device never keeps an old request to start over.
    if (!keys.contains(std::string(wire::key::resetInput))) keys[std::string(wire::key::resetInput)] = false;

    const bool current = knownRevision && *knownRevision == model.revision();
    // A drawing whose text alone is far over the limit loses its strokes
    // whatever the exact count, so it is never written whole only to be cut
    // again; near the limit the document is measured exactly.
    const bool farTooLarge = !current && document.model.size() > 2 * bluetoothLimit;
    document.strokes = !current && !farTooLarge;
    std::string text = document.text();
    if (farTooLarge || text.size() > bluetoothLimit) {
        document.strokes = false;
        keys[std::string(wire::key::notice)] = bluetoothTooLargeText;
        text = document.text();
    }
    return text;
}

void BluetoothController::collectClients(std::set<std::string>& ids) const {
    for (const auto& [_, client] : bluetoothClients_) ids.insert(client);
    for (const auto& [_, resumed] : bluetoothResumed_) ids.insert(resumed.client);
}

void BluetoothController::shutdown() {
    bluetooth_->stop();
}

}  // namespace vel

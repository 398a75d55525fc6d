#include "app/BluetoothController.h"

#include <algorithm>
#include <utility>

#include "app/Hub.h"
#include "connections/bluetooth/BLEResume.h"
#include "connections/protocol/Wire.h"
#include "drawing/DrawingRecords.h"

namespace vel {

namespace {

// Stands in when the machine has no radio: the switch is still kept, but
// nothing ever advertises, reports or connects.
class NoBluetooth final : public BluetoothHostPort {
public:
    void start() override {}
    void stop() override {}
    std::string sessionBinding(const std::string&) const override { return {}; }
};

constexpr std::size_t bluetoothLimit = 60000;
constexpr std::string_view bluetoothPreviewText =
    "Live view and images need USB or Wi-Fi. Bluetooth carries drawing and controls only.";
constexpr std::string_view bluetoothTooLargeText =
    "This drawing is too large to show here over Bluetooth. Keep drawing while you look at the computer, or connect "
    "with USB or Wi-Fi to see it.";

}  // namespace

BluetoothController::BluetoothController(Hub& hub, std::shared_ptr<BluetoothHostPort> port)
    : bluetooth(port ? std::move(port) : std::make_shared<NoBluetooth>()),
      bluetoothEnabled(hub.willChange, false),
      bluetoothStatus(hub.willChange, std::string(bluetoothOffText)),
      hub_(hub) {}

void BluetoothController::restoreSwitch() {
    if (!hub_.servicesOn) return;
    if (settings::boolValue(hub_.settings, Hub::Keys::bluetoothConnectionsEnabled).value_or(false)) {
        setBluetooth(true);
    }
}

void BluetoothController::listen(const std::weak_ptr<Hub>& weak) {
    bluetooth->onStatus = [weak](const std::string& sentence) {
        if (auto hub = weak.lock()) hub->bluetoothController().bluetoothStatus = sentence;
    };
    bluetooth->onRequest = bluetoothRequestHandler(weak);
    bluetooth->onDisconnect = [weak](const std::string& peer) {
        if (auto hub = weak.lock()) hub->bluetoothController().bluetoothDisconnected(peer);
    };
}

std::function<std::optional<Json>(const std::string&, const std::string&, const Json&)>
BluetoothController::bluetoothRequestHandler(std::weak_ptr<Hub> hub) {
    return [hub = std::move(hub)](const std::string& peer, const std::string& code,
                                  const Json& request) -> std::optional<Json> {
        if (auto strong = hub.lock()) return strong->bluetoothController().bluetoothRequest(peer, code, request);
        return Json{{wire::key::admission, wire::admission::denied}};
    };
}

void BluetoothController::setBluetooth(bool on) {
    bluetoothEnabled = on;
    if (hub_.servicesOn) hub_.settings.setValue(Hub::Keys::bluetoothConnectionsEnabled, Json(on));
    if (on) {
        bluetooth->start();
    } else {
        bluetooth->stop();
    }
}

void BluetoothController::bluetoothDisconnected(const std::string& peer) {
    bluetoothResumed.erase(peer);
    auto found = bluetoothClients.find(peer);
    if (found == bluetoothClients.end()) return;
    const std::string client = found->second;
    bluetoothClients.erase(found);

    // The same device may have come back over Wi-Fi meanwhile; that
    // connection is not Bluetooth's to end.
    const ControllerParticipant* entry = hub_.participants.find(client);
    if (!entry || entry->transport != transport::bluetooth) return;
    hub_.participants.disconnected(client);
    hub_.connectionsController().connections.erase(client);
    InkCommand cancel;
    cancel.kind = "cancel";
    hub_.model.apply(cancel, client);
    hub_.connectionsController().refreshConnections(hub_.clock.now());
}

namespace {

const std::string* stringAt(const Json& object, std::string_view key) {
    auto found = object.find(std::string(key));
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

Json BluetoothController::bluetoothRequest(const std::string& peer, const std::string& code, const Json& request) {
    DeviceApi& api = hub_.deviceApi();
    const auto refuse = [&api](AdmissionStatus status) { return api.admission(toString(status)); };
    if (!request.is_object()) return refuse(AdmissionStatus::nameRequired);
    const std::string* client = stringAt(request, "client");
    if (!client) return refuse(AdmissionStatus::nameRequired);
    if (!request.contains("credential")) {
        if (const std::string* proof = stringAt(request, "resumeProof")) {
            return bluetoothResume(peer, code, *client, *proof, request);
        }
    }
    const std::string* credential = stringAt(request, "credential");
    if (!credential) return refuse(AdmissionStatus::nameRequired);

    // Only a proof made on this very session vouches for the device.
    const std::string binding = bluetooth->sessionBinding(peer);
    auto resumed = bluetoothResumed.find(peer);
    const bool trusted = !binding.empty() && resumed != bluetoothResumed.end() && resumed->second.client == *client &&
                         resumed->second.binding == binding && hub_.remembered &&
                         hub_.remembered->isRemembered(*client, *credential);

    const std::string* name = stringAt(request, "name");
    const std::string* device = stringAt(request, "device");
    auto resumeFlag = request.find("resume");
    const bool resume = resumeFlag != request.end() && resumeFlag->is_boolean() && resumeFlag->get<bool>();
    double now = hub_.clock.now();
    const AdmissionStatus status = hub_.participants.registerDevice(
        *client, *credential, name ? *name : std::string(), device ? *device : std::string("iPad / iPhone"),
        transport::bluetooth, trusted ? Trust::alwaysAllowed : Trust::askPresenter, code,
        resume ? Rejoin::resume : Rejoin::fresh, now);
    bluetoothClients[peer] = *client;
    hub_.connectionsController().refreshConnections(now);
    if (status != AdmissionStatus::approved) return refuse(status);

    auto events = request.find("events");
    if (!hub_.participants.access(*client, *credential, transport::bluetooth, now) || events == request.end()) {
        return refuse(AdmissionStatus::denied);
    }
    const std::optional<std::vector<InkCommand>> commands = readInkCommands(*events);
    if (!commands || commands->size() > maximumBatch) return refuse(AdmissionStatus::denied);

    now = hub_.clock.now();
    hub_.connectionsController().connections[*client] = {std::string(transport::bluetooth), now};
    hub_.connectionsController().refreshConnections(now);

    const std::string* instance = stringAt(request, "instance");
    bool stale = true;
    if (!instance || instance->empty() || *instance == hub_.instance) {
        api.applyRemote(*commands, *client, DeviceApi::EventChannel::bluetooth);
        stale = false;
    }
    std::optional<std::int64_t> knownRevision;
    auto revision = request.find("knownRevision");
    if (revision != request.end() && revision->is_number_integer()) knownRevision = revision->get<std::int64_t>();
    return bluetoothState(*client, stale, knownRevision);
}

Json BluetoothController::bluetoothResume(const std::string& peer, const std::string& code, const std::string& client,
                                          const std::string& proof, const Json&) {
    DeviceApi& api = hub_.deviceApi();
    const Json nameRequired = api.admission(toString(AdmissionStatus::nameRequired));
    const std::string binding = bluetooth->sessionBinding(peer);
    if (binding.empty()) return nameRequired;

    std::string credentialHash;
    if (const ControllerParticipant* participant = hub_.participants.find(client)) {
        credentialHash = participant->credentialHash;
        bool remembered = false;
        for (const RememberedDevice& device : hub_.connectionsController().rememberedDevices.get()) {
            if (device.id == client && device.credentialHash == credentialHash) remembered = true;
        }
        if (!BLEResume::verify(proof, credentialHash, binding, BLERole::controller) ||
            !hub_.participants.resumeBluetooth(client, code, remembered ? Trust::alwaysAllowed : Trust::askPresenter,
                                               hub_.clock.now())) {
            return nameRequired;
        }
    } else {
        const auto& devices = hub_.connectionsController().rememberedDevices.get();
        auto device = std::find_if(devices.begin(), devices.end(),
                                   [&client](const RememberedDevice& d) { return d.id == client; });
        if (device == devices.end()) return nameRequired;
        if (!BLEResume::verify(proof, device->credentialHash, binding, BLERole::controller)) return nameRequired;
        credentialHash = device->credentialHash;
        bluetoothResumed[peer] = BluetoothResume{client, binding};
    }
    bluetoothClients[peer] = client;
    Json reply = bluetoothState(client, false, std::nullopt);
    reply[std::string(wire::key::admission)] = wire::admission::approved;
    reply["hostProof"] = BLEResume::proof(credentialHash, binding, BLERole::host);
    return reply;
}

Json BluetoothController::bluetoothState(const std::string& client, bool stale,
                                         std::optional<std::int64_t> knownRevision) const {
    const DrawingModel& model = hub_.model;
    // The device is told it already has the image and the frame, so neither
    // large payload is ever built for the narrow link.
    StateDocument document = hub_.deviceApi().remoteDocument(model.image ? model.image->id : std::string(),
                                                             hub_.liveViewController().previewRevision);
    Json& keys = document.keys;
    keys["preview"] = nullptr;
    keys["previewEnabled"] = false;
    keys["previewStatus"] = bluetoothPreviewText;
    keys["bluetoothOnly"] = true;
    std::int64_t ack = 0;
    if (!stale) {
        auto found = hub_.deviceApi().lastIDs.find(client);
        if (found != hub_.deviceApi().lastIDs.end()) ack = found->second;
    }
    keys["ack"] = ack;
    keys["resetInput"] = stale;

    const bool current = knownRevision && *knownRevision == model.revision();
    // A drawing whose text alone is far over the limit loses its strokes
    // whatever the exact count, so it is never turned into a JSON value only
    // to be cut again; near the limit the document is measured exactly.
    const bool farTooLarge = !current && document.model.size() > 2 * bluetoothLimit;
    Json out = current || farTooLarge ? hub_.deviceApi().withoutStrokes(document) : document.object();
    if (farTooLarge || json::dump(out).size() > bluetoothLimit) {
        out.erase("strokes");
        out["notice"] = bluetoothTooLargeText;
    }
    return out;
}

void BluetoothController::collectClients(std::set<std::string>& ids) const {
    for (const auto& [_, client] : bluetoothClients) ids.insert(client);
    for (const auto& [_, resumed] : bluetoothResumed) ids.insert(resumed.client);
}

void BluetoothController::shutdown() {
    bluetooth->stop();
}

}  // namespace vel

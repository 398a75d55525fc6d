#include "app/transports/usb/UsbController.h"

#include <utility>

#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/OwnSecrets.h"
#include "app/PairingController.h"
#include "base/Json.h"
#include "base/Settings.h"
#include "connections/lan/LANKeys.h"
#include "connections/participants/ParticipantRegistry.h"
#include "connections/participants/SecretStore.h"
#include "connections/protocol/Wire.h"
#include "drawing/DrawingRecords.h"

namespace vel {

static_assert(UsbController::maxAnswerBytes == LANKeys::maximum, "the cable takes what the network takes");

namespace {

// The admission word a device reads while the hub does not know its
// session yet.
constexpr std::string_view identifying = "identifying";
constexpr std::string_view overTheCable = "usb";
constexpr std::string_view cableDeviceKind = "iPad / iPhone";

std::optional<std::string> stringField(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

bool cableClient(std::string_view client) {
    return client.starts_with(wire::client::usbPrefix);
}

}  // namespace

const ChannelPolicy UsbController::channel{
    .channel = Channel::usb,
    .claims = cableClient,
    .batchLimit = DeviceApi::wideBatchLimit,
};

UsbController::UsbController(const ControllerContext& context, SecretStore& secrets, ConnectionsController& connections,
                             DeviceApi& deviceApi, const PairingController& pairing,
                             std::shared_ptr<UsbBridgePort> bridge)
    : usbStatus(context.willChange, UsbStatus::off),
      usbPIN(context.willChange, {}),
      usbBridge_(std::move(bridge)),
      context_(context),
      secrets_(secrets),
      connections_(connections),
      deviceApi_(deviceApi),
      pairing_(pairing),
      self_(std::make_shared<UsbController*>(this)) {
    // The presenter's removal of the cable's device, or of every device,
    // stops the bridge before the device's entry goes. An empty session
    // names no USB device, whatever a device called itself.
    removingToken_ = connections_.removing.subscribe([this](const std::string& client) {
        if (!usbSession_.empty() && client == std::string(wire::client::usbPrefix) + usbSession_) disconnectUSB();
    });
    resetToken_ = connections_.resetting.subscribe([this] { disconnectUSB(); });
}

UsbController::~UsbController() {
    connections_.removing.unsubscribe(removingToken_);
    connections_.resetting.unsubscribe(resetToken_);
    context_.queue.cancel(usbTimer_);
}

void UsbController::readCode() {
    std::optional<std::string> keptCode;
    const SecretStore::ReadResult kept = secrets_.read(ownSecretService, usbCodeAccount);
    if (kept.status == SecretStore::ReadStatus::found) keptCode = toString(kept.bytes);
    const std::optional<std::string> storedCode = settings::stringValue(context_.settings, usbLastCodeKey);
    usbPIN = keptCode && !keptCode->empty() ? *keptCode : storedCode.value_or("");
    if (context_.servicesOn() && storedCode) {
        // The code moves out of the plain settings file; the old copy goes
        // only once the secret store holds one, so a failing store loses
        // nothing.
        bool moved = keptCode && !keptCode->empty();
        if (!moved) moved = secrets_.write(ownSecretService, usbCodeAccount, toBytes(*storedCode)).ok();
        if (moved) context_.settings.remove(usbLastCodeKey);
    }
}

std::string UsbController::codeDigits(std::string_view typed) {
    std::string digits;
    for (const char c : typed) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    return digits;
}

UsbStatus UsbController::usbWaiting(std::string_view word) {
    if (word == "no-device") return UsbStatus::noDevice;
    if (word == "refused") return UsbStatus::refused;
    if (word == "usbmuxd") return UsbStatus::usbmuxd;
    return UsbStatus::waiting;
}

void UsbController::setStatus(UsbStatus status) {
    // Answers come 25 times a second; an unchanged status is not announced
    // again, so views do not rebuild for nothing.
    usbStatus.setIfChanged(status);
}

void UsbController::setUsbPIN(std::string typed) {
    usbPIN = std::move(typed);
}

bool UsbController::approved(const std::string& client) const {
    const ControllerParticipant* entry = context_.participants.find(client);
    return entry && entry->status == ParticipantStatus::approved;
}

void UsbController::connectUSB() {
    disconnectUSB();
    usbPIN = codeDigits(usbPIN.get());
    if (usbPIN.get().size() != codeLength) {
        setStatus(UsbStatus::codeRequest);
        return;
    }
    if (context_.servicesOn()) secrets_.write(ownSecretService, usbCodeAccount, toBytes(usbPIN.get()));
    if (!usbBridge_ || !usbBridge_->installed()) {
        setStatus(UsbStatus::missingBridge);
        return;
    }
    usbHelperStatus_.clear();
    const std::uint64_t number = ++bridgeNumber_;
    const std::weak_ptr<UsbController*> weak = self_;
    tunnel_ = usbBridge_->launch(
        [weak, number](const std::string& word) {
            const auto self = weak.lock();
            if (!self || (*self)->bridgeNumber_ != number) return;
            (*self)->usbHelperStatus_ = word;
        },
        [weak, number] {
            const auto self = weak.lock();
            if (!self) return;
            UsbController& usb = **self;
            if (usb.bridgeNumber_ != number || !usb.tunnel_) return;
            usb.tunnelRunning_ = false;
            usb.context_.queue.cancel(usb.usbTimer_);
            usb.usbTimer_ = 0;
            usb.setStatus(UsbStatus::bridgeEnded);
        });
    if (!tunnel_) {
        setStatus(UsbStatus::launchFailed);
        return;
    }
    tunnelRunning_ = true;
    setStatus(UsbStatus::waiting);
    usbTimer_ = context_.queue.repeating(syncInterval, [weak] {
        if (const auto self = weak.lock()) (*self)->syncUSB();
    });
}

void UsbController::syncUSB() {
    if (usbBusy_ || !tunnelRunning()) return;
    usbBusy_ = true;
    const std::uint64_t number = bridgeNumber_;

    // The state document is written straight into the body: the model's
    // text is already there, so hundreds of strokes are not written again.
    std::string body;
    ObjectWriter writer(body);
    const std::string client = std::string(wire::client::usbPrefix) + usbSession_;
    if (usbSession_.empty()) {
        writer.member(wire::key::state, deviceApi_.admission(identifying));
    } else if (approved(client)) {
        // The tablet hears the outcome of what it asked for (a copy, a save)
        // as every other device does.
        StateDocument document = deviceApi_.documents().documentFor(channel, usbKnownImage_, usbKnownPreview_);
        deviceApi_.documents().ownNotice(document.keys, client);
        writer.member(wire::key::state, document);
    } else {
        writer.member(wire::key::state, deviceApi_.admission(wire::admission::denied));
    }
    writer.member(wire::key::ack, usbAck_)
        .member(wire::key::session, usbSession_)
        .member(wire::key::networkURLs, pairing_.urls.get())
        .close();

    const std::weak_ptr<UsbController*> weak = self_;
    usbBridge_->sync(usbPIN.get(), body, [weak, number](std::optional<UsbBridgePort::Reply> reply) {
        if (const auto self = weak.lock()) (*self)->handleAnswer(number, reply);
    });
}

void UsbController::handleAnswer(std::uint64_t bridge, const std::optional<UsbBridgePort::Reply>& reply) {
    // An answer through a bridge that was stopped, replaced or has ended
    // changes nothing (usbBusy stays as it is: the next start clears it);
    // the "USB stopped" sentence in particular stays.
    if (bridge != bridgeNumber_ || !tunnelRunning()) return;
    usbBusy_ = false;

    // The cable is held to what the network takes in one request: an answer
    // larger than that is not read at all, and one with more events than a
    // batch may hold is read only up to the event one too many, and turned
    // away as a batch over the limit is there: nothing of it is applied or
    // acknowledged, and the device stays as it was.
    std::optional<Json> answer;
    if (reply && reply->status == 200 && !reply->body.empty() && reply->body.size() <= maxAnswerBytes) {
        const std::string_view text(reinterpret_cast<const char*>(reply->body.data()), reply->body.size());
        if (json::arrayLongerThan(text, wire::key::events, channel.batchLimit)) return;
        answer = json::parse(text);
    }
    std::optional<std::string> session;
    std::optional<std::vector<InkCommand>> events;
    if (answer && answer->is_object()) {
        session = stringField(*answer, wire::key::session);
        const auto found = answer->find(std::string(wire::key::events));
        if (found != answer->end()) events = readInkCommands(*found);
    }
    if (!session || !events) {
        failedExchange(reply);
        return;
    }

    const bool firstAnswer = usbSession_.empty();
    if (*session != usbSession_) {
        usbSession_ = *session;
        usbAck_ = 0;
    }
    usbKnownImage_ = stringField(*answer, wire::key::knownImage).value_or("");
    const auto preview = answer->find(std::string(wire::key::knownPreview));
    usbKnownPreview_ = preview != answer->end() && preview->is_number_integer() ? preview->get<std::int64_t>() : -1;

    const std::string client = std::string(wire::client::usbPrefix) + usbSession_;
    const bool cable = stringField(*answer, wire::key::transport) == std::optional<std::string>(overTheCable);
    if (cable) {
        EventsRequest request;
        request.client = client;
        request.credential = stringField(*answer, wire::key::credential).value_or("");
        request.events = std::move(*events);
        request.name = stringField(*answer, wire::key::name).value_or("");
        request.device = stringField(*answer, wire::key::device).value_or(std::string(cableDeviceKind));
        const auto resume = answer->find(std::string(wire::key::resume));
        request.rejoin =
            resume != answer->end() && resume->is_boolean() && resume->get<bool>() ? Rejoin::resume : Rejoin::fresh;
        // The code typed for this cable vouches for the first device that
        // answers; a later session must be one the presenter remembered.
        const bool trusted = firstAnswer || connections_.remembersCredential(client, request.credential);
        request.trust = trusted ? Trust::alwaysAllowed : Trust::askPresenter;
        request.instance = stringField(*answer, wire::key::instance);
        request.reply = EventsRequest::Reply::admissionOnly;
        // The next exchange carries the batch's outcome, so none starts
        // before every command of it is done.
        usbBusy_ = true;
        deviceApi_.events(channel, request,
                          [weak = std::weak_ptr<UsbController*>(self_), bridge, client, cable](DeviceReply) {
                              const auto self = weak.lock();
                              if (!self) return;
                              UsbController& usb = **self;
                              if (bridge != usb.bridgeNumber_ || !usb.tunnelRunning()) return;
                              usb.usbBusy_ = false;
                              usb.settleExchange(client, cable);
                          });
        return;
    }
    settleExchange(client, cable);
}

void UsbController::settleExchange(const std::string& client, bool cable) {
    const auto& lastIDs = deviceApi_.lastIDs();
    if (const auto found = lastIDs.find(client); found != lastIDs.end()) usbAck_ = found->second;

    if (!cable) {
        setStatus(UsbStatus::standingBy);
    } else if (approved(client)) {
        setStatus(UsbStatus::connected);
    } else {
        setStatus(UsbStatus::removed);
    }
}

void UsbController::failedExchange(const std::optional<UsbBridgePort::Reply>& reply) {
    connections_.endContact(std::string(wire::client::usbPrefix) + usbSession_, channel.channel);
    setStatus(reply && reply->status == 403 ? UsbStatus::codeMismatch : usbWaiting(usbHelperStatus_));
}

void UsbController::disconnectUSB() {
    context_.queue.cancel(usbTimer_);
    usbTimer_ = 0;
    // A new number first, so nothing the old bridge still reports counts;
    // then dropping the process object terminates it.
    ++bridgeNumber_;
    tunnelRunning_ = false;
    std::unique_ptr<UsbBridgeProcess> bridge = std::move(tunnel_);
    bridge.reset();

    connections_.endContact(std::string(wire::client::usbPrefix) + usbSession_, channel.channel);

    usbBusy_ = false;
    usbAck_ = 0;
    usbSession_.clear();
    usbKnownImage_.clear();
    usbKnownPreview_ = -1;
    usbStatus = UsbStatus::stopped;
}

void UsbController::collectClients(std::set<std::string>& ids) const {
    if (!usbSession_.empty()) ids.insert(std::string(wire::client::usbPrefix) + usbSession_);
}

void UsbController::shutdown() {
    disconnectUSB();
}

}  // namespace vel

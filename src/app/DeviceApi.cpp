#include "app/DeviceApi.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/CommandRouter.h"
#include "app/ConnectionsController.h"
#include "app/DeviceMemory.h"
#include "app/DeviceServing.h"
#include "app/HubInputs.h"
#include "app/LiveViewController.h"
#include "app/PairingController.h"
#include "app/StatusTexts.h"
#include "app/WhileAlive.h"
#include "base/Clock.h"
#include "connections/participants/RememberedDevices.h"
#include "connections/participants/UnicodeText.h"
#include "connections/protocol/Wire.h"
#include "drawing/CommandKinds.h"
#include "drawing/DrawingModel.h"

namespace vel {

// ---- Refusals -------------------------------------------------------------------

int statusOf(DeviceRefusal refusal) {
    switch (refusal) {
        case DeviceRefusal::methodNotAllowed:
            return 405;
        case DeviceRefusal::channelFull:
        case DeviceRefusal::newKeysTooFast:
            return 503;
        case DeviceRefusal::badRequest:
            return 400;
        case DeviceRefusal::notFound:
            return 404;
        case DeviceRefusal::busy:
            return 429;
        case DeviceRefusal::tooLarge:
            return 413;
        case DeviceRefusal::originNotAllowed:
        case DeviceRefusal::codeOutOfDate:
        case DeviceRefusal::notFromThisComputer:
        case DeviceRefusal::ownerKeyRequired:
        case DeviceRefusal::canvasClosed:
        case DeviceRefusal::newDevicesOff:
            return 403;
    }
    return 403;
}

std::string_view userText(DeviceRefusal refusal) {
    switch (refusal) {
        case DeviceRefusal::originNotAllowed:
            return "Origin not allowed";
        case DeviceRefusal::methodNotAllowed:
            return "Method not allowed";
        case DeviceRefusal::channelFull:
            return "Too many devices have connected. Quit Vellora on the computer and open it again, then scan the new "
                   "code.";
        case DeviceRefusal::newKeysTooFast:
            return "Too many devices have connected from this address just now. Wait a minute, then try again.";
        case DeviceRefusal::codeOutOfDate:
            return "This code is out of date. Scan the new code in Vellora → Connections on the computer.";
        case DeviceRefusal::notFromThisComputer:
            return "Scan the code in Vellora → Connections on the computer.";
        case DeviceRefusal::ownerKeyRequired:
            return "Vellora Canvas authentication required";
        case DeviceRefusal::canvasClosed:
            return "Vellora Canvas closed. Reopen it to connect.";
        case DeviceRefusal::newDevicesOff:
            return "The person presenting has switched off new devices. Ask them to turn on Allow new Wi-Fi "
                   "connections in Vellora → Settings → Connections.";
        case DeviceRefusal::badRequest:
            return "Bad request";
        case DeviceRefusal::notFound:
            return "Not found";
        case DeviceRefusal::busy:
            return "Vellora is still working on what this device sent before. Try again in a moment.";
        case DeviceRefusal::tooLarge:
            return "Request too large";
    }
    return "Not found";
}

DeviceReply DeviceReply::refused(DeviceRefusal refusal) {
    DeviceReply reply;
    reply.status = statusOf(refusal);
    reply.body = Json{{wire::key::error, userText(refusal)}};
    // A page that knows the code can tell the presenter's switch from other
    // refusals without reading the sentence.
    if (refusal == DeviceRefusal::newDevicesOff) reply.body[std::string(wire::key::code)] = wire::refusal::closed;
    return reply;
}

namespace {

constexpr std::size_t clientLimit = 80;
DeviceReply answer(Json body) {
    DeviceReply reply;
    reply.body = std::move(body);
    return reply;
}

DeviceReply answer(StateDocument document) {
    DeviceReply reply;
    reply.document = std::move(document);
    return reply;
}

// Ids the hub gives its own inputs: the computer's menus and links, its mouse,
// and the USB device. A device on the network that took one would be
// mistaken for the computer or for the cable.
bool reservedClient(std::string_view id) {
    // Checked before any Unicode work; the registry refuses such an id anyway.
    if (id.size() > ParticipantRegistry::idByteLimit) return false;
    const std::string canonical = unicode::canonical(id);
    return isHubInput(canonical) || canonical.starts_with(wire::client::usbPrefix);
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

bool boolMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

Rejoin rejoinOf(const Json& body) {
    return boolMember(body, wire::key::resume) ? Rejoin::resume : Rejoin::fresh;
}

// A decimal integer with an optional sign and nothing else.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    std::int64_t sign = 1;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return sign * value;
}

}  // namespace

DeviceApi::DeviceApi(const ControllerContext& context, Collaborators collaborators, std::shared_ptr<InkOverlay> overlay)
    : context_(context),
      instance_(collaborators.instance),
      serving_(collaborators.serving),
      memory_(collaborators.memory),
      devices_(collaborators.devices),
      connections_(collaborators.connections),
      pairing_(collaborators.pairing),
      overlay_(std::move(overlay)),
      inputWatch_(context.clock, context.model, context.participants),
      batches_(context, collaborators.router, overlay_, inputWatch_),
      documents_(context, collaborators.serving, collaborators.liveView, browserGuests_),
      strokeDeltas_(collaborators.instance) {
    participantsToken_ = connections_.participantsChanged.subscribe([this](double now) {
        endStoppedInput(now);
        answerHeldJoins();
    });
}

DeviceApi::~DeviceApi() {
    connections_.participantsChanged.unsubscribe(participantsToken_);
    context_.queue.cancel(heldJoinTimer_);
}

// ---- Held joins ------------------------------------------------------------------

void DeviceApi::holdJoin(const ChannelPolicy& channel, const JoinRequest& request, DeviceRespond respond,
                         Requester requester) {
    const double now = context_.clock.uptime();
    double until = now + heldJoinSeconds;
    if (requester.answerBy()) until = std::min(until, *requester.answerBy() - answerAhead);
    // One held join per device, told apart as the waiting room tells ids
    // apart: the one it sent before, in whatever spelling, is answered now.
    std::string identity = unicode::canonical(request.client);
    for (HeldJoin& held : heldJoins_) {
        if (held.identity == identity) held.until = now;
    }
    answerHeldJoins();
    if (heldJoins_.size() >= heldJoinLimit || until <= now) {
        respond(answer(admission(toString(AdmissionStatus::pending))));
        return;
    }
    // A transport short of places has it answered at once, with what it
    // would have heard in the end.
    const std::uint64_t serial = ++heldJoinSerial_;
    requester.answerNowWith(whileAlive(alive_.watch(), this, [serial](DeviceApi& api) {
        for (HeldJoin& held : api.heldJoins_) {
            if (held.serial == serial) held.until = api.context_.clock.uptime();
        }
        api.answerHeldJoins();
    }));
    heldJoins_.push_back({serial, std::move(identity), request.client, request.credential, channel.channel,
                          std::move(respond), requester, until});
    // The presenter's answer comes with the participants' change; this
    // catches the time limits and requesters that went away.
    if (!heldJoinTimer_) {
        heldJoinTimer_ = context_.queue.repeating(
            0.5, whileAlive(alive_.watch(), this, [](DeviceApi& api) { api.answerHeldJoins(); }));
    }
}

void DeviceApi::answerHeldJoins() {
    const double uptime = context_.clock.uptime();
    std::vector<std::pair<DeviceRespond, AdmissionStatus>> due;
    std::erase_if(heldJoins_, [&](HeldJoin& held) {
        const AdmissionStatus status = context_.participants.admission(held.client, held.credential);
        if (status == AdmissionStatus::pending && held.until > uptime && !held.requester.gone()) return false;
        // The device hears it was turned away: it may ask again after the pause.
        if (status == AdmissionStatus::denied)
            context_.participants.access(held.client, held.credential, held.channel, context_.clock.now());
        due.emplace_back(std::move(held.respond), status);
        return true;
    });
    if (heldJoins_.empty() && heldJoinTimer_) {
        context_.queue.cancel(heldJoinTimer_);
        heldJoinTimer_ = 0;
    }
    for (auto& [respond, status] : due) respond(answer(admission(toString(status))));
}

bool DeviceApi::remembers(const std::string& client, const std::string& credential) const {
    const RememberedDevices* remembered = memory_.rememberedDevices();
    return remembered && remembered->isRemembered(client, credential);
}

bool DeviceApi::anyClient(std::string_view) {
    return true;
}

bool DeviceApi::guestClient(std::string_view client) {
    return !reservedClient(client);
}

// ---- Request readers ------------------------------------------------------------

std::optional<JoinRequest> DeviceApi::joinRequest(const Json* body) {
    if (!body) return std::nullopt;
    std::optional<std::string> client = json::stringMember(*body, wire::key::client);
    std::optional<std::string> credential = json::stringMember(*body, wire::key::credential);
    if (!client || !credential) return std::nullopt;
    // The body names no session: only the transport that carried it can.
    return JoinRequest{std::move(*client),
                       std::move(*credential),
                       json::stringMember(*body, wire::key::name),
                       json::stringMember(*body, wire::key::device),
                       rejoinOf(*body),
                       {},
                       boolMember(*body, wire::key::wait)};
}

std::optional<PairRequest> DeviceApi::pairRequest(const Json& request) {
    const Json* body = member(request, wire::key::body);
    std::optional<std::string> client = body ? json::stringMember(*body, wire::key::client) : std::nullopt;
    std::optional<std::string> credential = json::stringMember(request, wire::key::credential);
    std::optional<std::string> pairingCode = json::stringMember(request, wire::key::pairingCode);
    if (!body || !body->is_object() || !client || !credential || !pairingCode) return std::nullopt;
    return PairRequest{std::move(*client),
                       std::move(*credential),
                       std::move(*pairingCode),
                       json::stringMember(*body, wire::key::name),
                       json::stringMember(*body, wire::key::device),
                       rejoinOf(*body),
                       boolMember(*body, wire::key::leave)};
}

std::optional<std::string> DeviceApi::leavingClient(const Json* body) {
    return body ? json::stringMember(*body, wire::key::client) : std::nullopt;
}

std::optional<EventsRequest> DeviceApi::eventsRequest(const Json* body, const std::string* credential) {
    if (!body) return std::nullopt;
    std::optional<std::string> client = json::stringMember(*body, wire::key::client);
    if (!client || client->size() > ParticipantRegistry::idByteLimit || unicode::characterCount(*client) > clientLimit)
        return std::nullopt;
    const Json* batch = member(*body, wire::key::events);
    // Counted before decoding, so an oversized batch costs nothing.
    if (!batch || !batch->is_array() || batch->size() > wideBatchLimit) return std::nullopt;
    std::optional<std::vector<InkCommand>> events = readInkCommands(*batch);
    if (!events) return std::nullopt;

    EventsRequest request;
    request.client = std::move(*client);
    request.credential = credential ? *credential : json::stringMember(*body, wire::key::credential).value_or("");
    request.events = std::move(*events);
    request.name = json::stringMember(*body, wire::key::name);
    request.device = json::stringMember(*body, wire::key::device);
    request.rejoin = rejoinOf(*body);
    request.instance = json::stringMember(*body, wire::key::instance);
    request.knownImage = json::stringMember(*body, wire::key::knownImage).value_or("");
    const Json* previewValue = member(*body, wire::key::knownPreview);
    request.knownPreview = previewValue ? json::asInteger(*previewValue).value_or(-1) : -1;
    request.knownStrokes = json::stringMember(*body, wire::key::knownStrokes);
    return request;
}

// ---- Operations ------------------------------------------------------------------

void DeviceApi::route(const ChannelPolicy& channel, std::string_view method, std::string_view path, const Query& query,
                      const Json* body, const std::string* credential, DeviceRespond respond, Requester requester,
                      std::string_view session) {
    const std::string carried = credential ? *credential : std::string();
    if (method == "POST" && path == wire::route::join) {
        std::optional<JoinRequest> request = joinRequest(body);
        if (!request) {
            respond(DeviceReply::refused(DeviceRefusal::notFound));
            return;
        }
        request->session = std::string(session);
        DeviceReply reply = join(channel, *request);
        const bool waiting =
            reply.body.is_object() &&
            reply.body.value(std::string(wire::key::admission), std::string()) == toString(AdmissionStatus::pending);
        if (request->wait && waiting) {
            holdJoin(channel, *request, std::move(respond), std::move(requester));
            return;
        }
        respond(std::move(reply));
        return;
    }
    if (method == "POST" && path == wire::route::leave) {
        std::optional<std::string> client = leavingClient(body);
        respond(client ? leave(channel, LeaveRequest{std::move(*client), carried})
                       : DeviceReply::refused(DeviceRefusal::notFound));
        return;
    }
    if (method == "GET" && path == wire::route::state) {
        StateRequest request;
        if (auto client = query.find(std::string(wire::query::client)); client != query.end()) {
            request.client = client->second;
        }
        request.credential = carried;
        if (auto image = query.find(std::string(wire::query::knownImage)); image != query.end()) {
            request.knownImage = image->second;
        }
        if (auto preview = query.find(std::string(wire::query::knownPreview)); preview != query.end()) {
            request.knownPreview = decimalInteger(preview->second).value_or(-1);
        }
        if (auto held = query.find(std::string(wire::query::knownDocument)); held != query.end()) {
            request.knownDocument = held->second;
        }
        if (auto strokes = query.find(std::string(wire::query::knownStrokes)); strokes != query.end()) {
            request.knownStrokes = strokes->second;
        }
        respond(state(channel, request));
        return;
    }
    if (method == "POST" && path == wire::route::events) {
        std::optional<EventsRequest> request = eventsRequest(body, credential);
        if (!request) {
            respond(DeviceReply::refused(DeviceRefusal::notFound));
            return;
        }
        request->requester = std::move(requester);
        request->session = std::string(session);
        events(channel, *request, std::move(respond));
        return;
    }
    respond(DeviceReply::refused(DeviceRefusal::notFound));
}

Json DeviceApi::admission(std::string_view status) const {
    return Json{{wire::key::admission, status},
                {wire::key::instance, instance_},
                {wire::key::ack, 0},
                {wire::key::hostName, pairing_.nearbyName.get()}};
}

DeviceReply DeviceApi::join(const ChannelPolicy& channel, const JoinRequest& request) {
    const bool guest = channel.guest;
    const std::string& client = request.client;
    if (!channel.claims(client)) return answer(admission(toString(AdmissionStatus::nameRequired)));

    const bool known = remembers(client, request.credential);
    std::string name = "You";
    std::string device = "Computer";
    if (guest) {
        if (!pairing_.nearbyEnabled.get() && !context_.participants.find(client) && !known) {
            return DeviceReply::refused(DeviceRefusal::newDevicesOff);
        }
        name = request.name.value_or("");
        device = request.device.value_or("Browser");
    }
    if (!guest) browserGuests_.erase(client);
    const AdmissionStatus status = connections_.registerDevice(
        client, request.credential, name, device, channel.channel,
        !guest || known ? Trust::alwaysAllowed : Trust::askPresenter, "", request.rejoin, request.session);
    if (guest && channel.joinsAreBrowsers && context_.participants.find(client)) {
        // Only ids the registry holds, so joins that were turned away
        // cannot grow the set without end.
        browserGuests_.insert(client);
    }
    return answer(admission(toString(status)));
}

DeviceReply DeviceApi::pair(const PairRequest& request) {
    if (!pairing_.nearbyEnabled.get()) {
        DeviceReply refused;
        refused.status = 403;
        return refused;
    }
    const std::string& client = request.client;
    if (request.leave) {
        const bool left = !reservedClient(client) && connections_.leave(client, request.credential);
        return answer(admission(left ? wire::admission::disconnected : wire::admission::denied));
    }

    if (reservedClient(client)) return answer(admission(toString(AdmissionStatus::nameRequired)));
    const AdmissionStatus status = connections_.registerDevice(
        client, request.credential, request.name.value_or(""), request.device.value_or("Controller"), Channel::network,
        Trust::askPresenter, request.pairingCode, request.rejoin);
    Json reply = admission(toString(status));
    // A device that paired without the token learns it once approved.
    if (status == AdmissionStatus::approved) reply[std::string(wire::key::token)] = serving_.accessToken();
    return answer(std::move(reply));
}

DeviceReply DeviceApi::leave(const ChannelPolicy& channel, const LeaveRequest& request) {
    const std::string& client = request.client;
    if (!channel.claims(client) || !connections_.leave(client, request.credential)) {
        return answer(admission(toString(AdmissionStatus::denied)));
    }
    inputWatch_.forget(client);
    return answer(admission(toString(AdmissionStatus::disconnected)));
}

DeviceReply DeviceApi::state(const ChannelPolicy& channel, const StateRequest& request) {
    if (!request.client || !channel.claims(*request.client)) {
        return answer(admission(toString(AdmissionStatus::nameRequired)));
    }
    const std::string& client = *request.client;
    if (!context_.participants.access(client, request.credential, channel.channel, context_.clock.now())) {
        return answer(admission(toString(context_.participants.admission(client, request.credential))));
    }
    connections_.recordContact(client, channel.channel);
    inputWatch_.heard(client);

    StateDocument document = documents_.documentFor(channel, request.knownImage, request.knownPreview);
    documents_.guestFeatures(document.keys, client);
    documents_.ownNotice(document.keys, client);
    document.keys[std::string(wire::key::admission)] = wire::admission::approved;
    if (!channel.document.named) {
        if (request.knownStrokes) strokeDeltas_.answer(document, *request.knownStrokes);
        return answer(std::move(document));
    }

    const DocumentTag tag = document.tag();
    // A device that lacks the frame is sent it with the whole document, as
    // it would be without a name.
    if (DocumentTag::parse(request.knownDocument) == tag && !document.hasKey(wire::key::preview)) {
        DeviceReply unchanged =
            answer(Json{{wire::key::serverTime, context_.clock.now()}, {wire::key::unchanged, true}});
        unchanged.documentTag = tag.text();
        return unchanged;
    }
    // Named before the edits replace the strokes: the name is of the whole
    // document, whatever form it travels in.
    if (request.knownStrokes) strokeDeltas_.answer(document, *request.knownStrokes);
    DeviceReply reply = answer(std::move(document));
    reply.documentTag = tag.text();
    return reply;
}

void DeviceApi::events(const ChannelPolicy& channel, const EventsRequest& request, DeviceRespond respond) {
    answerEvents(channel, request, Waiting::allowed, std::move(respond));
}

DeviceReply DeviceApi::events(const ChannelPolicy& channel, const EventsRequest& request) {
    std::optional<DeviceReply> answered;
    answerEvents(channel, request, Waiting::never, [&answered](DeviceReply reply) { answered = std::move(reply); });
    return answered ? std::move(*answered) : DeviceReply::refused(DeviceRefusal::notFound);
}

void DeviceApi::answerEvents(const ChannelPolicy& channel, const EventsRequest& request, Waiting waiting,
                             DeviceRespond respond) {
    const bool guest = channel.guest;
    const std::string& client = request.client;
    const std::string& credential = request.credential;
    if (!channel.claims(client)) return respond(answer(admission(toString(AdmissionStatus::nameRequired))));

    const double now = context_.clock.now();
    if (request.name) {
        const Trust trust =
            request.trust.value_or(remembers(client, credential) ? Trust::alwaysAllowed : Trust::askPresenter);
        const AdmissionStatus status =
            connections_.registerDevice(client, credential, *request.name, request.device.value_or("Controller"),
                                        channel.channel, trust, request.pairingCode, request.rejoin, request.session);
        if (status != AdmissionStatus::approved) return respond(answer(admission(toString(status))));
    }
    if (!context_.participants.access(client, credential, channel.channel, now)) {
        return respond(answer(admission(toString(context_.participants.admission(client, credential)))));
    }
    // The device stays registered: only this batch is turned away.
    if (request.batch == EventsRequest::Batch::refused || request.events.size() > channel.batchLimit) {
        return respond(answer(admission(toString(AdmissionStatus::denied))));
    }
    connections_.recordContact(client, channel.channel);
    inputWatch_.heard(client);
    // Refused whole, before any of it is looked at: a device that sends
    // faster than its batches are done cannot pile up work.
    if (waiting == Waiting::allowed && !batches_.roomFor(client))
        return respond(DeviceReply::refused(DeviceRefusal::busy));

    if (request.instance && !request.instance->empty() && *request.instance != instance_) {
        // The computer restarted since the device last heard from it: the
        // device's ids belong to the old run, so nothing is applied and the
        // device starts over.
        StateDocument document = documents_.documentFor(channel, "", -1);
        document.keys[std::string(wire::key::ack)] = 0;
        document.keys[std::string(wire::key::resetInput)] = true;
        document.keys[std::string(wire::key::admission)] = wire::admission::approved;
        if (request.knownStrokes) strokeDeltas_.answer(document, *request.knownStrokes);
        return respond(answer(std::move(document)));
    }

    // The document is made once the batch is applied, so it carries what the
    // batch's commands did (and nothing that came after).
    auto replyNow = [this, &channel, client, answerWith = request.reply, knownImage = request.knownImage,
                     knownPreview = request.knownPreview, knownStrokes = request.knownStrokes] {
        if (answerWith == EventsRequest::Reply::admissionOnly) return answer(admission(wire::admission::approved));
        StateDocument document = documents_.documentFor(channel, knownImage, knownPreview);
        const auto acknowledged = batches_.acks().find(client);
        document.keys[std::string(wire::key::ack)] = acknowledged != batches_.acks().end() ? acknowledged->second : 0;
        document.keys[std::string(wire::key::admission)] = wire::admission::approved;
        documents_.guestFeatures(document.keys, client);
        documents_.ownNotice(document.keys, client);
        if (knownStrokes) strokeDeltas_.answer(document, *knownStrokes);
        return answer(std::move(document));
    };
    if (waiting == Waiting::never) {
        if (guest) {
            applyRemote(request.events, client, channel.channel);
        } else {
            apply(request.events, client);
        }
        return respond(replyNow());
    }
    // Writing out and sealing the whole drawing waits for the frame that
    // shows the batch, so the pen never waits for the reply; a reply still
    // waiting when the device API goes is dropped with it. The device hears
    // once: whichever of the batch's end and the early answer comes first.
    auto unanswered = std::make_shared<DeviceRespond>(std::move(respond));
    Done reply = [this, replyNow, unanswered] {
        overlay_->afterFrame(whileAlive(alive_.watch(), this, [unanswered, answered = replyNow()](DeviceApi&) mutable {
            if (*unanswered) std::exchange(*unanswered, {})(std::move(answered));
        }));
    };
    const Requester requester = request.requester;
    if (guest) {
        applyRemote(request.events, client, channel.channel, std::move(reply), requester);
    } else {
        apply(request.events, client, std::move(reply), requester);
    }
    // A batch that waits for a picture (its own, or one of an earlier batch of
    // the device) may wait longer than its transport keeps the request. The
    // device is answered before then with what has been taken so far, and
    // sends the rest again; a picture already being read stays taken and is
    // finished for it.
    if (!*unanswered || !requester.answerBy() || !batches_.waits(requester)) return;
    const double due = std::max(0.0, *requester.answerBy() - answerAhead - context_.clock.uptime());
    context_.queue.postAfter(due, whileAlive(alive_.watch(), this, [unanswered, requester, replyNow](DeviceApi& api) {
                                 if (!*unanswered) return;
                                 api.batches_.answerEarly(requester);
                                 std::exchange(*unanswered, {})(replyNow());
                             }));
}

}  // namespace vel

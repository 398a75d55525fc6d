// The router of every HTTP request, the inner requests of the encrypted
// channel, and the device API with the static files behind them.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/Hub.h"
#include "base/Crypto.h"
#include "connections/http/HTTPTarget.h"
#include "connections/lan/LANError.h"
#include "connections/lan/LANKeys.h"
#include "connections/lan/LANPairing.h"
#include "connections/participants/UnicodeText.h"
#include "connections/protocol/Wire.h"

namespace vel {

namespace {

// Why the router or the device API turned a request away. Each has exactly
// one status and one sentence, the only form in which it leaves the hub.
enum class RouteRefusal {
    originNotAllowed,
    methodNotAllowed,
    channelFull,
    codeOutOfDate,
    notFromThisComputer,
    ownerKeyRequired,
    canvasClosed,
    newDevicesOff,
    badRequest,
    notFound,
};

int statusOf(RouteRefusal refusal) {
    switch (refusal) {
        case RouteRefusal::methodNotAllowed:
            return 405;
        case RouteRefusal::channelFull:
            return 503;
        case RouteRefusal::badRequest:
            return 400;
        case RouteRefusal::notFound:
            return 404;
        case RouteRefusal::originNotAllowed:
        case RouteRefusal::codeOutOfDate:
        case RouteRefusal::notFromThisComputer:
        case RouteRefusal::ownerKeyRequired:
        case RouteRefusal::canvasClosed:
        case RouteRefusal::newDevicesOff:
            return 403;
    }
    return 403;
}

std::string_view userText(RouteRefusal refusal) {
    switch (refusal) {
        case RouteRefusal::originNotAllowed:
            return "Origin not allowed";
        case RouteRefusal::methodNotAllowed:
            return "Method not allowed";
        case RouteRefusal::channelFull:
            return "Too many devices have connected. Quit Vellora on the Mac and open it again, then scan the new "
                   "code.";
        case RouteRefusal::codeOutOfDate:
            return "This code is out of date. Scan the new code in Vellora → Connections on the Mac.";
        case RouteRefusal::notFromThisComputer:
            return "Scan the code in Vellora → Connections on the Mac.";
        case RouteRefusal::ownerKeyRequired:
            return "Dad izirad authentication required";
        case RouteRefusal::canvasClosed:
            return "Dad izirad closed. Reopen it to connect.";
        case RouteRefusal::newDevicesOff:
            return "The person presenting has switched off new devices. Ask them to turn on Allow new Wi-Fi "
                   "connections in Vellora → Settings → Connections.";
        case RouteRefusal::badRequest:
            return "Bad request";
        case RouteRefusal::notFound:
            return "Not found";
    }
    return "Not found";
}

HTTPResponse refuse(RouteRefusal refusal) {
    HTTPResponse response = HTTPResponse::error(statusOf(refusal), userText(refusal));
    // A page that knows the code can tell the presenter's switch from other
    // refusals without reading the sentence.
    if (refusal == RouteRefusal::newDevicesOff) {
        response = HTTPResponse::json(
            Json{{wire::key::error, userText(refusal)}, {wire::key::code, wire::refusal::closed}}, statusOf(refusal));
    }
    return response;
}

HTTPResponse fileResponse(const StaticFiles::File& file) {
    HTTPResponse response;
    response.status = 200;
    response.type = file.type;
    response.data.assign(file.bytes.begin(), file.bytes.end());
    return response;
}

// Replies run to megabytes: copied as bytes of the same type, which is one
// memcpy rather than a loop converting each character.
Bytes bytesOf(std::string_view text) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(text.data());
    return Bytes(first, first + text.size());
}

constexpr std::size_t clientLimit = 80;
constexpr std::size_t batchLimit = 256;

// A secret the hub holds against one a request presents. An empty secret
// opens nothing, whatever is presented.
bool secretMatches(const std::string* presented, std::string_view secret) {
    return presented && !secret.empty() && crypto::constantTimeEquals(*presented, secret);
}

// The names under which the computer's own pages and tools reach the server. A
// page on another site that has its name resolve to 127.0.0.1 still sends
// its own name, so a request under any other Host is not the computer's own.
bool namesThisComputer(const HTTPRequest& request, std::uint16_t port) {
    const std::string* host = request.header("host");
    if (!host) return false;
    std::string name = *host;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    const std::string suffix = ":" + std::to_string(port);
    return name == "127.0.0.1" + suffix || name == "localhost" + suffix;
}

// Ids the hub gives its own inputs: the computer's menus and links, its mouse,
// and the USB device. A device on the network that took one would be
// mistaken for the computer or for the cable.
bool reservedClient(std::string_view id) {
    // Checked before any Unicode work; the registry refuses such an id anyway.
    if (id.size() > ParticipantRegistry::idByteLimit) return false;
    const std::string canonical = unicode::canonical(id);
    return canonical == wire::client::local || canonical == wire::client::mouse ||
           canonical.starts_with(wire::client::usbPrefix);
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

bool boolMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::string headerOr(const HTTPRequest& request, std::string_view name, std::string fallback) {
    const std::string* value = request.header(std::string(name));
    return value ? *value : std::move(fallback);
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

// The body a forwarded inner request carries: nothing at all when its value
// cannot stand as a JSON document of its own.
Bytes forwardedBody(const Json& request) {
    const Json* body = member(request, wire::key::body);
    if (!body) return toBytes("{}");
    if (!body->is_object() && !body->is_array()) return {};
    if (settings::containsNonFinite(*body)) return {};
    return toBytes(json::dump(*body));
}

constexpr std::array<std::string_view, 4> innerRoutes{wire::route::join, wire::route::leave, wire::route::events,
                                                      wire::route::state};

// The strokes are kept under the model's limit; the rest of a reply (the
// hub's keys, "status") must fit in what is left of the channel's.
static_assert(DrawingModel::strokeTextLimit + 400'000 <= LANKeys::maximum);

std::string innerReply(int status, const Json& body) {
    return json::dump(Json{{wire::key::status, status}, {wire::key::body, body}});
}

std::string innerError(RouteRefusal refusal) {
    return innerReply(statusOf(refusal), Json{{wire::key::error, userText(refusal)}});
}

// Opens the inner reply up to its body, which the caller appends and closes.
std::string innerReplyHead(int status) {
    return "{\"status\":" + std::to_string(status) + ",\"body\":";
}

// Who sent a device API request, told apart by the owner key alone.
enum class Caller { owner, guest };

std::string_view channelOf(Caller caller) {
    return caller == Caller::owner ? transport::thisComputer : transport::network;
}

}  // namespace

// ---- Router -------------------------------------------------------------------

HTTPResponse Hub::handle(const HTTPRequest& request) {
    if (request.path == wire::route::secure) {
        const std::string* origin = request.header("origin");
        if (origin && !controllerOrigins.contains(*origin)) return refuse(RouteRefusal::originNotAllowed);

        HTTPResponse response;
        if (request.method == "OPTIONS") {
            response.status = 204;
        } else if (request.method == "POST") {
            try {
                if (!secureLAN) throw LANFailure(LANError::invalid);
                const std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
                const auto pairing =
                    nearbyEnabled.get() ? LANHost::PairingRequests::allowed : LANHost::PairingRequests::refused;
                std::optional<LANHost::Source> source;
                if (!request.remoteAddress.empty()) source = LANHost::Source{request.remoteAddress, clock.uptime()};
                const std::string reply = secureLAN->respondText(
                    body, token, pairing, [this](Json inner) { return innerReplyText(inner); }, source);
                response.data = bytesOf(reply);
            } catch (const LANFailure& failure) {
                response = refuse(failure.error() == LANError::capacity ? RouteRefusal::channelFull
                                                                        : RouteRefusal::codeOutOfDate);
            } catch (const std::exception&) {
                // Whatever broke while answering, the device's remedy is the
                // same: a fresh code.
                response = refuse(RouteRefusal::codeOutOfDate);
            }
        } else {
            response = refuse(RouteRefusal::methodNotAllowed);
        }

        response.headers.clear();
        if (origin) {
            response.headers = {
                {"Access-Control-Allow-Origin", *origin},
                {"Access-Control-Allow-Methods", "POST, OPTIONS"},
                {"Access-Control-Allow-Headers", "Content-Type"},
                {"Access-Control-Allow-Private-Network", "true"},
                {"Vary", "Origin"},
            };
        }
        return response;
    }

    if (request.path == wire::route::plain || request.path.starts_with(wire::route::plainPage))
        return handlePlain(request);

    const std::uint16_t port = server && server->listening() ? server->port() : HTTPServer::productPort;
    if (!request.loopback || !namesThisComputer(request, port)) return refuse(RouteRefusal::notFromThisComputer);

    if (request.path.starts_with(wire::route::actionPrefix)) return actionLinks().handleAction(request);

    if (request.path.starts_with(wire::route::apiPrefix) &&
        !secretMatches(request.header(std::string(wire::header::owner)), ownerKey)) {
        return refuse(RouteRefusal::ownerKeyRequired);
    }
    return handleTrusted(request);
}

// The trusted API's answer. A state document stays in pieces until the
// transport writes it: one copy of megabytes of strokes instead of several.
struct Hub::TrustedAnswer {
    HTTPResponse response;
    // Set for a state document, which is then the 200 answer's whole body.
    std::optional<StateDocument> document;

    TrustedAnswer(HTTPResponse reply) : response(std::move(reply)) {}
    explicit TrustedAnswer(StateDocument state) : document(std::move(state)) {}
};

// ---- Encrypted channel: the inner request --------------------------------------

Json Hub::handleInnerRequest(const Json& request) {
    return json::parse(innerReplyText(request)).value_or(Json::object());
}

std::string Hub::innerReplyText(const Json& request) {
    const std::optional<std::string> method = stringMember(request, wire::key::method);
    const std::optional<std::string> path = stringMember(request, wire::key::path);

    if (method == "POST" && path == wire::route::pair) {
        const Json* body = member(request, wire::key::body);
        const std::optional<std::string> client = body ? stringMember(*body, wire::key::client) : std::nullopt;
        const std::optional<std::string> credential = stringMember(request, wire::key::credential);
        const std::optional<std::string> pairingCode = stringMember(request, wire::key::pairingCode);
        if (!nearbyEnabled.get() || !body || !body->is_object() || !client || !credential || !pairingCode) {
            return innerReply(403, Json::object());
        }

        const double now = clock.now();
        if (boolMember(*body, wire::key::leave)) {
            const bool left = !reservedClient(*client) && participants.leave(*client, *credential);
            refreshConnections(now);
            return innerReply(200, admission(left ? wire::admission::disconnected : wire::admission::denied));
        }

        if (reservedClient(*client)) return innerReply(200, admission(toString(AdmissionStatus::nameRequired)));
        const AdmissionStatus status = participants.registerDevice(
            *client, *credential, stringMember(*body, wire::key::name).value_or(""),
            stringMember(*body, wire::key::device).value_or("Controller"), transport::network, Trust::askPresenter,
            *pairingCode, boolMember(*body, wire::key::resume) ? Rejoin::resume : Rejoin::fresh, now);
        refreshConnections(now);
        Json reply = admission(toString(status));
        // A device that paired without the token learns it once approved.
        if (status == AdmissionStatus::approved) reply[std::string(wire::key::token)] = token;
        return innerReply(200, reply);
    }

    if (!method || !path) return innerError(RouteRefusal::badRequest);
    // Only a path, never a URL of its own: a reference with a scheme or a host
    // ("//host/...") is not a request to this computer.
    if (!path->starts_with("/") || path->starts_with("//")) return innerError(RouteRefusal::badRequest);
    HTTPTarget target = HTTPTarget::parse(*path);
    if (std::find(innerRoutes.begin(), innerRoutes.end(), target.path) == innerRoutes.end()) {
        return innerError(RouteRefusal::badRequest);
    }

    HTTPRequest forwarded;
    forwarded.method = *method;
    forwarded.path = std::move(target.path);
    forwarded.query = std::move(target.query);
    // The channel host has checked the device's key and token; the trusted
    // API gets the hub's own token and never an owner key, so the device is
    // always a guest there.
    forwarded.headers = {
        {std::string(wire::header::token), token},
        {std::string(wire::header::credential), stringMember(request, wire::key::credential).value_or("")}};
    forwarded.body = forwardedBody(request);
    forwarded.loopback = false;

    TrustedAnswer answer = answerTrusted(forwarded);
    std::string reply = innerReplyHead(answer.response.status);
    if (answer.document) {
        answer.document->appendTo(reply);
        if (reply.size() + 1 > LANKeys::maximum) {
            // The placed image and the Live view frame go only to a device
            // that lacks them, and it asks again with every request: left
            // out while they would not fit, they come once they do.
            answer.document->keys.erase(std::string(wire::key::imageSource));
            answer.document->keys.erase(std::string(wire::key::preview));
            reply = innerReplyHead(answer.response.status);
            answer.document->appendTo(reply);
        }
    } else {
        // Only the small answers get here: admission replies and errors.
        const std::string_view body(reinterpret_cast<const char*>(answer.response.data.data()),
                                    answer.response.data.size());
        const std::optional<Json> parsed = json::parse(body);
        reply.append(parsed && parsed->is_object() ? json::dump(*parsed) : std::string("{}"));
    }
    reply.push_back('}');
    return reply;
}

Json Hub::admission(std::string_view status) const {
    return Json{{wire::key::admission, status},
                {wire::key::instance, instance},
                {wire::key::ack, 0},
                {wire::key::hostName, nearbyName.get()}};
}

// ---- Device API and static files -----------------------------------------------

void Hub::guestFeatures(Json& document, const std::string& client) const {
    if (!browserGuests.contains(client) || !document.is_object()) return;
    auto features = document.find(std::string(wire::key::features));
    if (features == document.end() || !features->is_array()) return;
    if (!std::all_of(features->begin(), features->end(), [](const Json& f) { return f.is_string(); })) return;
    Json kept = Json::array();
    for (const Json& feature : *features) {
        if (feature != "screenshot") kept.push_back(feature);
    }
    *features = std::move(kept);
}

HTTPResponse Hub::handleTrusted(const HTTPRequest& request) {
    TrustedAnswer answer = answerTrusted(request);
    if (answer.document) {
        answer.response.data = bytesOf(answer.document->text());
    }
    return std::move(answer.response);
}

Hub::TrustedAnswer Hub::answerTrusted(const HTTPRequest& request) {
    const bool get = request.method == "GET";
    if (get) {
        if (auto file = staticFiles->file(request.path)) return fileResponse(*file);
        if (auto image = staticFiles->brandImage(request.path)) return fileResponse(*image);
    }

    const auto queryToken = request.query.find(std::string(wire::query::token));
    const std::string* presentedToken =
        queryToken != request.query.end() ? &queryToken->second : request.header(std::string(wire::header::token));
    if (!secretMatches(presentedToken, token)) return refuse(RouteRefusal::codeOutOfDate);

    if (get && request.path == wire::route::page) {
        HTTPResponse page;
        page.type = "text/html; charset=utf-8";
        if (auto file = staticFiles->controllerPage()) page = fileResponse(*file);
        return page;
    }

    Caller caller = Caller::guest;
    if (const std::string* owner = request.header(std::string(wire::header::owner))) {
        if (!localControllerActive || !secretMatches(owner, ownerKey)) return refuse(RouteRefusal::canvasClosed);
        caller = Caller::owner;
    }
    const std::string channel(channelOf(caller));
    const bool guest = caller == Caller::guest;
    const std::string_view bodyText(reinterpret_cast<const char*>(request.body.data()), request.body.size());

    if (request.method == "POST" && request.path == wire::route::join) {
        const std::optional<Json> body = json::parse(bodyText);
        const std::optional<std::string> client = body ? stringMember(*body, wire::key::client) : std::nullopt;
        const std::optional<std::string> credential = body ? stringMember(*body, wire::key::credential) : std::nullopt;
        if (!client || !credential) return refuse(RouteRefusal::notFound);
        if (guest && reservedClient(*client)) {
            return HTTPResponse::json(admission(toString(AdmissionStatus::nameRequired)));
        }

        const double now = clock.now();
        const bool known = remembered && remembered->isRemembered(*client, *credential);
        std::string name = "You";
        std::string device = "Mac";
        if (guest) {
            if (!nearbyEnabled.get() && !participants.find(*client) && !known) {
                return refuse(RouteRefusal::newDevicesOff);
            }
            name = stringMember(*body, wire::key::name).value_or("");
            device = stringMember(*body, wire::key::device).value_or("Browser");
        }
        const AdmissionStatus status =
            participants.registerDevice(*client, *credential, name, device, channel,
                                        caller == Caller::owner || known ? Trust::alwaysAllowed : Trust::askPresenter,
                                        "", boolMember(*body, wire::key::resume) ? Rejoin::resume : Rejoin::fresh, now);
        if (caller == Caller::owner) {
            browserGuests.erase(*client);
        } else if (participants.find(*client)) {
            // Only ids the registry holds, so joins that were turned away
            // cannot grow the set without end.
            browserGuests.insert(*client);
        }
        refreshConnections(now);
        return HTTPResponse::json(admission(toString(status)));
    }

    if (request.method == "POST" && request.path == wire::route::leave) {
        const std::optional<Json> body = json::parse(bodyText);
        const std::optional<std::string> client = body ? stringMember(*body, wire::key::client) : std::nullopt;
        if (!client) return refuse(RouteRefusal::notFound);
        const std::string credential = headerOr(request, wire::header::credential, "");
        if ((guest && reservedClient(*client)) || !participants.leave(*client, credential)) {
            return HTTPResponse::json(admission(toString(AdmissionStatus::denied)));
        }
        connections.erase(*client);
        inputTimes.erase(*client);
        InkCommand cancel;
        cancel.kind = "cancel";
        model.apply(cancel, *client);
        refreshConnections(clock.now());
        return HTTPResponse::json(admission(toString(AdmissionStatus::disconnected)));
    }

    if (get && request.path == wire::route::state) {
        const auto client = request.query.find(std::string(wire::query::client));
        if (client == request.query.end() || (guest && reservedClient(client->second))) {
            return HTTPResponse::json(admission(toString(AdmissionStatus::nameRequired)));
        }
        const std::string credential = headerOr(request, wire::header::credential, "");
        if (!participants.access(client->second, credential, channel, clock.now())) {
            return HTTPResponse::json(admission(toString(participants.admission(client->second, credential))));
        }
        recordContact(client->second, channel);

        const auto knownImage = request.query.find(std::string(wire::query::knownImage));
        const auto knownPreviewText = request.query.find(std::string(wire::query::knownPreview));
        const std::string image = knownImage != request.query.end() ? knownImage->second : std::string();
        const std::int64_t knownPreview =
            knownPreviewText != request.query.end() ? decimalInteger(knownPreviewText->second).value_or(-1) : -1;
        StateDocument document = guest ? remoteDocument(image, knownPreview) : stateDocument(image, knownPreview);
        guestFeatures(document.keys, client->second);
        document.keys[std::string(wire::key::admission)] = wire::admission::approved;
        return TrustedAnswer(std::move(document));
    }

    if (request.method == "POST" && request.path == wire::route::events) {
        const std::optional<Json> body = json::parse(bodyText);
        const std::optional<std::string> client = body ? stringMember(*body, wire::key::client) : std::nullopt;
        if (!client || client->size() > ParticipantRegistry::idByteLimit ||
            unicode::characterCount(*client) > clientLimit)
            return refuse(RouteRefusal::notFound);
        const Json* batch = member(*body, wire::key::events);
        // Counted before decoding, so an oversized batch costs nothing.
        if (!batch || !batch->is_array() || batch->size() > batchLimit) return refuse(RouteRefusal::notFound);
        std::optional<std::vector<InkCommand>> events = readInkCommands(*batch);
        if (!events) return refuse(RouteRefusal::notFound);

        const std::string* credentialHeaderValue = request.header(std::string(wire::header::credential));
        const std::string credential =
            credentialHeaderValue ? *credentialHeaderValue : stringMember(*body, wire::key::credential).value_or("");
        if (guest && reservedClient(*client)) {
            return HTTPResponse::json(admission(toString(AdmissionStatus::nameRequired)));
        }

        const double now = clock.now();
        if (const std::optional<std::string> name = stringMember(*body, wire::key::name)) {
            const bool known = remembered && remembered->isRemembered(*client, credential);
            const AdmissionStatus status = participants.registerDevice(
                *client, credential, *name, stringMember(*body, wire::key::device).value_or("Controller"), channel,
                known ? Trust::alwaysAllowed : Trust::askPresenter, "",
                boolMember(*body, wire::key::resume) ? Rejoin::resume : Rejoin::fresh, now);
            if (status != AdmissionStatus::approved) {
                refreshConnections(now);
                return HTTPResponse::json(admission(toString(status)));
            }
        }
        if (!participants.access(*client, credential, channel, now)) {
            return HTTPResponse::json(admission(toString(participants.admission(*client, credential))));
        }
        recordContact(*client, channel);

        const std::optional<std::string> seenInstance = stringMember(*body, wire::key::instance);
        if (seenInstance && !seenInstance->empty() && *seenInstance != instance) {
            // The computer restarted since the device last heard from it: the
            // device's ids belong to the old run, so nothing is applied and
            // the device starts over.
            StateDocument document = guest ? remoteDocument("", -1) : stateDocument("", -1);
            document.keys[std::string(wire::key::ack)] = 0;
            document.keys[std::string(wire::key::resetInput)] = true;
            document.keys[std::string(wire::key::admission)] = wire::admission::approved;
            return TrustedAnswer(std::move(document));
        }

        if (guest) {
            applyRemote(*events, *client, EventChannel::standard);
        } else {
            apply(*events, *client);
        }
        const std::string image = stringMember(*body, wire::key::knownImage).value_or("");
        const Json* previewValue = member(*body, wire::key::knownPreview);
        const std::int64_t knownPreview = previewValue ? json::asInteger(*previewValue).value_or(-1) : -1;
        StateDocument document = guest ? remoteDocument(image, knownPreview) : stateDocument(image, knownPreview);
        const auto acknowledged = lastIDs.find(*client);
        document.keys[std::string(wire::key::ack)] = acknowledged != lastIDs.end() ? acknowledged->second : 0;
        document.keys[std::string(wire::key::admission)] = wire::admission::approved;
        document.keys[std::string(wire::key::hostName)] = nearbyName.get();
        guestFeatures(document.keys, *client);
        return TrustedAnswer(std::move(document));
    }

    return refuse(RouteRefusal::notFound);
}

}  // namespace vel

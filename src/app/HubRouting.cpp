// The router of every HTTP request and the encrypted channel's inner requests,
// the transport in front of the device API that carries them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/DeviceHttp.h"
#include "app/Hub.h"
#include "connections/http/HTTPTarget.h"
#include "connections/lan/LANError.h"
#include "connections/lan/LANKeys.h"
#include "connections/lan/LANPairing.h"
#include "connections/protocol/Wire.h"

namespace vel {

namespace {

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

std::optional<std::string> stringMember(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The body an inner request carries: an empty object when it has none, and
// nothing at all when its value cannot stand as a JSON document of its own.
std::optional<Json> innerBody(const Json& request) {
    if (!request.is_object()) return std::nullopt;
    auto body = request.find(std::string(wire::key::body));
    if (body == request.end()) return Json::object();
    if (!body->is_object() && !body->is_array()) return std::nullopt;
    if (settings::containsNonFinite(*body)) return std::nullopt;
    return *body;
}

constexpr std::array<std::string_view, 4> innerRoutes{wire::route::join, wire::route::leave, wire::route::events,
                                                      wire::route::state};

// The strokes are kept under the model's limit; the rest of a reply (the
// hub's keys, "status") must fit in what is left of the channel's.
static_assert(DrawingModel::strokeTextLimit + 400'000 <= LANKeys::maximum);

// Opens the inner reply up to its body, which the caller appends and closes.
std::string innerReplyHead(int status) {
    return "{\"status\":" + std::to_string(status) + ",\"body\":";
}

std::string innerReply(int status, const Json& body) {
    return innerReplyHead(status) + json::dump(body) + "}";
}

std::string innerError(DeviceRefusal refusal) {
    return innerReply(statusOf(refusal), Json{{wire::key::error, userText(refusal)}});
}

}  // namespace

// ---- Router -------------------------------------------------------------------

HTTPResponse Hub::handle(const HTTPRequest& request) {
    if (request.path == wire::route::secure) {
        const std::string* origin = request.header("origin");
        if (origin && !controllerOrigins.contains(*origin)) return refuse(DeviceRefusal::originNotAllowed);

        HTTPResponse response;
        if (request.method == "OPTIONS") {
            response.status = 204;
        } else if (request.method == "POST") {
            try {
                if (!secureLAN) throw LANFailure(LANError::invalid);
                const std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
                const auto pairing = pairingController().nearbyEnabled.get() ? LANHost::PairingRequests::allowed
                                                                             : LANHost::PairingRequests::refused;
                std::optional<LANHost::Source> source;
                if (!request.remoteAddress.empty()) source = LANHost::Source{request.remoteAddress, clock.uptime()};
                const std::string reply = secureLAN->respondText(
                    body, token, pairing, [this](Json inner) { return innerReplyText(inner); }, source);
                response.data = bytesOf(reply);
            } catch (const LANFailure& failure) {
                response = refuse(failure.error() == LANError::capacity ? DeviceRefusal::channelFull
                                                                        : DeviceRefusal::codeOutOfDate);
            } catch (const std::exception&) {
                // Whatever broke while answering, the device's remedy is the
                // same: a fresh code.
                response = refuse(DeviceRefusal::codeOutOfDate);
            }
        } else {
            response = refuse(DeviceRefusal::methodNotAllowed);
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

    if (request.path == wire::route::plain || request.path.starts_with(wire::route::plainPage)) {
        return plainGuestsController().handlePlain(request);
    }

    const std::uint16_t port = server && server->listening() ? server->port() : HTTPServer::productPort;
    if (!request.loopback || !namesThisComputer(request, port)) return refuse(DeviceRefusal::notFromThisComputer);

    if (request.path.starts_with(wire::route::actionPrefix)) return actionLinks().handleAction(request);

    LocalWindowController& localWindow = localWindowController();
    if (request.path.starts_with(wire::route::apiPrefix) && !localWindow.presentsOwnerKey(request)) {
        return refuse(DeviceRefusal::ownerKeyRequired);
    }
    return localWindow.handleTrusted(request);
}

// ---- Encrypted channel: the inner request --------------------------------------

Json Hub::handleInnerRequest(const Json& request) {
    return json::parse(innerReplyText(request)).value_or(Json::object());
}

std::string Hub::innerReplyText(const Json& request) {
    const std::optional<std::string> method = stringMember(request, wire::key::method);
    const std::optional<std::string> path = stringMember(request, wire::key::path);

    if (method == "POST" && path == wire::route::pair) {
        const std::optional<PairRequest> pairing = DeviceApi::pairRequest(request);
        if (!pairing) return innerReply(403, Json::object());
        const DeviceReply reply = deviceApi().pair(*pairing);
        return innerReply(reply.status, reply.body);
    }

    if (!method || !path) return innerError(DeviceRefusal::badRequest);
    // Only a path, never a URL of its own: a reference with a scheme or a host
    // ("//host/...") is not a request to this computer.
    if (!path->starts_with("/") || path->starts_with("//")) return innerError(DeviceRefusal::badRequest);
    const HTTPTarget target = HTTPTarget::parse(*path);
    if (std::find(innerRoutes.begin(), innerRoutes.end(), target.path) == innerRoutes.end()) {
        return innerError(DeviceRefusal::badRequest);
    }
    // The channel host has checked the device's key and the access token; a
    // token the path names as well must be the same one.
    if (!queryTokenMatches(target.query, token)) return innerError(DeviceRefusal::codeOutOfDate);

    // A device on the channel never holds the owner key: it is always a guest.
    const std::optional<Json> body = innerBody(request);
    const std::string credential = stringMember(request, wire::key::credential).value_or("");
    DeviceReply answer = deviceApi().route(DeviceChannel::network, *method, target.path, target.query,
                                           body ? &*body : nullptr, &credential);

    std::string reply = innerReplyHead(answer.status);
    if (answer.document) {
        answer.document->appendTo(reply);
        if (reply.size() + 1 > LANKeys::maximum) {
            // The placed image and the Live view frame go only to a device
            // that lacks them, and it asks again with every request: left
            // out while they would not fit, they come once they do.
            answer.document->keys.erase(std::string(wire::key::imageSource));
            answer.document->keys.erase(std::string(wire::key::preview));
            reply = innerReplyHead(answer.status);
            answer.document->appendTo(reply);
        }
    } else {
        reply.append(json::dump(answer.body));
    }
    reply.push_back('}');
    return reply;
}

}  // namespace vel

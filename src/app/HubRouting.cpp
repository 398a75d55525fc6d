// The router of every HTTP request and the encrypted channel's inner requests,
// the transport in front of the device API that carries them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "app/ActionLinksController.h"
#include "app/DeviceApi.h"
#include "app/DeviceHttp.h"
#include "app/Hub.h"
#include "app/PairingController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "app/transports/local/LocalWindowController.h"
#include "connections/http/HTTPTarget.h"
#include "connections/lan/LANError.h"
#include "connections/lan/LANHost.h"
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

// The inner reply: {"status", "body"}, the body a JSON value or the state
// document written in place.
template <typename Body>
std::string innerReplyOf(int status, const Body& body) {
    std::string reply;
    ObjectWriter(reply).member(wire::key::status, status).member(wire::key::body, body).close();
    return reply;
}

std::string innerError(DeviceRefusal refusal) {
    return innerReplyOf(statusOf(refusal), Json{{wire::key::error, userText(refusal)}});
}

// The device API's answer as the inner reply's text: a state document's
// committed strokes stay the runs every reply shares, sealed where they lie.
TextRuns innerText(DeviceReply& answer) {
    if (!answer.document) return innerReplyOf(answer.status, answer.body);
    auto write = [&answer] {
        std::string head;
        ObjectWriter(head).member(wire::key::status, answer.status);
        head += ",\"body\":";
        TextRuns runs(std::move(head));
        runs.appendRuns(answer.document->runs());
        runs.append("}");
        return runs;
    };
    TextRuns reply = write();
    if (reply.size() > LANKeys::maximum) {
        // The placed image and the Live view frame go only to a device
        // that lacks them, and it asks again with every request: left
        // out while they would not fit, they come once they do.
        answer.document->keys.erase(std::string(wire::key::imageSource));
        answer.document->keys.erase(std::string(wire::key::preview));
        reply = write();
    }
    return reply;
}

}  // namespace

// ---- Router -------------------------------------------------------------------

namespace {

// What an asker that cannot wait gets from an answer that may come later: the
// first one, which must have come by the time the asking returns.
template <class Answer, class Ask>
Answer atOnce(Ask ask) {
    auto answered = std::make_shared<std::optional<Answer>>();
    ask([answered](Answer answer) {
        if (!*answered) *answered = std::move(answer);
    });
    if (!*answered) throw std::logic_error("the request is answered later");
    return std::move(**answered);
}

}  // namespace

HTTPResponse Hub::handle(const HTTPRequest& request) {
    HTTPResponse response =
        atOnce<HTTPResponse>([&](const HTTPServer::Reply& reply) { handle(request, reply, Sealing::here); });
    // Whole in `data`, for a caller that reads the body there.
    if (!response.shared.empty()) {
        response.data = response.body();
        response.shared.clear();
    }
    return response;
}

void Hub::handle(const HTTPRequest& request, const HTTPServer::Reply& reply) {
    handle(request, reply, Sealing::anywhere);
}

void Hub::handle(const HTTPRequest& request, const HTTPServer::Reply& reply, Sealing sealing) {
    if (request.path == wire::route::secure) {
        const std::string* origin = request.header("origin");
        if (origin && !controllerOrigins_.contains(*origin)) return reply(refuse(DeviceRefusal::originNotAllowed));

        auto answer = [reply,
                       origin = origin ? std::optional<std::string>(*origin) : std::nullopt](HTTPResponse response) {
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
            reply(std::move(response));
        };
        if (request.method == "OPTIONS") {
            HTTPResponse response;
            response.status = 204;
            return answer(std::move(response));
        }
        if (request.method != "POST") return answer(refuse(DeviceRefusal::methodNotAllowed));
        try {
            if (!secureLAN_) throw LANFailure(LANError::invalid);
            const std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
            const auto pairing = pairingController().nearbyEnabled.get() ? LANHost::PairingRequests::allowed
                                                                         : LANHost::PairingRequests::refused;
            std::optional<LANHost::Source> source;
            if (!request.remoteAddress.empty()) source = LANHost::Source{request.remoteAddress, clock.uptime()};
            // Sealing a drawing of megabytes takes milliseconds: on the reply
            // queue, the main thread meanwhile reads and shows the batches
            // other devices send. The sealed reply comes back to the main
            // thread to be sent.
            LANHost::SealWork work;
            if (replyQueue_ && sealing == Sealing::anywhere) {
                work = [queue = replyQueue_, &main = queue_](LANHost::Seal seal, LANHost::Sealed sealed) {
                    queue->async([&main, seal = std::move(seal), sealed = std::move(sealed)]() mutable {
                        auto envelope = std::make_shared<std::optional<std::string>>(seal());
                        main.post([sealed = std::move(sealed), envelope] { sealed(std::move(*envelope)); });
                    });
                };
            }
            secureLAN_->respondLater(
                body, token_, pairing,
                [this, waiting = request.waiting, answerBy = request.answerBy](Json inner,
                                                                               LANHost::InnerReply innerDone) {
                    innerReply(inner, std::move(innerDone), Requester(waiting, answerBy));
                },
                [answer](std::optional<std::string> sealed) {
                    // Whatever broke while answering, the device's remedy is
                    // the same: a fresh code.
                    if (!sealed) return answer(refuse(DeviceRefusal::codeOutOfDate));
                    // The sealed text is sent as it is, not copied into the
                    // response: a drawing's reply runs to megabytes.
                    HTTPResponse response;
                    response.shared.push_back({std::make_shared<const std::string>(std::move(*sealed)), {}});
                    answer(std::move(response));
                },
                source, std::move(work));
        } catch (const LANFailure& failure) {
            // A fresh code is the remedy only for what a fresh code mends:
            // a body too large stays too large under any code.
            const auto refusal = failure.error() == LANError::capacity         ? DeviceRefusal::channelFull
                                 : failure.error() == LANError::newKeysTooFast ? DeviceRefusal::newKeysTooFast
                                 : failure.error() == LANError::tooLarge       ? DeviceRefusal::tooLarge
                                                                               : DeviceRefusal::codeOutOfDate;
            answer(refuse(refusal));
        } catch (const std::exception&) {
            answer(refuse(DeviceRefusal::codeOutOfDate));
        }
        return;
    }

    if (request.path == wire::route::plain || request.path.starts_with(wire::route::plainPage)) {
        return plainGuestsController().handlePlain(request, reply);
    }

    const std::uint16_t port = server_ && server_->listening() ? server_->port() : HTTPServer::productPort;
    if (!request.loopback || !namesThisComputer(request, port))
        return reply(refuse(DeviceRefusal::notFromThisComputer));

    if (request.path.starts_with(wire::route::actionPrefix)) return reply(actionLinks().handleAction(request));

    LocalWindowController& localWindow = localWindowController();
    if (request.path.starts_with(wire::route::apiPrefix) && !localWindow.presentsOwnerKey(request)) {
        return reply(refuse(DeviceRefusal::ownerKeyRequired));
    }
    localWindow.handleTrusted(request, reply);
}

// ---- Encrypted channel: the inner request --------------------------------------

Json Hub::handleInnerRequest(const Json& request) {
    return json::parse(innerReplyText(request)).value_or(Json::object());
}

std::string Hub::innerReplyText(const Json& request) {
    return atOnce<TextRuns>([&](const std::function<void(TextRuns)>& reply) { innerReply(request, reply); }).joined();
}

void Hub::innerReply(const Json& request, std::function<void(TextRuns)> reply, Requester requester) {
    const std::optional<std::string> method = json::stringMember(request, wire::key::method);
    const std::optional<std::string> path = json::stringMember(request, wire::key::path);

    if (method == "POST" && path == wire::route::pair) {
        const std::optional<PairRequest> pairing = DeviceApi::pairRequest(request);
        if (!pairing) return reply(innerReplyOf(403, Json::object()));
        const DeviceReply answer = deviceApi().pair(*pairing);
        return reply(innerReplyOf(answer.status, answer.body));
    }

    if (!method || !path) return reply(innerError(DeviceRefusal::badRequest));
    // Only a path, never a URL of its own: a reference with a scheme or a host
    // ("//host/...") is not a request to this computer.
    const std::optional<HTTPTarget> target = HTTPTarget::parsePath(*path);
    if (!target || std::find(innerRoutes.begin(), innerRoutes.end(), target->path) == innerRoutes.end()) {
        return reply(innerError(DeviceRefusal::badRequest));
    }
    // The channel host has checked the device's key and the access token; a
    // token the path names as well must be the same one.
    if (!queryTokenMatches(target->query, token_)) return reply(innerError(DeviceRefusal::codeOutOfDate));

    // A device on the channel never holds the owner key: it is always a guest.
    const std::optional<Json> body = innerBody(request);
    const std::string credential = json::stringMember(request, wire::key::credential).value_or("");
    // The device the request speaks for, and the key it came on, for the
    // channel's account of which keys serve a device that is let in.
    const auto client = target->query.find(std::string(wire::query::client));
    std::string speaksFor = client != target->query.end()
                                ? client->second
                                : (body ? json::stringMember(*body, wire::key::client) : std::nullopt).value_or("");
    // The channel host set it: the comparison code of the key that sealed
    // this request, whatever the device wrote there.
    std::string pairingCode = json::stringMember(request, wire::key::pairingCode).value_or("");
    const std::string session = pairingCode;
    deviceApi().route(
        networkChannel, *method, target->path, target->query, body ? &*body : nullptr, &credential,
        [weak = weak_from_this(), speaksFor = std::move(speaksFor), pairingCode = std::move(pairingCode),
         reply = std::move(reply)](DeviceReply answer) {
            const bool admitted =
                answer.status == 200 &&
                (answer.document ||
                 (answer.body.is_object() && answer.body.value(wire::key::admission, "") == wire::admission::approved));
            if (const auto hub = weak.lock(); hub && admitted && !speaksFor.empty())
                hub->admittedOnChannel(speaksFor, pairingCode);
            // The document is as large as the drawing: it goes
            // before the text is sealed, so no more than two
            // copies of the drawing are alive at once.
            TextRuns text;
            {
                DeviceReply spent = std::move(answer);
                text = innerText(spent);
            }
            reply(std::move(text));
        },
        std::move(requester), session);
}

}  // namespace vel

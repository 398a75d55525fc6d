// The encrypted Wi-Fi channel's routes in front of the device API.

#include "app/transports/wifi/WifiChannel.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/DeviceHttp.h"
#include "app/StateDocument.h"
#include "base/Settings.h"
#include "connections/http/HTTPTarget.h"
#include "connections/lan/LANError.h"
#include "connections/lan/LANKeys.h"
#include "connections/protocol/Wire.h"
#include "drawing/DrawingModel.h"

namespace vel {

const ChannelPolicy networkChannel{
    .channel = Channel::network,
    .claims = DeviceApi::guestClient,
    .batchLimit = DeviceApi::wideBatchLimit,
    .joinsAreBrowsers = true,
    // Its devices are browsers, whose notice line says what came of a step:
    // the library's standing caption would read there as news of one.
    .document = {.libraryCaption = false},
};

namespace wifi {

namespace {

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

void answerSecure(const HTTPRequest& request, const HTTPServer::Reply& reply, SecureRoute route) {
    const std::string* origin = request.header("origin");
    if (origin && !route.origins.contains(*origin)) return reply(refuse(DeviceRefusal::originNotAllowed));

    auto answer = [reply, origin = origin ? std::optional<std::string>(*origin) : std::nullopt](HTTPResponse response) {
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
        if (!route.host) throw LANFailure(LANError::invalid);
        const std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
        std::optional<LANHost::Source> source;
        if (!request.remoteAddress.empty()) source = LANHost::Source{request.remoteAddress, route.uptime};
        route.host->respondLater(
            body, route.accessToken, route.pairing,
            [inner = std::move(route.inner), waiting = request.waiting, answerBy = request.answerBy,
             answerNow = request.answerNow](Json opened, LANHost::InnerReply innerDone) {
                inner(std::move(opened), std::move(innerDone), Requester(waiting, answerBy, answerNow));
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
            source, std::move(route.sealWork));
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
}

void innerReply(DeviceApi& api, const std::string& accessToken, const Json& request,
                std::function<void(TextRuns)> reply, Requester requester, Admitted onAdmitted) {
    const std::optional<std::string> method = json::stringMember(request, wire::key::method);
    const std::optional<std::string> path = json::stringMember(request, wire::key::path);

    if (method == "POST" && path == wire::route::pair) {
        const std::optional<PairRequest> pairing = DeviceApi::pairRequest(request);
        if (!pairing) return reply(innerReplyOf(403, Json::object()));
        const DeviceReply answer = api.pair(*pairing);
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
    if (!queryTokenMatches(target->query, accessToken)) return reply(innerError(DeviceRefusal::codeOutOfDate));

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
    api.route(
        networkChannel, *method, target->path, target->query, body ? &*body : nullptr, &credential,
        [onAdmitted = std::move(onAdmitted), speaksFor = std::move(speaksFor), pairingCode = std::move(pairingCode),
         reply = std::move(reply)](DeviceReply answer) {
            const bool admitted =
                answer.status == 200 &&
                (answer.document ||
                 (answer.body.is_object() && answer.body.value(wire::key::admission, "") == wire::admission::approved));
            if (onAdmitted && admitted && !speaksFor.empty()) onAdmitted(speaksFor, pairingCode);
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

}  // namespace wifi
}  // namespace vel

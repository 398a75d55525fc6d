// The router of every HTTP request: each route goes to the transport that
// carries it.

#include <algorithm>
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
#include "app/transports/wifi/WifiChannel.h"
#include "connections/lan/LANHost.h"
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
        // Sealing a drawing of megabytes takes milliseconds: on the reply
        // queue, the main thread meanwhile reads and shows the batches other
        // devices send. The sealed reply comes back to the main thread to be
        // sent.
        LANHost::SealWork work;
        if (replyQueue_ && sealing == Sealing::anywhere) {
            work = [queue = replyQueue_, &main = queue_](LANHost::Seal seal, LANHost::Sealed sealed) {
                queue->async([&main, seal = std::move(seal), sealed = std::move(sealed)]() mutable {
                    auto envelope = std::make_shared<std::optional<std::string>>(seal());
                    main.post([sealed = std::move(sealed), envelope] { sealed(std::move(*envelope)); });
                });
            };
        }
        wifi::answerSecure(request, reply,
                           {.host = secureLAN_.get(),
                            .origins = controllerOrigins_,
                            .accessToken = token_,
                            .pairing = pairingController().nearbyEnabled.get() ? LANHost::PairingRequests::allowed
                                                                               : LANHost::PairingRequests::refused,
                            .uptime = clock.uptime(),
                            .sealWork = std::move(work),
                            .inner = [this](Json inner, LANHost::InnerReply done, Requester requester) {
                                innerReply(inner, std::move(done), std::move(requester));
                            }});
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
    wifi::innerReply(deviceApi(), token_, request, std::move(reply), std::move(requester),
                     [weak = weak_from_this()](const std::string& client, const std::string& pairingCode) {
                         if (const auto hub = weak.lock()) hub->admittedOnChannel(client, pairingCode);
                     });
}

}  // namespace vel

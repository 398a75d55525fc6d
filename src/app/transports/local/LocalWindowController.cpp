#include "app/transports/local/LocalWindowController.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/DeviceHttp.h"
#include "app/StaticFiles.h"
#include "app/transports/wifi/WifiChannel.h"
#include "base/Crypto.h"
#include "connections/participants/ParticipantRegistry.h"
#include "connections/protocol/Wire.h"

namespace vel {

const ChannelPolicy LocalWindowController::canvasChannel{
    .channel = Channel::local,
    .guest = false,
    .claims = DeviceApi::anyClient,
    .batchLimit = DeviceApi::wideBatchLimit,
    .document = {.admitted = false},
};

LocalWindowController::LocalWindowController(const ControllerContext& context, const DeviceServing& serving,
                                             ConnectionsController& connections, DeviceApi& deviceApi)
    : context_(context),
      serving_(serving),
      connections_(connections),
      deviceApi_(deviceApi),
      ownerKey_(newOwnerKey()) {}

std::string LocalWindowController::newOwnerKey() {
    std::string key = crypto::uuidString() + crypto::uuidString();
    std::erase(key, '-');
    return key;
}

ControllerBrowserPolicy LocalWindowController::controllerPolicy() const {
    return ControllerBrowserPolicy(serving_.listeningPort().value_or(HTTPServer::productPort));
}

void LocalWindowController::openController() {
    if (controllerWindowOpen_) {
        onFocusControllerWindow();
        return;
    }
    beginLocalControllerSession();
    controllerWindowOpen_ = true;
    // The window may close synchronously from inside the callback (a window
    // that cannot be shown); closeController then already ran.
    onOpenControllerWindow(controllerPolicy().startURL(serving_.accessToken()), ownerKey_);
}

void LocalWindowController::beginLocalControllerSession() {
    ownerKey_ = newOwnerKey();
    localControllerActive_ = true;
}

void LocalWindowController::closeController() {
    localControllerActive_ = false;
    // A page that outlives its window, in whatever form, holds a dead key.
    ownerKey_ = newOwnerKey();

    std::vector<std::string> local;
    for (const std::string& id : context_.participants.ids()) {
        const ControllerParticipant* entry = context_.participants.find(id);
        if (entry && entry->channel == canvasChannel.channel) local.push_back(id);
    }
    for (const std::string& id : local) {
        deviceApi_.forgetDevice(id);
    }
    connections_.forgetLocalCanvas();

    if (controllerWindowOpen_) {
        controllerWindowOpen_ = false;
        onCloseControllerWindow();
    }
}

// ---- The computer's own routes and static files -------------------------------

bool LocalWindowController::presentsOwnerKey(const HTTPRequest& request) const {
    return secretMatches(request.header(std::string(wire::header::owner)), ownerKey_);
}

void LocalWindowController::handleTrusted(const HTTPRequest& request, const HTTPServer::Reply& reply) {
    const bool get = request.method == "GET";
    if (get) {
        if (auto file = staticFile(serving_.servedFiles(), request.path)) return reply(std::move(*file));
    }

    const auto queryToken = request.query.find(std::string(wire::query::token));
    const std::string* presentedToken =
        queryToken != request.query.end() ? &queryToken->second : request.header(std::string(wire::header::token));
    if (!secretMatches(presentedToken, serving_.accessToken())) return reply(refuse(DeviceRefusal::codeOutOfDate));

    if (get && request.path == wire::route::page) return reply(controllerPage(serving_.servedFiles()));

    const ChannelPolicy* channel = &networkChannel;
    if (const std::string* owner = request.header(std::string(wire::header::owner))) {
        if (!localControllerActive_ || !secretMatches(owner, ownerKey_))
            return reply(refuse(DeviceRefusal::canvasClosed));
        channel = &canvasChannel;
    }

    std::optional<Json> body;
    if (request.method == "POST") {
        body = json::parse(std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
    }
    deviceApi_.route(
        *channel, request.method, request.path, request.query, body ? &*body : nullptr,
        request.header(std::string(wire::header::credential)),
        [reply](DeviceReply answer) {
            // The document is dropped before the response goes
            // on, so a large drawing is not held three times.
            HTTPResponse response = httpReply(DeviceReply(std::move(answer)));
            reply(std::move(response));
        },
        Requester(request.waiting, request.answerBy, request.answerNow));
}

}  // namespace vel

#include "app/LocalWindowController.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/DeviceHttp.h"
#include "app/Hub.h"
#include "base/Crypto.h"
#include "connections/protocol/Wire.h"

namespace vel {

LocalWindowController::LocalWindowController(Hub& hub) : ownerKey(newOwnerKey()), hub_(hub) {}

std::string LocalWindowController::newOwnerKey() {
    std::string key = crypto::uuidString() + crypto::uuidString();
    std::erase(key, '-');
    return key;
}

ControllerBrowserPolicy LocalWindowController::controllerPolicy() const {
    const std::uint16_t port = hub_.server && hub_.server->listening() ? hub_.server->port() : HTTPServer::productPort;
    return ControllerBrowserPolicy(port);
}

void LocalWindowController::openController() {
    if (controllerWindowOpen) {
        if (onFocusControllerWindow) onFocusControllerWindow();
        return;
    }
    beginLocalControllerSession();
    controllerWindowOpen = true;
    // The window may close synchronously from inside the callback (a window
    // that cannot be shown); closeController then already ran.
    if (onOpenControllerWindow) onOpenControllerWindow(controllerPolicy().startURL(hub_.token), ownerKey);
}

void LocalWindowController::beginLocalControllerSession() {
    ownerKey = newOwnerKey();
    localControllerActive = true;
}

void LocalWindowController::closeController() {
    localControllerActive = false;
    // A page that outlives its window, in whatever form, holds a dead key.
    ownerKey = newOwnerKey();

    std::vector<std::string> local;
    for (const std::string& id : hub_.participants.ids()) {
        const ControllerParticipant* entry = hub_.participants.find(id);
        if (entry && entry->transport == transport::thisComputer) local.push_back(id);
    }
    for (const std::string& id : local) {
        hub_.deviceApi().inputTimes.erase(id);
        hub_.deviceApi().lastIDs.erase(id);
    }
    hub_.connectionsController().forgetLocalCanvas();

    if (controllerWindowOpen) {
        controllerWindowOpen = false;
        if (onCloseControllerWindow) onCloseControllerWindow();
    }
}

// ---- The computer's own routes and static files -------------------------------

bool LocalWindowController::presentsOwnerKey(const HTTPRequest& request) const {
    return secretMatches(request.header(std::string(wire::header::owner)), ownerKey);
}

void LocalWindowController::handleTrusted(const HTTPRequest& request, const HTTPServer::Reply& reply) {
    const bool get = request.method == "GET";
    if (get) {
        if (auto file = staticFile(*hub_.staticFiles, request.path)) return reply(std::move(*file));
    }

    const auto queryToken = request.query.find(std::string(wire::query::token));
    const std::string* presentedToken =
        queryToken != request.query.end() ? &queryToken->second : request.header(std::string(wire::header::token));
    if (!secretMatches(presentedToken, hub_.token)) return reply(refuse(DeviceRefusal::codeOutOfDate));

    if (get && request.path == wire::route::page) return reply(controllerPage(*hub_.staticFiles));

    DeviceChannel channel = DeviceChannel::network;
    if (const std::string* owner = request.header(std::string(wire::header::owner))) {
        if (!localControllerActive || !secretMatches(owner, ownerKey))
            return reply(refuse(DeviceRefusal::canvasClosed));
        channel = DeviceChannel::thisComputer;
    }

    std::optional<Json> body;
    if (request.method == "POST") {
        body = json::parse(std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
    }
    hub_.deviceApi().route(channel, request.method, request.path, request.query, body ? &*body : nullptr,
                           request.header(std::string(wire::header::credential)),
                           [reply](const DeviceReply& answer) { reply(httpReply(answer)); });
}

}  // namespace vel

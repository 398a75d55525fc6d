// The computer's own canvas window as the hub sees it: the session it opens with a
// fresh owner key, and what closing it takes away. The window itself is the
// application's (onOpenControllerWindow and its siblings).

#include <string>
#include <vector>

#include "app/Hub.h"

namespace vel {

ControllerBrowserPolicy Hub::controllerPolicy() const {
    const std::uint16_t port = server && server->listening() ? server->port() : HTTPServer::productPort;
    return ControllerBrowserPolicy(port);
}

void Hub::openController() {
    if (controllerWindowOpen) {
        if (onFocusControllerWindow) onFocusControllerWindow();
        return;
    }
    beginLocalControllerSession();
    controllerWindowOpen = true;
    // The window may close synchronously from inside the callback (a window
    // that cannot be shown); closeController then already ran.
    if (onOpenControllerWindow) onOpenControllerWindow(controllerPolicy().startURL(token), ownerKey);
}

void Hub::beginLocalControllerSession() {
    ownerKey = newOwnerKey();
    localControllerActive = true;
}

void Hub::closeController() {
    localControllerActive = false;
    // A page that outlives its window, in whatever form, holds a dead key.
    ownerKey = newOwnerKey();

    std::vector<std::string> local;
    for (const std::string& id : participants.ids()) {
        const ControllerParticipant* entry = participants.find(id);
        if (entry && entry->transport == transport::thisComputer) local.push_back(id);
    }
    for (const std::string& id : local) {
        InkCommand cancel;
        cancel.id = 0;
        cancel.kind = "cancel";
        model.apply(cancel, id);
        deviceApi().inputTimes.erase(id);
        deviceApi().lastIDs.erase(id);
        connections.erase(id);
    }
    participants.forgetLocalCanvas();

    if (controllerWindowOpen) {
        controllerWindowOpen = false;
        if (onCloseControllerWindow) onCloseControllerWindow();
    }
    refreshConnections(clock.now());
}

}  // namespace vel

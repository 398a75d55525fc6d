#pragma once

#include <string>

#include "app/ChannelPolicy.h"
#include "app/ControllerBrowserPolicy.h"
#include "app/ControllerContext.h"
#include "app/DeviceServing.h"
#include "app/FeatureController.h"
#include "app/Published.h"
#include "connections/http/HTTPRequest.h"
#include "connections/http/HTTPResponse.h"
#include "connections/http/HTTPServer.h"

namespace vel {

class ConnectionsController;
class DeviceApi;

// The computer's own canvas window as the hub sees it: the session it opens
// with a fresh owner key, the loopback routes its page calls with that key,
// and what closing it takes away. The window itself is the application's
// (it listens to onOpenControllerWindow and its siblings). Main thread only.
class LocalWindowController final : public FeatureController {
public:
    LocalWindowController(const ControllerContext& context, const DeviceServing& serving,
                          ConnectionsController& connections, DeviceApi& deviceApi);
    LocalWindowController(const LocalWindowController&) = delete;
    LocalWindowController& operator=(const LocalWindowController&) = delete;

    // Two upper-case UUIDs without hyphens, joined: 64 hex digits.
    static std::string newOwnerKey();

    // The computer's own canvas window: the presenter, so no guest.
    static const ChannelPolicy canvasChannel;

    // The key the computer's own canvas window must present on loopback routes.
    const std::string& ownerKey() const { return ownerKey_; }
    // Whether the canvas session is open: loopback requests with the owner
    // key then draw as the presenter.
    bool localControllerActive() const { return localControllerActive_; }
    bool controllerWindowOpen() const { return controllerWindowOpen_; }

    // Listened to by the application: open the canvas window on the page at
    // `url` with the owner key given to the page, bring it forward, close it.
    Hook<LocalWindowController, const std::string& /*url*/, const std::string& /*ownerKey*/> onOpenControllerWindow;
    Hook<LocalWindowController> onFocusControllerWindow;
    Hook<LocalWindowController> onCloseControllerWindow;

    // Opens the computer's own canvas window, or brings it forward.
    void openController();
    // The canvas window's navigation rules for the server's current port.
    ControllerBrowserPolicy controllerPolicy() const;
    void beginLocalControllerSession();
    // Ends the computer's own canvas session: new owner key, its strokes and
    // participant forgotten, the window closed.
    void closeController();

    // Whether a loopback request carries the current owner key.
    bool presentsOwnerKey(const HTTPRequest& request) const;
    // Loopback routes of the controller page and its static files.
    void handleTrusted(const HTTPRequest& request, const HTTPServer::Reply& reply);

private:
    const ControllerContext context_;
    const DeviceServing& serving_;
    ConnectionsController& connections_;
    DeviceApi& deviceApi_;
    std::string ownerKey_;
    bool localControllerActive_ = false;
    bool controllerWindowOpen_ = false;
};

}  // namespace vel

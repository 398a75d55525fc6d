#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ControllerContext.h"
#include "app/FeatureController.h"
#include "app/Published.h"
#include "connections/http/HTTPRequest.h"
#include "connections/http/HTTPResponse.h"

namespace vel {

class CommandRouter;
class DeviceServing;
class OverlayController;
class SecretStore;
class SlidesController;

// Action links: fixed addresses on the computer's own loopback interface that
// let automation tools run presenting actions, each carrying the secret key.
// The key is published for the settings window and kept in the secret store
// when the hub runs with services. Main thread only.
class ActionLinksController final : public FeatureController {
public:
    // Where the key lives in the secret store.
    static constexpr std::string_view actionKeyAccount = "actionKey";
    struct Keys {
        // Where older settings files kept the key.
        static constexpr std::string_view actionKey = "actionKey";
    };

    // With services, reads the kept key (moving one an older settings file
    // holds into the secret store); a hub without a key makes one. A key the
    // store cannot read leaves the links without one for this run.
    // The links run their actions through the router, the overlay and the
    // slides remote, and name the port the server listens on.
    ActionLinksController(const ControllerContext& context, SecretStore& secrets, const DeviceServing& serving,
                          CommandRouter& router, OverlayController& overlay, SlidesController& slides);
    ActionLinksController(const ActionLinksController&) = delete;
    ActionLinksController& operator=(const ActionLinksController&) = delete;

    Published<std::string, ActionLinksController> actionKey;

    // One offered link: its id (path, optionally with a query) and title.
    struct ActionLink {
        std::string_view id;
        std::string_view title;
    };
    // The links the settings window offers, in the order it lists them.
    static const std::vector<ActionLink>& actions();
    // A new 32-hex-digit key; kept in the secret store with services.
    void resetActionKey();
    // The link of one action table id.
    std::string actionURL(std::string_view id) const;
    HTTPResponse handleAction(const HTTPRequest& request);
    // The confirmation text, or nullopt for an unknown action.
    std::optional<std::string> runAction(const std::string& name, std::optional<double> minutes);

private:
    void readActionKey();

    const ControllerContext context_;
    SecretStore& secrets_;
    const DeviceServing& serving_;
    CommandRouter& router_;
    OverlayController& overlay_;
    SlidesController& slides_;
    // The store holds a key that could not be read; nothing is written over it.
    bool keyUnreadable_ = false;
};

}  // namespace vel

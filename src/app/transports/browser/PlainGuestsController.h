#pragma once

#include <optional>
#include <set>
#include <string>

#include "app/ControllerContext.h"
#include "app/DeviceApi.h"
#include "app/DeviceServing.h"
#include "app/FeatureController.h"
#include "app/Published.h"
#include "connections/http/HTTPRequest.h"
#include "connections/http/HTTPResponse.h"
#include "connections/http/HTTPServer.h"

namespace vel {

class ConnectionsController;

// Guests of the any-browser link: browsers on the network that draw without
// the encrypted channel, reached under "/plain" with a token of their own.
// An adapter over the device API: it labels them, keeps large or private
// keys from them and remembers which ids are theirs. Main thread only.
class PlainGuestsController final : public FeatureController {
public:
    PlainGuestsController(const ControllerContext& context, const DeviceServing& serving,
                          ConnectionsController& connections, DeviceApi& deviceApi);
    ~PlainGuestsController() override;
    PlainGuestsController(const PlainGuestsController&) = delete;
    PlainGuestsController& operator=(const PlainGuestsController&) = delete;

    // What the device API makes of an any-browser guest: a browser on the
    // network that is never sent the library, the placed image's data or the
    // screenshot, in the document's sorted form its page has always read.
    static const ChannelPolicy channel;

    // The token of the any-browser link; empty while it is off.
    const std::string& plainToken() const { return plainToken_; }
    // Clients that joined through the link.
    const std::set<std::string>& plainGuests() const { return plainGuests_; }
    Published<bool, PlainGuestsController> plainGuestsEnabled;

    // The any-browser routes: "/plain" and everything under "/plain/".
    void handlePlain(const HTTPRequest& request, const HTTPServer::Reply& reply);
    // The small HTML page that explains a refusal.
    static std::string plainPage(const std::string& message);
    // On: a new plain token; off: every plain guest removed, token cleared.
    void setPlainGuests(bool on);
    // Drops plain guests the registry no longer lets in: forgotten, removed,
    // left, or not heard from within its stale window.
    void sweepPlainGuests(double now);

    void collectClients(std::set<std::string>& ids) const override;
    void forgetClient(const std::string& client) override;

private:
    // The device API's answer as a plain guest may see it.
    HTTPResponse plainReply(const std::string& rest, const std::optional<std::string>& client,
                            const DeviceReply& reply);
    const ControllerContext context_;
    const DeviceServing& serving_;
    ConnectionsController& connections_;
    DeviceApi& deviceApi_;
    std::string plainToken_;
    std::set<std::string> plainGuests_;
    Signal<double>::Token participantsToken_ = 0;
    Signal<>::Token resetToken_ = 0;
};

}  // namespace vel

#pragma once

#include <functional>
#include <string>

#include "app/ChannelPolicy.h"
#include "app/DeviceApi.h"
#include "app/ReplyHold.h"
#include "base/Json.h"
#include "base/TextRuns.h"
#include "connections/http/HTTPRequest.h"
#include "connections/http/HTTPServer.h"
#include "connections/lan/LANHost.h"
#include "connections/lan/LANPairing.h"

// The encrypted Wi-Fi channel, a transport in front of the device API: the
// outer route that carries sealed requests from devices on the network, and
// the inner requests the channel host opens. The hub owns the channel host,
// whose keys outlive any one request, and hands each request what it needs.
namespace vel {

// Devices on the network: the encrypted channel's and the browsers that
// hold the access token.
extern const ChannelPolicy networkChannel;

namespace wifi {

// What answering one sealed request needs of the hub that owns the channel.
struct SecureRoute {
    // Null when the channel could not be set up: every request is then
    // answered as one under an old code.
    LANHost* host = nullptr;
    const ControllerOrigins& origins;
    const std::string& accessToken;
    LANHost::PairingRequests pairing = LANHost::PairingRequests::refused;
    // Monotonic seconds now, for the host's account of who asks how often.
    double uptime = 0;
    // Where replies are sealed; empty to seal on the spot.
    LANHost::SealWork sealWork;
    // Answers an opened inner request.
    std::function<void(Json inner, LANHost::InnerReply done, Requester requester)> inner;
};

// The outer route: the origin, the preflight, and the sealed request opened,
// answered and sealed again, or refused with what mends it.
void answerSecure(const HTTPRequest& request, const HTTPServer::Reply& reply, SecureRoute route);

// A device the channel let in, and the comparison code of the key it came on.
using Admitted = std::function<void(const std::string& client, const std::string& pairingCode)>;

// The inner request -> {"status", "body"}, as the text the channel seals, at
// once or once the batch is done. `accessToken` is the one the channel host
// has checked; a token the path names as well must be the same.
void innerReply(DeviceApi& api, const std::string& accessToken, const Json& request,
                std::function<void(TextRuns)> reply, Requester requester, Admitted admitted);

}  // namespace wifi
}  // namespace vel

#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/DeviceApi.h"
#include "app/StaticFiles.h"
#include "base/Crypto.h"
#include "connections/http/HTTPResponse.h"

// How the device API's answers look over HTTP, shared by the transports that
// speak it (the router, the computer's own routes, plain guests).
namespace vel {

// A secret the hub holds against one a request presents. An empty secret
// opens nothing, whatever is presented.
bool secretMatches(const std::string* presented, std::string_view secret);
// A "token" the query names must be the access token; without one in the
// query the transport's own (already checked) stands, which an empty access
// token still does not match.
bool queryTokenMatches(const std::map<std::string, std::string>& query, const std::string& token);

// Replies run to megabytes: copied as bytes of the same type, which is one
// memcpy rather than a loop converting each character.
Bytes bytesOf(std::string_view text);

HTTPResponse refuse(DeviceRefusal refusal);
// The state document as the whole body, else the JSON body with its status.
HTTPResponse httpReply(const DeviceReply& reply);

// A script, style sheet or brand image of the controller page.
std::optional<HTTPResponse> staticFile(const StaticFiles& files, std::string_view path);
// The controller page; an empty page when it is not among the resources.
HTTPResponse controllerPage(const StaticFiles& files);

}  // namespace vel

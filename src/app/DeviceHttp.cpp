#include "app/DeviceHttp.h"

#include <cstdint>

#include "base/Crypto.h"
#include "connections/protocol/Wire.h"

namespace vel {

namespace {

HTTPResponse fileResponse(const StaticFiles::File& file) {
    HTTPResponse response;
    response.status = 200;
    response.type = file.type;
    response.data.assign(file.bytes.begin(), file.bytes.end());
    return response;
}

}  // namespace

bool secretMatches(const std::string* presented, std::string_view secret) {
    return presented && !secret.empty() && crypto::constantTimeEquals(*presented, secret);
}

bool queryTokenMatches(const std::map<std::string, std::string>& query, const std::string& token) {
    const auto named = query.find(std::string(wire::query::token));
    return secretMatches(named != query.end() ? &named->second : &token, token);
}

Bytes bytesOf(std::string_view text) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(text.data());
    return Bytes(first, first + text.size());
}

HTTPResponse refuse(DeviceRefusal refusal) {
    return httpReply(DeviceReply::refused(refusal));
}

HTTPResponse httpReply(const DeviceReply& reply) {
    HTTPResponse response;
    if (reply.document) {
        // The drawing's strokes are sent from the bytes every reply shares.
        TextRuns runs = reply.document->runs();
        response.data = bytesOf(runs.first);
        response.shared = std::move(runs.runs);
    } else {
        response = HTTPResponse::json(reply.body, reply.status);
    }
    if (!reply.documentTag.empty()) response.headers[std::string(wire::header::document)] = reply.documentTag;
    return response;
}

std::optional<HTTPResponse> staticFile(const StaticFiles& files, std::string_view path) {
    if (auto file = files.file(path)) return fileResponse(*file);
    if (auto image = files.brandImage(path)) return fileResponse(*image);
    return std::nullopt;
}

HTTPResponse controllerPage(const StaticFiles& files) {
    HTTPResponse page;
    page.type = "text/html; charset=utf-8";
    if (auto file = files.controllerPage()) page = fileResponse(*file);
    return page;
}

}  // namespace vel

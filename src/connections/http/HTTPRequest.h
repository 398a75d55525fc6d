#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/Crypto.h"

namespace vel {

// One request as the server hands it to the handler. Only the server builds it.
struct HTTPRequest {
    // Exactly as sent: not upper-cased and not checked against a list, so the
    // handler decides what an unknown method means.
    std::string method;
    // Percent-decoded; empty when the target could not be parsed.
    std::string path;
    // Percent-decoded items; a later item wins, an item without "=" removes an
    // earlier one of the same name.
    std::map<std::string, std::string> query;
    // Names lower-cased (ASCII letters only), values trimmed of spaces and tabs.
    std::map<std::string, std::string> headers;
    Bytes body;
    // The peer is 127.0.0.1 or ::1 (also as ::ffff:127.0.0.1 on the dual-stack
    // socket). Decided by the socket, never by anything the peer sends.
    bool loopback = false;
    // The peer's IP address as the socket reports it (an IPv4 peer on the
    // dual-stack socket in dotted form, not as ::ffff:a.b.c.d); empty when
    // unknown. Like `loopback`, never taken from anything the peer sends.
    std::string remoteAddress;
    // Alive while the connection waits for this request's reply; expired
    // once it was answered or cut off, so work done only for the reply can
    // be dropped. Any thread may look.
    std::weak_ptr<const void> waiting;
    // When (the clock's uptime) the server cuts the connection off
    // unanswered; a reply must be on its way before then.
    std::optional<double> answerBy;
    // Where a handler that holds its reply only to give it the moment there
    // is news (a join waiting for the presenter) leaves what answers it at
    // once with what it has. The server calls it, on the main queue, when the
    // table is full and the place is needed; a reply then follows soon.
    std::shared_ptr<std::function<void()>> answerNow;

    // The value of a header by its lower-case name, or nullptr.
    const std::string* header(const std::string& lowerCaseName) const {
        auto it = headers.find(lowerCaseName);
        return it == headers.end() ? nullptr : &it->second;
    }
};

}  // namespace vel

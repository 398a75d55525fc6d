#include "app/ControllerBrowserPolicy.h"

#include "base/Json.h"
#include "connections/protocol/Wire.h"

namespace vel {

namespace {

constexpr std::string_view loopbackHost = "127.0.0.1";

// The scheme of an absolute URL, or "" when the text has none.
std::string_view schemeOf(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return {};
    }
    return url.substr(0, colon);
}

}  // namespace

std::string ControllerBrowserPolicy::startURL(std::string_view token) const {
    return "http://" + std::string(loopbackHost) + ":" + std::to_string(port_) + std::string(wire::route::page) + "?" +
           std::string(wire::query::token) + "=" + std::string(token);
}

bool ControllerBrowserPolicy::isControllerPage(std::string_view url) const {
    constexpr std::string_view prefix = "http://";
    if (!url.starts_with(prefix)) return false;
    const std::string_view rest = url.substr(prefix.size());
    const std::size_t end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    // Exact text only: user information, another spelling of the address or
    // a trailing dot all fail here, which refuses rather than guesses.
    const std::string withPort = std::string(loopbackHost) + ":" + std::to_string(port_);
    if (authority == withPort) return true;
    // A canonical URL leaves the scheme's default port out.
    return port_ == 80 && authority == loopbackHost;
}

bool ControllerBrowserPolicy::allowsExternalLink(std::string_view url) const {
    if (schemeOf(url) != "https") return false;
    return url == links_.support || url == links_.privacy;
}

NavigationDecision ControllerBrowserPolicy::decide(std::string_view url, NavigationCause cause) const {
    if (isControllerPage(url)) return {.allow = true, .openExternally = std::nullopt};
    NavigationDecision refused;
    if (cause == NavigationCause::linkClicked && allowsExternalLink(url)) refused.openExternally = std::string(url);
    return refused;
}

std::optional<std::string> ControllerBrowserPolicy::newWindowRequest(std::string_view url,
                                                                     NavigationCause cause) const {
    if (cause == NavigationCause::linkClicked && allowsExternalLink(url)) return std::string(url);
    return std::nullopt;
}

std::string ControllerBrowserPolicy::injectedScript(std::string_view ownerKey) {
    // Written as a JSON string so no key, whatever it holds, can end the
    // literal early; the hub's hexadecimal keys come out unchanged in quotes.
    return "window.velNativeApp = true; window.velOwnerKey = " +
           Json(std::string(ownerKey)).dump(-1, ' ', false, Json::error_handler_t::replace) + ";";
}

}  // namespace vel

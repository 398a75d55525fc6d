#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vel {

// The two pages of the product's web site that the canvas page may send to the
// default browser. Settings of the product, not of the presenter.
struct ControllerExternalLinks {
    std::string support = "https://www.vellora.example/support";
    std::string privacy = "https://www.vellora.example/privacy";
};

// What started a navigation of the canvas window's page. Only a click on a
// link counts as the presenter asking for a page.
enum class NavigationCause { linkClicked, typed, formSubmitted, backForward, reload, redirect, other };

struct NavigationDecision {
    bool allow = false;
    // A page to hand to the default browser instead; never set with allow.
    std::optional<std::string> openExternally;

    bool operator==(const NavigationDecision&) const = default;
};

// The rules of the computer's own canvas window, without any web engine: the page
// carries the hub's owner key, so the window shows nothing but the loopback
// server's pages, and the few product pages it links to leave for the
// default browser. URLs come in the canonical form a web engine reports
// (lower-case scheme and host, default port left out); anything not exactly
// recognised is refused.
class ControllerBrowserPolicy {
public:
    explicit ControllerBrowserPolicy(std::uint16_t port, ControllerExternalLinks links = {})
        : port_(port), links_(std::move(links)) {}

    std::uint16_t port() const { return port_; }

    // "http://127.0.0.1:<port>/?token=" + token: the page the window opens.
    std::string startURL(std::string_view token) const;

    // Whether the URL is a page of the loopback server: scheme http, host
    // 127.0.0.1, this port, no user information.
    bool isControllerPage(std::string_view url) const;

    // Only the product's support and privacy pages, compared as whole texts.
    bool allowsExternalLink(std::string_view url) const;

    // Every navigation of the window's page, in any frame: the loopback
    // server's pages load; an allowed https page the presenter clicked goes
    // to the default browser; everything else is refused.
    NavigationDecision decide(std::string_view url, NavigationCause cause) const;

    // A request for a new window (a link with a target, window.open) never
    // opens one; an allowed link the presenter clicked goes to the browser.
    std::optional<std::string> newWindowRequest(std::string_view url, NavigationCause cause) const;

    // The script that tells the page it runs inside the application and hands
    // it the owner key, run before the page's own scripts.
    static std::string injectedScript(std::string_view ownerKey);

private:
    std::uint16_t port_;
    ControllerExternalLinks links_;
};

}  // namespace vel

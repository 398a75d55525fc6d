#pragma once

// A slideshow in the real Chromium for the slides remote's tests: a page
// served on loopback HTTPS under the Google Slides address (the browser maps
// the name to 127.0.0.1) that counts the arrow keys it gets in its title, the
// browser started on a test's X server and session bus with its tree
// published, and a look at the accessibility registry.

#include <arpa/inet.h>
// Qt, which a test may have included, names a keyword the way GLib names a
// field.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/XServer.h"

namespace vel::test {

inline constexpr const char* chromium = "/usr/bin/chromium";

// The presenting page: every arrow key moves its slide number, shown in the
// title, so the window's title tells which keys arrived.
inline const std::string slideshowPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Slide 1</title></head>
<body tabindex="0" style="margin:0;height:100vh"><p>Slideshow</p>
<script>
let slide = 1;
document.body.focus();
document.addEventListener("keydown", (e) => {
  if (e.key === "ArrowRight") slide++;
  else if (e.key === "ArrowLeft") slide--;
  else return;
  document.title = "Slide " + slide;
});
</script></body></html>)";

// HTTPS on 127.0.0.1 with a certificate of its own, answering every request
// with the page; one thread per connection, as the browser opens several.
class LoopbackPageServer {
public:
    LoopbackPageServer() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("docs.google.com"),
                                   -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context_, cert);
        SSL_CTX_use_PrivateKey(context_, key);
        X509_free(cert);
        EVP_PKEY_free(key);

        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackPageServer() {
        stopping_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& t : connections_) t.join();
        if (listener_ >= 0) ::close(listener_);
        SSL_CTX_free(context_);
    }

    std::uint16_t port = 0;

private:
    void acceptLoop() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd) {
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && !stopping_) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            if (request.find("\r\n\r\n") != std::string::npos) {
                const std::string reply =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                    std::to_string(slideshowPage.size()) + "\r\nConnection: close\r\n\r\n" + slideshowPage;
                SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }

    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

// The titles of the window manager's top-level windows.
inline std::vector<std::string> clientTitles(XServer& x) {
    std::vector<std::string> titles;
    for (long w : x.rootCardinals("_NET_CLIENT_LIST")) titles.push_back(x.title(static_cast<Window>(w)));
    return titles;
}

// The slideshow page's title ("Slide N"), or empty while it is not shown.
inline std::string browserTitle(XServer& x) {
    for (std::string& title : clientTitles(x))
        if (title.starts_with("Slide ")) return title;
    return {};
}

// Chromium showing the slideshow page at the Google Slides address, as an
// application window.
inline bool startChromium(SideProcess& browser, const XServer& x, const std::string& sessionBus,
                          const std::filesystem::path& home, std::uint16_t pagePort) {
    std::vector<std::string> arguments{
        chromium,
        "--user-data-dir=" + (home / "chromium").string(),
        "--no-first-run",
        "--no-default-browser-check",
        "--password-store=basic",
        "--disable-gpu",
        "--disable-extensions",
        "--force-renderer-accessibility",
        "--host-resolver-rules=MAP docs.google.com 127.0.0.1:" + std::to_string(pagePort),
        "--ignore-certificate-errors",
        "--window-size=900,600",
        "--app=https://docs.google.com/presentation/d/ABC_12-x/present"};
    if (::geteuid() == 0) arguments.insert(arguments.begin() + 1, "--no-sandbox");
    return browser.start(arguments, {"DISPLAY=" + x.name, "DBUS_SESSION_BUS_ADDRESS=" + sessionBus,
                                     "HOME=" + home.string(), "ACCESSIBILITY_ENABLED=1"});
}

// Looks at the accessibility registry that a session bus's launcher runs:
// whether someone has said it listens for focus changes.
class AccessibilityRegistry {
public:
    AccessibilityRegistry() = default;
    ~AccessibilityRegistry() {
        if (a11y) {
            g_dbus_connection_close_sync(a11y, nullptr, nullptr);
            g_object_unref(a11y);
        }
    }
    AccessibilityRegistry(const AccessibilityRegistry&) = delete;
    AccessibilityRegistry& operator=(const AccessibilityRegistry&) = delete;

    // Whether someone has told the accessibility registry that it listens
    // for focus changes.
    bool focusListened(const std::string& sessionBus) {
        GError* error = nullptr;
        if (!a11y) {
            GDBusConnection* session = g_dbus_connection_new_for_address_sync(
                sessionBus.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            if (!session) {
                g_clear_error(&error);
                return false;
            }
            GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                          "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                          G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
            g_object_unref(session);
            if (!reply) {
                g_clear_error(&error);
                return false;
            }
            const gchar* address = nullptr;
            g_variant_get(reply, "(&s)", &address);
            a11y = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_variant_unref(reply);
            if (!a11y) {
                g_clear_error(&error);
                return false;
            }
        }
        GVariant* events = g_dbus_connection_call_sync(
            a11y, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
            "GetRegisteredEvents", nullptr, G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (!events) {
            g_clear_error(&error);
            return false;
        }
        gchar* printed = g_variant_print(events, FALSE);
        const std::string text = printed;
        g_free(printed);
        g_variant_unref(events);
        return text.find("Focused") != std::string::npos;
    }

private:
    GDBusConnection* a11y = nullptr;
};

}  // namespace vel::test

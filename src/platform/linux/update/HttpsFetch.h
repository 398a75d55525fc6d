#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vel {

// How the updater reaches the product host.
struct HttpsOptions {
    // Certificates to trust besides the system's store (the file
    // SSL_CERT_FILE names, when set); empty: the system's store alone.
    std::string caFile;
    // Tests only: every connection to the product host goes to this loopback
    // address and port instead ("127.0.0.1" or "::1"), with the host's name
    // still checked against its certificate. Any other address is refused.
    std::string loopbackAddress;
    std::uint16_t loopbackPort = 0;
    int maxRedirects = 5;

    // The system's store plus SSL_CERT_FILE when it is set.
    static HttpsOptions fromEnvironment();
};

enum class FetchOutcome {
    ok,               // status 200 and the whole body handed over
    transport,        // no connection, TLS refused, time-out, cancelled
    refusedRedirect,  // a redirect to another host or scheme, or too many
    badStatus,        // an answer other than 200
    tooLarge,         // the body went past the cap
    sinkFailed,       // the receiver refused the bytes
};

// The body of a 200 answer, piece by piece; false stops the transfer.
using FetchSink = std::function<bool(const char* data, std::size_t size)>;
// Polled during the transfer; true abandons it.
using FetchCancelled = std::function<bool()>;

// GET over HTTPS with the certificate and host name verified, no proxy, no
// cookies and no cache. Redirects are followed by hand, only to https on the
// product host (no port, no user). Bodies past `maxBytes` are refused while
// they arrive, whatever length the server announced. Blocks the calling
// thread: run it on a background queue.
FetchOutcome httpsGet(const std::string& url, const HttpsOptions& options, double timeoutSeconds,
                      std::uint64_t maxBytes, const FetchSink& sink, const FetchCancelled& cancelled = {});

// Whether a redirect may lead there: https, the product host exactly, no port
// and no user information.
bool isAllowedRedirect(const std::string& url);

}  // namespace vel

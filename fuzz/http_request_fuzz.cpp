// Feeds arbitrary bytes to the HTTP request reader whole, cut in two, and cut
// into equal chunks; the three readers must come to the same outcome.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "connections/http/HTTPRequestReader.h"

namespace {

using vel::HTTPRequestReader;

bool sameOutcome(HTTPRequestReader& a, HTTPRequestReader& b) {
    if (a.state() != b.state()) return false;
    if (a.state() == HTTPRequestReader::State::refused) return a.refusal() == b.refusal();
    if (a.state() != HTTPRequestReader::State::complete) return true;
    const vel::HTTPRequest& x = a.request();
    const vel::HTTPRequest& y = b.request();
    return x.method == y.method && x.path == y.path && x.query == y.query && x.headers == y.headers && x.body == y.body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // The first three bytes choose the cuts; the rest is the stream.
    const std::size_t cutSeed = static_cast<std::size_t>(data[0]) << 8 | data[1];
    const std::size_t chunk = static_cast<std::size_t>(data[2]) + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::size_t cut = stream.empty() ? 0 : cutSeed % (stream.size() + 1);

    HTTPRequestReader whole;
    whole.append(stream);

    HTTPRequestReader halves;
    halves.append(stream.substr(0, cut));
    halves.append(stream.substr(cut));

    HTTPRequestReader chunks;
    for (std::size_t at = 0; at < stream.size(); at += chunk) chunks.append(stream.substr(at, chunk));

    if (!sameOutcome(whole, halves) || !sameOutcome(whole, chunks)) std::abort();

    if (whole.state() == HTTPRequestReader::State::refused) {
        const auto head = vel::refusalReply(whole.refusal()).head();
        if (head.rfind("HTTP/1.1 4", 0) != 0) std::abort();
    }
    return 0;
}

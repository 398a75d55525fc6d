// Feeds arbitrary bytes to the Wi-Fi channel host. Two modes, chosen by the
// first byte: 0x01 seals the rest as an inner request from a fixed device key,
// so the fuzzer reaches the JSON and authorisation steps behind the AES-GCM
// layer; anything else is taken as the raw request body.
//
// Besides never crashing, a refused request must leave no trace: the handler
// here always answers, so every failure happens before anything is recorded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/Crypto.h"
#include "connections/lan/Base64.h"
#include "connections/lan/LANError.h"
#include "connections/lan/LANHost.h"
#include "connections/lan/LANHostStore.h"
#include "connections/lan/LANKeys.h"
#include "connections/lan/P256Key.h"

namespace {

using namespace vel;

// Fixed keys so that seeds stay valid from run to run.
Bytes hexBytes(std::string_view hex) {
    Bytes out;
    crypto::decodeHex(hex, out);
    return out;
}
const Bytes kHostRaw = hexBytes("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
const Bytes kDeviceRaw = hexBytes("519b423d715f8b581f4fa8ee59f4771a5b44c8130b4e3eacca54a56dda72b464");
constexpr std::string_view kToken = "fuzz-token";

struct Device {
    std::string publicKey;
    LANKeys keys;
};

const Device& device() {
    static const Device d = [] {
        const P256Key host = *P256Key::fromRaw(kHostRaw);
        const P256Key own = *P256Key::fromRaw(kDeviceRaw);
        Device out;
        out.publicKey = base64::encode(own.publicKey());
        out.keys = LANKeys::agree(own, host.publicKey(), host.publicKey(), own.publicKey());
        return out;
    }();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!input.empty() && input[0] == '\x01') {
        const Device& d = device();
        body = LANKeys::seal(input.substr(1), d.keys.client, d.publicKey, 1, LANDirection::client);
    } else {
        body = std::string(input);
    }

    MemoryLANHostStore store;
    store.setLanHostKey(kHostRaw);
    LANHost host(store);
    const int writesAfterLoad = store.writes();
    const auto pairing = size % 2 ? LANHost::PairingRequests::allowed : LANHost::PairingRequests::refused;
    try {
        host.respond(body, kToken, pairing, [](Json) { return Json{{"status", 200}, {"body", Json::object()}}; });
    } catch (const LANFailure&) {
        if (host.peerCount() != 0 || store.writes() != writesAfterLoad || !store.retiredClients().empty()) std::abort();
    }
    return 0;
}

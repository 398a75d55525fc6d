// Pairing links arrive from QR codes and pasted text, so the parser must
// survive anything; and whatever it accepts must survive being rebuilt, or a
// link shown by one Mac would not open on another device.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "connections/lan/LANPairing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vel::LANPairing::privateHost(text);

    const auto parsed = vel::LANPairing::parse(text);
    if (!parsed) return 0;
    if (!vel::LANPairing::privateHost(parsed->host) || parsed->token.size() != 32) std::abort();
    if (parsed->endpoint != "http://" + parsed->host + ":49217/api/secure") std::abort();

    const auto again = vel::LANPairing::parse(vel::LANPairing::link(parsed->host, parsed->token, parsed->hostPublic));
    if (!again || *again != *parsed) std::abort();
    return 0;
}

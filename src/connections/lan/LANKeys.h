#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/Crypto.h"
#include "connections/lan/LANEnvelope.h"
#include "connections/lan/P256Key.h"

namespace vel {

// Which peer sealed a box. Each direction has its own key and its own word in
// the additional data, so a reply can never be replayed as a request.
enum class LANDirection {
    client,
    host,
};

// The two AES-256 keys one device shares with the host.
struct LANKeys {
    Bytes client;  // seals what the device sends
    Bytes host;    // seals what the host sends

    // Largest plaintext in either direction.
    static constexpr std::size_t maximum = 5'500'000;
    static constexpr std::size_t maximumBoxText = 7'400'000;
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;
    static constexpr std::size_t maximumBox = nonceSize + maximum + tagSize;
    static constexpr std::uint64_t maximumSequence = 9'007'199'254'740'991;  // 2^53 - 1

    static constexpr std::string_view clientInfo = "Vellora wifi-v1 client";
    static constexpr std::string_view hostInfo = "Vellora wifi-v1 host";
    static constexpr std::string_view aadPrefix = "Vellora wifi-v1|";

    // ECDH between `own` and `peerPublic`, then HKDF-SHA256 with the host key
    // followed by the device key as salt. Both sides pass the keys in the same
    // order. Throws LANFailure(keyAgreement) when the peer key is not a point.
    static LANKeys agree(const P256Key& own, const Bytes& peerPublic, const Bytes& hostPublic,
                         const Bytes& devicePublic);

    static std::string aad(std::string_view publicKey, std::uint64_t sequence, LANDirection direction);

    // Seals `plaintext` under a fresh nonce and returns the encoded envelope.
    // Throws LANFailure(invalid) for a plaintext over `maximum`.
    static std::string seal(std::string_view plaintext, const Bytes& key, std::string_view publicKey,
                            std::uint64_t sequence, LANDirection direction);
    // The same for a plaintext in pieces, sealed as their concatenation
    // without joining them first.
    static std::string seal(std::span<const std::string_view> pieces, const Bytes& key, std::string_view publicKey,
                            std::uint64_t sequence, LANDirection direction);

    // Checks the envelope's version, sequence range and box, then decrypts.
    // LANFailure(invalid) for a broken rule; LANFailure(tooLarge) for a box
    // over `maximumBoxText` or `maximumBox`; LANFailure(authentication) for a
    // box too short to hold nonce and tag, or one that does not authenticate.
    static std::string open(const LANEnvelope& envelope, const Bytes& key, LANDirection direction);
};

}  // namespace vel

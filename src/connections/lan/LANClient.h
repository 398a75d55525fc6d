#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Json.h"
#include "connections/lan/LANKeys.h"
#include "connections/lan/P256Key.h"

namespace vel {

// The device side of the encrypted Wi-Fi channel: one fresh ephemeral key per
// pairing, a rising sequence, and replies accepted only for the request just
// sent.
class LANClient {
public:
    // `hostKey` is the host key text of a pairing link. Throws
    // LANFailure(invalid) unless it is base64 of 65 bytes, and
    // LANFailure(keyAgreement) when those bytes are not a point on P-256.
    explicit LANClient(std::string_view hostKey);

    const std::string& publicKey() const { return publicKey_; }
    // The device's copy of the comparison code, to show beside the host's.
    const std::string& pairingCode() const { return pairingCode_; }
    const LANKeys& keys() const { return keys_; }
    // The number carried by the last sealed request; 0 before the first.
    std::uint64_t sequence() const { return sequence_; }

    // Takes the next sequence number (used up even when sealing fails) and
    // returns the request envelope.
    std::string seal(const Json& request);

    // Opens the reply to the request that carried `expectedSequence`. Throws
    // LANFailure(invalid) for a reply that is not for this device and number.
    Json open(std::string_view reply, std::uint64_t expectedSequence) const;

private:
    P256Key key_;
    std::string publicKey_;
    std::string pairingCode_;
    LANKeys keys_;
    std::uint64_t sequence_ = 0;
};

}  // namespace vel

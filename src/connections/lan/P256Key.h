#pragma once

#include <memory>
#include <optional>

#include "base/Crypto.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace vel {

// A P-256 key-agreement key pair. Public keys travel in their 65-byte
// uncompressed X9.63 form (0x04, X, Y); no other form is accepted.
class P256Key {
public:
    static constexpr std::size_t rawSize = 32;
    static constexpr std::size_t publicSize = 65;

    static P256Key generate();
    // nullopt unless `raw` is 32 bytes holding a scalar in 1 ... n-1.
    static std::optional<P256Key> fromRaw(const Bytes& raw);

    // The 32-byte big-endian private scalar.
    Bytes raw() const;
    // The 65-byte uncompressed X9.63 public key.
    const Bytes& publicKey() const { return public_; }

    // The 32-byte ECDH shared secret with a peer's X9.63 public key. Throws
    // LANFailure(LANPlatformError::keyAgreement) for anything but an
    // uncompressed point on the curve.
    Bytes agree(const Bytes& peerPublic) const;

    // True only for a 65-byte uncompressed point on P-256.
    static bool isValidPublicKey(const Bytes& key);

private:
    struct Free {
        void operator()(EVP_PKEY* key) const;
    };
    explicit P256Key(EVP_PKEY* key);

    std::shared_ptr<EVP_PKEY> key_;
    Bytes public_;
};

}  // namespace vel

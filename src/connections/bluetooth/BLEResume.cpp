#include "connections/bluetooth/BLEResume.h"

#include "base/Crypto.h"
#include "connections/bluetooth/BLEProtocol.h"

namespace vel::BLEResume {

namespace {
constexpr std::size_t hexLength = 64;
}

std::string credentialHash(std::string_view credential) {
    return crypto::hexLower(crypto::sha256(credential));
}

std::string message(std::string_view binding, BLERole role) {
    std::string out(BLEProtocol::resumeLabel);
    out += roleWord(role);
    out += '|';
    out += binding;
    return out;
}

std::string proof(std::string_view credentialHash, std::string_view binding, BLERole role) {
    return crypto::hexLower(crypto::hmacSha256(credentialHash, message(binding, role)));
}

bool verify(std::string_view proof, std::string_view credentialHash, std::string_view binding, BLERole role) {
    if (proof.size() != hexLength || credentialHash.size() != hexLength || binding.size() != hexLength) return false;
    Bytes given;
    if (!crypto::decodeHex(proof, given) || given.size() != hexLength / 2) return false;
    return crypto::constantTimeEquals(given, crypto::hmacSha256(credentialHash, message(binding, role)));
}

}  // namespace vel::BLEResume

#pragma once

#include <functional>
#include <string>

#include "base/Crypto.h"
#include "connections/lan/LANError.h"

namespace vel::test {

// How a channel call ended, as one word, so tables can state the expected
// outcome beside each case: "ok", an LANError name, or a platform error name.
inline std::string outcomeOf(const std::function<void()>& call) {
    try {
        call();
        return "ok";
    } catch (const LANFailure& failure) {
        if (auto error = failure.error()) {
            switch (*error) {
                case LANError::invalid:
                    return "invalid";
                case LANError::replay:
                    return "replay";
                case LANError::capacity:
                    return "capacity";
                case LANError::newKeysTooFast:
                    return "newKeysTooFast";
                case LANError::tooLarge:
                    return "tooLarge";
            }
        }
        switch (*failure.platformError()) {
            case LANPlatformError::decoding:
                return "decoding";
            case LANPlatformError::keyAgreement:
                return "keyAgreement";
            case LANPlatformError::authentication:
                return "authentication";
            case LANPlatformError::encoding:
                return "encoding";
        }
        return "unknown LANFailure";
    }
}

inline Bytes fromHex(std::string_view hex) {
    Bytes out;
    if (hex.empty()) return out;
    if (!crypto::decodeHex(hex, out)) throw std::invalid_argument("bad hex in test data");
    return out;
}

}  // namespace vel::test

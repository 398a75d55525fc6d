#include "connections/lan/LANError.h"

#include <string>

namespace vel {

std::string_view describe(LANError error) {
    switch (error) {
        case LANError::invalid:
            return "invalid envelope or request";
        case LANError::replay:
            return "replayed sequence or retired device key";
        case LANError::capacity:
            return "too many device keys in this run";
        case LANError::newKeysTooFast:
            return "too many new device keys from one address";
        case LANError::tooLarge:
            return "envelope or box larger than the channel takes";
    }
    return "unknown channel error";
}

std::string_view describe(LANPlatformError error) {
    switch (error) {
        case LANPlatformError::decoding:
            return "envelope or request is not decodable JSON";
        case LANPlatformError::keyAgreement:
            return "public key is not a valid P-256 point";
        case LANPlatformError::authentication:
            return "box failed AES-GCM authentication";
        case LANPlatformError::encoding:
            return "answer cannot be encoded as JSON";
    }
    return "unknown platform error";
}

LANFailure::LANFailure(LANError error) : std::runtime_error(std::string(describe(error))), error_(error) {}

LANFailure::LANFailure(LANPlatformError error) : std::runtime_error(std::string(describe(error))), platform_(error) {}

}  // namespace vel

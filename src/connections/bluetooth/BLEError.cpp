#include "connections/bluetooth/BLEError.h"

#include <string>

namespace vel {

std::string_view describe(BLEError error) {
    switch (error) {
        case BLEError::invalid:
            return "invalid Bluetooth message";
        case BLEError::keyAgreement:
            return "Bluetooth key agreement failed";
        case BLEError::authentication:
            return "Bluetooth record did not authenticate";
        case BLEError::decoding:
            return "Bluetooth record is not JSON";
        case BLEError::encoding:
            return "Bluetooth answer cannot be written as JSON";
    }
    return "Bluetooth failure";
}

BLEFailure::BLEFailure(BLEError error) : std::runtime_error(std::string(describe(error))), error_(error) {}

}  // namespace vel

#pragma once

#include <stdexcept>
#include <string_view>

namespace vel {

// Why the Bluetooth channel refused something. `invalid` is the channel's own
// refusal (a broken frame, size, counter or handshake rule); the others come
// from the layers under it and stay apart so a log can tell a forged record
// from a malformed one. The Bluetooth host treats them all alike: it drops
// the peer.
enum class BLEError {
    invalid,
    keyAgreement,    // a peer key X25519 refuses, or a failed agreement
    authentication,  // a record whose tag does not verify
    decoding,        // record text that is not JSON
    encoding,        // an object JSON cannot express
};

// Text for logs only.
std::string_view describe(BLEError error);

class BLEFailure : public std::runtime_error {
public:
    explicit BLEFailure(BLEError error);
    BLEError error() const { return error_; }

private:
    BLEError error_;
};

}  // namespace vel

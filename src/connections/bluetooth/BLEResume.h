#pragma once

#include <string>
#include <string_view>

#include "connections/bluetooth/BLESecureSession.h"

// How a device that holds an approved credential re-attaches to its
// participant after a new Bluetooth session: an HMAC over the session's
// binding, keyed by the credential's hash, one proof per role.
namespace vel::BLEResume {

// Seconds, the participant registry's resume window.
inline constexpr double window = 30.0;

// SHA-256 of the credential's UTF-8 bytes as 64 lower-case hex digits.
std::string credentialHash(std::string_view credential);

// The resume label, the role word, "|", and the binding.
std::string message(std::string_view binding, BLERole role);

// HMAC-SHA256 of the message, keyed by the 64 ASCII characters of the hash
// (not the bytes they spell), as 64 lower-case hex digits.
std::string proof(std::string_view credentialHash, std::string_view binding, BLERole role);

// Whether `proof` (hex in either case) is that HMAC. False, never a failure,
// for a proof, hash or binding that is not 64 characters, or a proof that is
// not hex. The comparison takes the same time wherever the codes differ.
bool verify(std::string_view proof, std::string_view credentialHash, std::string_view binding, BLERole role);

}  // namespace vel::BLEResume

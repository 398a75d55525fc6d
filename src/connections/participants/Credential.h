#pragma once

#include <string>
#include <string_view>

namespace vel::credential {

// A device's credential: exactly 64 hexadecimal digits, either case.
bool isWellFormed(std::string_view credential);

// What is kept instead of the credential: the lower-case hex SHA-256 of its
// bytes exactly as sent, neither hex-decoded nor case-folded, so the same
// digits in another case are another credential.
std::string hash(std::string_view credential);

// Whether a stored hash has the form `hash` produces (either case accepted).
bool isHashForm(std::string_view hash);

}  // namespace vel::credential

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

using Bytes = std::vector<std::uint8_t>;

inline Bytes toBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
inline std::string toString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

namespace crypto {

// SHA-256 of the bytes.
Bytes sha256(std::string_view data);
inline Bytes sha256(const Bytes& data) {
    return sha256(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}
Bytes hmacSha256(std::string_view key, std::string_view message);
// HKDF with SHA-256 (extract and expand), 32 bytes of key; throws
// std::runtime_error only when the library cannot derive.
Bytes hkdfSha256(const Bytes& secret, const Bytes& salt, std::string_view info);

// Bytes from the operating system's secure generator; throws std::runtime_error
// only when the generator itself fails.
Bytes randomBytes(std::size_t count);

std::string hexLower(const Bytes& bytes);
std::string hexUpper(const Bytes& bytes);
// Either case; false (and out emptied) for an odd length or a non-hex digit.
bool decodeHex(std::string_view text, Bytes& out);

// Compares secrets without leaking, through timing, where they first differ.
// Different lengths compare unequal (the length itself is not secret here).
bool constantTimeEquals(std::string_view a, std::string_view b);
bool constantTimeEquals(const Bytes& a, const Bytes& b);

// A random version-4 UUID in upper-case canonical form (8-4-4-4-12).
std::string uuidString();

}  // namespace crypto
}  // namespace vel

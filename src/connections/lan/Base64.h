#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Crypto.h"

namespace vel::base64 {

// Standard alphabet with padding.
std::string encode(const Bytes& bytes);
std::string encode(std::string_view bytes);
// Appends the encoding of `size` bytes to `out`: a multi-megabyte reply is
// written once, straight into the text that carries it.
void appendEncoded(std::string& out, const std::uint8_t* data, std::size_t size);

// Accepts only the one text `encode` would write for some bytes: the standard
// alphabet, a length that is a multiple of 4, padding present, no white space,
// and zero bits under the padding. Anything looser would let two different
// texts name the same device key.
std::optional<Bytes> decode(std::string_view text);

}  // namespace vel::base64

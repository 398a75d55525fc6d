#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/Crypto.h"

// The byte-level protocol a controller and the computer speak over the two
// GATT characteristics: length-prefixed frames, and the packing of each
// record's JSON text with LZFSE.
namespace vel::BLEProtocol {

// Largest frame payload (128 KiB).
inline constexpr std::size_t maximum = 131'072;
// Largest JSON text packed or unpacked.
inline constexpr std::size_t maximumText = 1'000'000;
// Packing writes into this much; a larger stream is refused, so every sealed
// record (25 bytes more) fits one frame.
inline constexpr std::size_t packedCapacity = 131'008;
// Unpacking writes into this much; filling it means the text may be longer.
inline constexpr std::size_t unpackedCapacity = maximumText + 1;

// GATT identifiers: the service, the characteristic controllers write frames
// to, and the one whose notifications carry the computer's frames.
inline constexpr std::string_view service = "4EF148B8-926C-4D01-9B79-955F371A1700";
inline constexpr std::string_view input = "4EF148B8-926C-4D01-9B79-955F371A1701";
inline constexpr std::string_view output = "4EF148B8-926C-4D01-9B79-955F371A1702";

// Mixed into the cryptography; the controller app uses the same bytes.
inline constexpr std::string_view recordLabel = "Vellora ble-v1";
inline constexpr std::string_view keyLabel = "Vellora ble-v1 ";
inline constexpr std::string_view resumeLabel = "Vellora resume-v1|";

// The payload behind a 4-byte big-endian length. Throws BLEFailure(invalid)
// for an empty payload or one over `maximum`.
Bytes frame(std::span<const std::uint8_t> payload);

// JSON text to its LZFSE stream. Throws BLEFailure(invalid) for text over
// `maximumText` or a stream over `packedCapacity`.
Bytes compress(std::span<const std::uint8_t> text);

// An LZFSE stream back to its text (1 to `maximumText` bytes). Throws
// BLEFailure(invalid) for an empty stream or one over `maximum`, one that
// does not decode, decodes to nothing, or to more than `maximumText`.
Bytes decompress(std::span<const std::uint8_t> packed);

}  // namespace vel::BLEProtocol

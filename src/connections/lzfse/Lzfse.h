#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Our own codec for the LZFSE stream format: a run of blocks, each opened by a
// little-endian magic, ending with "bvx$". The decoder reads every block kind
// (raw, LZVN, and the FSE blocks with plain or packed headers); the encoder
// writes LZVN blocks (raw where LZVN cannot shrink the bytes) for stretches
// under 4 KB, where FSE tables would take longer to decode than their saved
// bytes are worth, and above that packed-header FSE, LZVN or raw blocks,
// whichever is smallest (in practice FSE, and raw for incompressible bytes).
//
// Streams come from devices, so the decoder treats every field as hostile: it
// never reads past the input, never writes past the output, and each step
// consumes input or finishes a bounded count.
namespace vel::lzfse {

enum class DecodeStatus {
    ok,
    // The stream is malformed, truncated, or refers outside what it wrote.
    invalid,
    // The stream is sound so far but its blocks claim more bytes than the
    // output holds; the output's contents are unspecified.
    outputFull,
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::invalid;
    // Bytes written; meaningful only for `ok`.
    std::size_t size = 0;
};

// Decodes one whole stream into `out`.
DecodeResult decode(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out);

// What the stream's blocks say they decode to, added up, read from their
// headers alone (nothing is decoded); nullopt for a stream whose headers
// are malformed, cut short or lack the end-of-stream block. A stream that
// passes may still fail to decode.
std::optional<std::size_t> decodedSize(std::span<const std::uint8_t> stream);

// The whole stream for `input`, always ending with the end-of-stream block.
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> input);

// Single-call forms with the usual buffer rules. `encodeBuffer` answers the
// stream's size, or 0 when it does not fit `dst`. `decodeBuffer` answers the
// bytes written, 0 for a stream it cannot decode, and `dst.size()` when the
// output filled `dst` (the plain bytes may then be longer than `dst`).
std::size_t encodeBuffer(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src);
std::size_t decodeBuffer(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src);

}  // namespace vel::lzfse

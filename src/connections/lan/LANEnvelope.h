#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vel {

// The JSON object every request and reply on the encrypted Wi-Fi route is
// wrapped in. A reply carries the request's publicKey and sequence unchanged.
struct LANEnvelope {
    std::int64_t version = 1;
    // Base64 of the device's 65-byte X9.63 key, kept exactly as sent: it is
    // part of the additional data and the peer table's key.
    std::string publicKey;
    std::uint64_t sequence = 0;
    // Base64 of nonce, ciphertext and tag.
    std::string box;

    // Keys and values an envelope may hold in all, nested ones included: its
    // four members and room for a few that a later version may add, but not
    // for the thousands of small values whose parsing costs real time.
    static constexpr std::size_t itemLimit = 64;
    // Bytes an envelope may hold besides its box's value, each run of white
    // space between tokens counted as one: the other three members take a
    // couple of hundred. This leaves room for members a later version may
    // add, but not for megabytes of a member nobody reads. White space is
    // JSON's own, and a body may be filled with it up to the body's limit.
    static constexpr std::size_t besideBoxLimit = 262'144;

    // Throws LANFailure(LANPlatformError::decoding) for text that is not a
    // JSON object with all four fields of the right type or that cannot be
    // an object within `itemLimit`, and LANFailure(LANError::tooLarge),
    // before parsing anything, for text that holds more than
    // `besideBoxLimit` bytes besides its box. The box's megabytes of base64
    // are taken as they stand (a "\/" as "/", which some JSON writers put
    // for every slash) rather than through the parser, which reads them a
    // character at a time. Only integer tokens count as integers (1.0 does
    // not), and the sequence must be non-negative and fit 64 bits; range
    // rules beyond that belong to opening.
    static LANEnvelope decode(std::string_view text);
    std::string encode() const;
};

}  // namespace vel

#pragma once

#include <cstdint>
#include <cstring>

// Layout constants of the LZFSE block format, shared by the decoder, the
// encoder and the tests that build streams by hand.
namespace vel::lzfse::format {

inline constexpr std::uint32_t endMagic = 0x24787662;   // "bvx$"
inline constexpr std::uint32_t rawMagic = 0x2d787662;   // "bvx-"
inline constexpr std::uint32_t lzvnMagic = 0x6e787662;  // "bvxn"
inline constexpr std::uint32_t v1Magic = 0x31787662;    // "bvx1"
inline constexpr std::uint32_t v2Magic = 0x32787662;    // "bvx2"

inline constexpr std::size_t rawHeaderSize = 8;
inline constexpr std::size_t lzvnHeaderSize = 12;
// The plain header: seven u32 counts, literal bits and states, LMD bits and
// states, then the four frequency tables as u16, padded to 4 bytes.
inline constexpr std::size_t v1HeaderSize = 772;
// The packed header's fixed part: magic, raw size, three packed u64 fields.
inline constexpr std::size_t v2FixedHeaderSize = 32;

inline constexpr int literalStates = 1024;
inline constexpr int lStates = 64;
inline constexpr int mStates = 64;
inline constexpr int dStates = 256;
inline constexpr int literalSymbols = 256;
inline constexpr int lSymbols = 20;
inline constexpr int mSymbols = 20;
inline constexpr int dSymbols = 64;
inline constexpr int frequencyCount = lSymbols + mSymbols + dSymbols + literalSymbols;

// A block never holds more literals than this; the reference encoder splits
// before it.
inline constexpr std::uint32_t literalsPerBlock = 40000;

inline constexpr std::uint8_t lExtraBits[lSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
inline constexpr std::int32_t lBaseValue[lSymbols] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                      10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
inline constexpr std::uint8_t mExtraBits[mSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
inline constexpr std::int32_t mBaseValue[mSymbols] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                      10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
inline constexpr std::uint8_t dExtraBits[dSymbols] = {0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,
                                                      4,  4,  4,  4,  5,  5,  5,  5,  6,  6,  6,  6,  7,  7,  7,  7,
                                                      8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 11, 11, 11, 11,
                                                      12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
inline constexpr std::int32_t dBaseValue[dSymbols] = {
    0,     1,     2,     3,     4,     6,     8,     10,     12,     16,     20,     24,    28,
    36,    44,    52,    60,    76,    92,    108,   124,    156,    188,    220,    252,   316,
    380,   444,   508,   636,   764,   892,   1020,  1276,   1532,   1788,   2044,   2556,  3068,
    3580,  4092,  5116,  6140,  7164,  8188,  10236, 12284,  14332,  16380,  20476,  24572, 28668,
    32764, 40956, 49148, 57340, 65532, 81916, 98300, 114684, 131068, 163836, 196604, 229372};

// The largest value each triple field can carry: its last symbol's base with
// every extra bit set. Longer literal runs and matches take several triples.
inline constexpr std::uint32_t maxLiteralRun =
    std::uint32_t(lBaseValue[lSymbols - 1]) + (1u << lExtraBits[lSymbols - 1]) - 1;
inline constexpr std::uint32_t maxMatchLength =
    std::uint32_t(mBaseValue[mSymbols - 1]) + (1u << mExtraBits[mSymbols - 1]) - 1;
inline constexpr std::uint32_t maxDistance =
    std::uint32_t(dBaseValue[dSymbols - 1]) + (1u << dExtraBits[dSymbols - 1]) - 1;

inline std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline std::uint64_t load64(const std::uint8_t* p) {
    return std::uint64_t(load32(p)) | std::uint64_t(load32(p + 4)) << 32;
}

}  // namespace vel::lzfse::format

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "connections/lzfse/Lzfse.h"
#include "connections/lzfse/LzfseDecodeSteps.h"
#include "connections/lzfse/LzfseFormat.h"

namespace vel::lzfse {

namespace {

using namespace format;

// Where decoded bytes go: the caller's buffer, of which `pos` bytes are
// written. Matches may reach back into earlier blocks of the same stream.
struct Output {
    std::uint8_t* begin;
    std::size_t capacity;
    std::size_t pos = 0;
};

[[gnu::always_inline]] inline std::uint64_t loadLe64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

[[gnu::always_inline]] inline void copy16(std::uint8_t* dst, const std::uint8_t* src) {
    std::memcpy(dst, src, 16);
}

// The wide copies below write up to this many bytes past the end of what
// they copy (and read as far past their source); callers take the wide path
// only where that much room is left before the block's end, so bytes past the
// block are never touched and the output beyond what a stream yields stays as
// the caller left it.
inline constexpr std::size_t kWideSlack = 32;

// Copies `length` literal bytes 16 at a time. Most runs are short: two
// chunks go out whatever the length, so only long runs branch into a loop.
[[gnu::always_inline]] inline void copyLiteralsWide(std::uint8_t* dst, const std::uint8_t* src, std::size_t length) {
    copy16(dst, src);
    copy16(dst + 16, src + 16);
    if (length > 32) [[unlikely]] {
        for (std::size_t i = 32; i < length; i += 16) copy16(dst + i, src + i);
    }
}

// For a distance under 16: which byte of one period each of 16 output bytes
// repeats, and the largest multiple of the distance that is at most 16, by
// which a 16-byte copy of that pattern can move on and stay in phase.
struct PeriodPatterns {
    std::array<std::array<std::uint8_t, 16>, 16> index{};
    std::array<std::uint8_t, 16> step{};
};

constexpr PeriodPatterns periodPatterns() {
    PeriodPatterns p;
    for (int d = 1; d < 16; ++d) {
        for (int i = 0; i < 16; ++i) p.index[std::size_t(d)][std::size_t(i)] = std::uint8_t(i % d);
        p.step[std::size_t(d)] = std::uint8_t(16 / d * d);
    }
    return p;
}

inline constexpr PeriodPatterns kPeriodPatterns = periodPatterns();

// Copies a match of `length` (> 0) bytes from `distance` (> 0) back, in
// 16-byte chunks that may run up to 31 bytes past its end. From 16 back each
// chunk reads only bytes already final; closer than that the period is
// gathered once and stored over and over, so no load waits on a store this
// copy just made.
[[gnu::always_inline]] inline void copyMatchWide(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = dst - distance;
    if (distance >= 16) [[likely]] {
        // Two chunks whatever the length: most matches fit, and a loop whose
        // count varies from match to match is a branch guessed wrong often.
        copy16(dst, from);
        copy16(dst + 16, from + 16);
        for (std::size_t i = 32; i < length; i += 16) copy16(dst + i, from + i);
        return;
    }
    std::uint8_t pattern[16];
    const std::uint8_t* index = kPeriodPatterns.index[distance].data();
    for (int i = 0; i < 16; ++i) pattern[i] = from[index[i]];
    const std::size_t step = kPeriodPatterns.step[distance];
    std::uint8_t* const end = dst + length;
    do {
        std::memcpy(dst, pattern, 16);
        dst += step;
    } while (dst < end);
}

// Copies a match of `length` bytes from `distance` back without writing past
// its end. The caller has checked both against what is written and what is
// left.
inline void copyMatchExact(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = dst - distance;
    if (distance >= length) {
        std::memcpy(dst, from, length);
        return;
    }
    // Overlapping: each byte may be one this copy wrote.
    for (std::size_t i = 0; i < length; ++i) dst[i] = from[i];
}

// ---- LZVN ----------------------------------------------------------------

// The LZVN opcode families, by first byte.
enum class LzvnOp : std::uint8_t {
    smallDistance,     // 2 bytes: literals, match, 11-bit distance
    mediumDistance,    // 3 bytes: literals, longer match, 14-bit distance
    largeDistance,     // 3 bytes: literals, match, 16-bit distance
    previousDistance,  // 1 byte: literals, match at the previous distance
    literals,          // 1 byte: up to 15 literals
    longLiterals,      // 2 bytes: 16 to 271 literals
    match,             // 1 byte: up to 15 bytes at the previous distance
    longMatch,         // 2 bytes: 16 to 271 bytes at the previous distance
    nop,
    end,
    undefined,
};

constexpr std::array<LzvnOp, 256> lzvnOps() {
    std::array<LzvnOp, 256> ops{};
    for (int op = 0; op < 256; ++op) {
        const int high = op & 0xf0;
        LzvnOp kind;
        if (op == 0x06) {
            kind = LzvnOp::end;
        } else if (op == 0x0e || op == 0x16) {
            kind = LzvnOp::nop;
        } else if (high == 0x70 || high == 0xd0 || (op < 0x40 && (op & 7) == 6)) {
            kind = LzvnOp::undefined;
        } else if (op == 0xe0) {
            kind = LzvnOp::longLiterals;
        } else if (high == 0xe0) {
            kind = LzvnOp::literals;
        } else if (op == 0xf0) {
            kind = LzvnOp::longMatch;
        } else if (high == 0xf0) {
            kind = LzvnOp::match;
        } else if ((op & 0xe0) == 0xa0) {
            kind = LzvnOp::mediumDistance;
        } else if ((op & 7) == 6) {
            kind = LzvnOp::previousDistance;
        } else if ((op & 7) == 7) {
            kind = LzvnOp::largeDistance;
        } else {
            kind = LzvnOp::smallDistance;
        }
        ops[std::size_t(op)] = kind;
    }
    return ops;
}

inline constexpr std::array<LzvnOp, 256> kLzvnOps = lzvnOps();

// Where an LZVN payload is being read from and written to.
struct LzvnCursor {
    const std::uint8_t* src;
    const std::uint8_t* srcEnd;
    // Literals that end by here can be copied wide: the input goes on for
    // kWideSlack bytes past it.
    const std::uint8_t* srcWideEnd;
    std::uint8_t* base;
    std::uint8_t* dst;
    std::uint8_t* dstEnd;
    std::size_t distance = 0;
};

// Which runs an opcode family can have, so each family's copy code leaves
// out the tests its runs cannot fail.
enum class LzvnRuns { literalsAndMatch, literals, match };

// A distance of 0 (none yet) or reaching before the output's start.
[[gnu::always_inline]] inline bool outsideHistory(std::size_t distance, const std::uint8_t* dst,
                                                  const std::uint8_t* base) {
    return distance - 1 >= std::size_t(dst - base);
}

// Copies the literals after an opcode (`src` is past its own bytes), then the
// match; false for a run past the payload or the block, or a distance outside
// what is written.
template <LzvnRuns runs>
[[gnu::always_inline]] inline bool emitLzvn(LzvnCursor& c, std::size_t literals, std::size_t match) {
    constexpr bool hasLiterals = runs != LzvnRuns::match;
    constexpr bool hasMatch = runs != LzvnRuns::literals;
    if (std::ptrdiff_t(literals) <= c.srcWideEnd - c.src &&
        literals + match + kWideSlack <= std::size_t(c.dstEnd - c.dst)) [[likely]] {
        // One check for the whole opcode; the copies run without any.
        if constexpr (hasLiterals) {
            copyLiteralsWide(c.dst, c.src, literals);
            c.src += literals;
            c.dst += literals;
        }
        if constexpr (hasMatch) {
            if (outsideHistory(c.distance, c.dst, c.base)) return false;
            copyMatchWide(c.dst, c.distance, match);
            c.dst += match;
        }
        return true;
    }
    // Near the payload's or the block's end: copy exactly what is asked,
    // checking each run.
    if (literals > std::size_t(c.srcEnd - c.src) || literals > std::size_t(c.dstEnd - c.dst)) return false;
    if (literals > 0) {
        std::memcpy(c.dst, c.src, literals);
        c.src += literals;
        c.dst += literals;
    }
    if (match > 0) {
        if (outsideHistory(c.distance, c.dst, c.base) || match > std::size_t(c.dstEnd - c.dst)) return false;
        copyMatchExact(c.dst, c.distance, match);
        c.dst += match;
    }
    return true;
}

// Decodes one LZVN payload [src, srcEnd) into out[out.pos, blockEnd). Every
// opcode consumes at least one input byte, so this ends. Wide copies may read
// past the payload, never past `inputEnd`.
//
// Each opcode family jumps straight to the next opcode's family from its own
// end, so the processor learns which family tends to follow which, instead of
// guessing all of them at one shared jump. Left to itself the compiler merges
// those identical jumps back into one, hence no cross-jumping here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__clang__)
#define VEL_OWN_JUMPS
#else
#define VEL_OWN_JUMPS [[gnu::optimize("no-crossjumping")]]
#endif
VEL_OWN_JUMPS bool decodeLzvn(const std::uint8_t* src, const std::uint8_t* srcEnd, const std::uint8_t* inputEnd,
                              Output& out, std::size_t blockEnd) {
    static constexpr void* kFamilies[] = {&&smallDistance, &&mediumDistance,
                                          &&largeDistance, &&previousDistance,
                                          &&literals,      &&longLiterals,
                                          &&match,         &&longMatch,
                                          &&nop,           &&end,
                                          &&undefined};
    // An input too short for any wide copy ends them at `src`: every opcode
    // has moved past it before it copies.
    const std::uint8_t* wideEnd = inputEnd - srcEnd >= std::ptrdiff_t(kWideSlack) ? srcEnd
                                  : inputEnd - src >= std::ptrdiff_t(kWideSlack)  ? inputEnd - kWideSlack
                                                                                  : src;
    LzvnCursor c{src, srcEnd, wideEnd, out.begin, out.begin + out.pos, out.begin + blockEnd};
    bool sound = false;
    std::uint8_t op;
#define VEL_LZVN_NEXT                   \
    if (c.src >= c.srcEnd) goto finish; \
    op = *c.src;                        \
    goto* kFamilies[std::size_t(kLzvnOps[op])]

    VEL_LZVN_NEXT;
smallDistance:
    if (c.srcEnd - c.src < 2) goto finish;
    c.distance = (std::size_t(op & 7) << 8) | c.src[1];
    c.src += 2;
    if (!emitLzvn<LzvnRuns::literalsAndMatch>(c, op >> 6, ((op >> 3) & 7) + 3)) goto finish;
    VEL_LZVN_NEXT;
mediumDistance : {
    if (c.srcEnd - c.src < 3) goto finish;
    const std::size_t operand = std::size_t(c.src[1]) | std::size_t(c.src[2]) << 8;
    c.distance = operand >> 2;
    c.src += 3;
    if (!emitLzvn<LzvnRuns::literalsAndMatch>(c, (op >> 3) & 3, ((std::size_t(op & 7) << 2) | (operand & 3)) + 3))
        goto finish;
    VEL_LZVN_NEXT;
}
largeDistance:
    if (c.srcEnd - c.src < 3) goto finish;
    c.distance = std::size_t(c.src[1]) | std::size_t(c.src[2]) << 8;
    c.src += 3;
    if (!emitLzvn<LzvnRuns::literalsAndMatch>(c, op >> 6, ((op >> 3) & 7) + 3)) goto finish;
    VEL_LZVN_NEXT;
previousDistance:
    c.src += 1;
    if (!emitLzvn<LzvnRuns::literalsAndMatch>(c, op >> 6, ((op >> 3) & 7) + 3)) goto finish;
    VEL_LZVN_NEXT;
literals:
    c.src += 1;
    if (!emitLzvn<LzvnRuns::literals>(c, op & 0x0f, 0)) goto finish;
    VEL_LZVN_NEXT;
longLiterals:
    if (c.srcEnd - c.src < 2) goto finish;
    c.src += 2;
    if (!emitLzvn<LzvnRuns::literals>(c, std::size_t(c.src[-1]) + 16, 0)) goto finish;
    VEL_LZVN_NEXT;
match:
    c.src += 1;
    if (!emitLzvn<LzvnRuns::match>(c, 0, op & 0x0f)) goto finish;
    VEL_LZVN_NEXT;
longMatch:
    if (c.srcEnd - c.src < 2) goto finish;
    c.src += 2;
    if (!emitLzvn<LzvnRuns::match>(c, 0, std::size_t(c.src[-1]) + 16)) goto finish;
    VEL_LZVN_NEXT;
nop:
    c.src += 1;
    VEL_LZVN_NEXT;
end:
    sound = c.dst == c.dstEnd;
    goto finish;
undefined:
finish:
#undef VEL_LZVN_NEXT
#undef VEL_OWN_JUMPS
    out.pos = std::size_t(c.dst - c.base);
    return sound;
}
#pragma GCC diagnostic pop

// ---- FSE -----------------------------------------------------------------

// The fields of an FSE block header, from either header form.
struct FseHeader {
    std::uint32_t rawBytes = 0;
    std::uint32_t literals = 0;
    std::uint32_t matches = 0;
    std::uint32_t literalPayload = 0;
    std::uint32_t lmdPayload = 0;
    int literalBits = 0;
    int lmdBits = 0;
    std::array<std::uint32_t, 4> literalState{};
    std::uint32_t lState = 0;
    std::uint32_t mState = 0;
    std::uint32_t dState = 0;
    std::array<std::uint16_t, frequencyCount> freq{};  // L, M, D, literal
};

// Reads the packed frequency tables: a prefix code read low bits first.
bool readPackedFrequencies(const std::uint8_t* p, const std::uint8_t* end, FseHeader& h) {
    std::uint32_t accum = 0;
    int accumBits = 0;
    for (int i = 0; i < frequencyCount; ++i) {
        while (p < end && accumBits + 8 <= 32) {
            accum |= std::uint32_t(*p++) << accumBits;
            accumBits += 8;
        }
        int bits;
        std::uint32_t value;
        if ((accum & 3) == 0) {
            bits = 2, value = 0;
        } else if ((accum & 3) == 2) {
            bits = 2, value = 1;
        } else if ((accum & 7) == 1) {
            bits = 3, value = 2;
        } else if ((accum & 7) == 5) {
            bits = 3, value = 3;
        } else if ((accum & 7) == 3) {
            bits = 5, value = 4 + ((accum >> 3) & 3);
        } else if ((accum & 15) == 7) {
            bits = 8, value = 8 + ((accum >> 4) & 15);
        } else {
            bits = 14, value = 24 + ((accum >> 4) & 0x3ff);
        }
        if (bits > accumBits) return false;
        h.freq[std::size_t(i)] = std::uint16_t(value);
        accum >>= bits;
        accumBits -= bits;
    }
    return accumBits < 8 && p == end;
}

// `headerSize` gets the bytes the header takes.
bool readV2Header(const std::uint8_t* p, std::size_t avail, FseHeader& h, std::size_t& headerSize) {
    if (avail < v2FixedHeaderSize) return false;
    h.rawBytes = load32(p + 4);
    const std::uint64_t f0 = load64(p + 8);
    const std::uint64_t f1 = load64(p + 16);
    const std::uint64_t f2 = load64(p + 24);
    h.literals = std::uint32_t(f0 & 0xfffff);
    h.literalPayload = std::uint32_t((f0 >> 20) & 0xfffff);
    h.matches = std::uint32_t((f0 >> 40) & 0xfffff);
    h.literalBits = int((f0 >> 60) & 7) - 7;
    for (int i = 0; i < 4; ++i) h.literalState[std::size_t(i)] = std::uint32_t((f1 >> (10 * i)) & 0x3ff);
    h.lmdPayload = std::uint32_t((f1 >> 40) & 0xfffff);
    h.lmdBits = int((f1 >> 60) & 7) - 7;
    headerSize = std::size_t(f2 & 0xffffffff);
    h.lState = std::uint32_t((f2 >> 32) & 0x3ff);
    h.mState = std::uint32_t((f2 >> 42) & 0x3ff);
    h.dState = std::uint32_t((f2 >> 52) & 0x3ff);
    if (headerSize < v2FixedHeaderSize || headerSize > avail) return false;
    if (headerSize == v2FixedHeaderSize) return true;  // no tables: every frequency 0
    return readPackedFrequencies(p + v2FixedHeaderSize, p + headerSize, h);
}

bool readV1Header(const std::uint8_t* p, std::size_t avail, FseHeader& h) {
    if (avail < v1HeaderSize) return false;
    h.rawBytes = load32(p + 4);
    // p + 8 holds the payload total, which the two payload sizes repeat.
    h.literals = load32(p + 12);
    h.matches = load32(p + 16);
    h.literalPayload = load32(p + 20);
    h.lmdPayload = load32(p + 24);
    h.literalBits = std::int32_t(load32(p + 28));
    for (int i = 0; i < 4; ++i) h.literalState[std::size_t(i)] = std::uint32_t(p[32 + 2 * i] | p[33 + 2 * i] << 8);
    h.lmdBits = std::int32_t(load32(p + 40));
    h.lState = std::uint32_t(p[44] | p[45] << 8);
    h.mState = std::uint32_t(p[46] | p[47] << 8);
    h.dState = std::uint32_t(p[48] | p[49] << 8);
    for (int i = 0; i < frequencyCount; ++i) {
        h.freq[std::size_t(i)] = std::uint16_t(p[50 + 2 * i] | p[51 + 2 * i] << 8);
    }
    return true;
}

// A bit stream read backwards from the end of its payload: the encoder wrote
// it forwards, so the last bytes hold the first symbols. The accumulator's low
// `bits_` bits are the unread ones, aligned to the byte at `pos_`; what lies
// above them is read already and masked off on every read, so a refill is one
// 8-byte load.
class BitReader {
public:
    // The stream occupies [payload, end); `bits` (-7..0) says how many bits of
    // its last byte are padding. The first load and the refills may take bytes
    // from before `payload` (anything from `floor` on): they only fill the
    // accumulator's low end, which a sound stream never consumes; `finished`
    // checks that. Refills load 8 bytes and may reach one byte past `end`, so
    // a byte of input must follow it: a sound stream has at least its end
    // block there.
    bool init(int bits, const std::uint8_t* floor, const std::uint8_t* payload, const std::uint8_t* end,
              const std::uint8_t* inputEnd) {
        floor_ = floor;
        end_ = end;
        padding_ = bits;
        payloadBits_ = std::uint64_t(end - payload) * 8;
        if (bits < -7 || bits > 0) return false;
        if (end >= inputEnd) return false;
        const std::size_t take = bits != 0 ? 8 : 7;
        if (std::size_t(end - floor) < take) return false;
        pos_ = end - take;
        accum_ = 0;
        for (std::size_t i = 0; i < take; ++i) accum_ |= std::uint64_t(pos_[i]) << (8 * i);
        bits_ = bits + int(take) * 8;
        return bits_ >= 56 && bits_ < 64 && (accum_ >> bits_) == 0;
    }

    // Whether the symbols read so far came from the payload alone.
    bool finished() const {
        const std::uint64_t loaded = std::uint64_t(end_ - pos_) * 8;
        const std::uint64_t consumed = loaded - std::uint64_t(-padding_) - std::uint64_t(bits_);
        return consumed + std::uint64_t(-padding_) <= payloadBits_;
    }

    int held() const { return bits_; }

    // Refills to at least 56 bits, whole bytes only.
    [[gnu::always_inline]] bool flush() {
        const std::size_t bytes = std::size_t(63 - bits_) >> 3;
        if (std::size_t(pos_ - floor_) < bytes) return false;
        flushUnchecked();
        return true;
    }

    // How many flushes in a row cannot reach below the floor: each steps
    // back at most 7 bytes.
    std::size_t safeFlushes() const { return std::size_t(pos_ - floor_) / 7; }

    // `flush` where `safeFlushes` has vouched for it.
    [[gnu::always_inline]] void flushUnchecked() {
        const std::size_t bytes = std::size_t(63 - bits_) >> 3;
        pos_ -= bytes;
        bits_ += int(bytes) * 8;
        accum_ = loadLe64(pos_);
    }

    // n never exceeds the bits held: one flush covers the widest group read
    // between flushes (4 literals of at most 10 bits, or one L, M, D triple of
    // at most 54 bits).
    // `mask` holds the low n bits set.
    [[gnu::always_inline]] std::uint32_t pull(int n, std::uint32_t mask) {
        bits_ -= n;
        return std::uint32_t(accum_ >> bits_) & mask;
    }

private:
    const std::uint8_t* floor_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    const std::uint8_t* pos_ = nullptr;
    std::uint64_t payloadBits_ = 0;
    int padding_ = 0;
    std::uint64_t accum_ = 0;
    int bits_ = 0;
};

// The tables hold each field's mask beside its width: decoding a symbol is
// then a shift and an AND, not also building the mask from the width.
struct LiteralEntry {
    std::uint8_t bits;
    std::uint8_t symbol;
    std::uint16_t delta;
    std::uint32_t mask;
};

struct ValueEntry {
    std::uint8_t totalBits;  // state bits and then value bits
    std::uint8_t valueBits;
    std::uint16_t delta;
    std::int32_t base;
    std::uint32_t totalMask;
    std::uint32_t valueMask;
};

constexpr std::uint32_t lowBits(int n) {
    return (std::uint32_t(1) << n) - 1;
}

// Calls emit(symbol, stateBits, delta) for each state in order. States are
// handed out to the symbols in runs, in symbol order. Refuses frequencies
// summing past the state count; states past the sum are left to the caller.
template <typename Emit>
bool forEachState(int states, const std::uint16_t* freq, int symbols, Emit emit) {
    const int statesClz = std::countl_zero(std::uint32_t(states));
    int sum = 0;
    for (int s = 0; s < symbols; ++s) {
        const int f = freq[s];
        if (f == 0) continue;
        sum += f;
        if (sum > states) return false;
        const int k = std::countl_zero(std::uint32_t(f)) - statesClz;
        const int j0 = ((2 * states) >> k) - f;
        for (int j = 0; j < f; ++j) {
            if (j < j0) {
                emit(s, k, ((f + j) << k) - states);
            } else {
                emit(s, k - 1, (j - j0) << (k - 1));
            }
        }
    }
    return true;
}

bool buildLiteralTable(const std::uint16_t* freq, std::array<LiteralEntry, literalStates>& table) {
    std::size_t at = 0;
    if (!forEachState(literalStates, freq, literalSymbols, [&](int s, int k, int delta) {
            table[at++] = {std::uint8_t(k), std::uint8_t(s), std::uint16_t(delta), lowBits(k)};
        })) {
        return false;
    }
    // Unused states lead back to state 0, so every state stays in range.
    for (; at < table.size(); ++at) table[at] = {0, 0, 0, 0};
    return true;
}

// Fills table[offset, offset + states): the L, M and D tables share one
// array, and each state's successors are numbered from its own table's
// offset, so one pointer reaches all three.
bool buildValueTable(const std::uint16_t* freq, int symbols, const std::uint8_t* extraBits,
                     const std::int32_t* baseValue, int states, int offset, ValueEntry* table) {
    int at = offset;
    if (!forEachState(states, freq, symbols, [&](int s, int k, int delta) {
            const int bits = k + extraBits[s];
            table[at++] = {std::uint8_t(bits), extraBits[s],  std::uint16_t(offset + delta),
                           baseValue[s],       lowBits(bits), lowBits(extraBits[s])};
        })) {
        return false;
    }
    for (; at < offset + states; ++at) table[at] = {0, 0, std::uint16_t(offset), 0, 0, 0};
    return true;
}

struct FseTables {
    // The block's literals, and room for wide copies to read past the last.
    std::array<std::uint8_t, literalsPerBlock + kWideSlack> literals;
    std::array<LiteralEntry, literalStates> literal;
    // L states, then M states, then D states.
    std::array<ValueEntry, lStates + mStates + dStates> lmd;
};

inline constexpr int kMOffset = lStates;
inline constexpr int kDOffset = lStates + mStates;

[[gnu::always_inline]] inline std::uint8_t decodeLiteral(std::uint32_t& state, const LiteralEntry* table,
                                                         BitReader& in) {
    const LiteralEntry e = table[state];
    state = e.delta + in.pull(e.bits, e.mask);
    return e.symbol;
}

// Decodes literals four at a time, one per interleaved state, into
// lit[0, count) (count a multiple of 4). Answers how many it decoded: fewer
// when the stream runs out before them. Kept apart from the block's other
// work so that the states and the reader stay in registers.
[[gnu::noinline]] std::size_t decodeLiterals(BitReader& reader, std::array<std::uint32_t, 4> states,
                                             const LiteralEntry* table, std::uint8_t* lit, std::size_t count) {
    BitReader in = reader;
    std::uint32_t s0 = states[0], s1 = states[1], s2 = states[2], s3 = states[3];
    std::size_t i = 0;
    for (; i < count; i += 4) {
        if (!in.flush()) break;
        lit[i + 0] = decodeLiteral(s0, table, in);
        lit[i + 1] = decodeLiteral(s1, table, in);
        lit[i + 2] = decodeLiteral(s2, table, in);
        lit[i + 3] = decodeLiteral(s3, table, in);
    }
    reader = in;
    return i;
}

[[gnu::always_inline]] inline std::uint32_t decodeValue(std::uint32_t& state, const ValueEntry* table, BitReader& in) {
    const ValueEntry e = table[state];
    const std::uint32_t v = in.pull(e.totalBits, e.totalMask);
    state = e.delta + (v >> e.valueBits);
    return std::uint32_t(e.base) + (v & e.valueMask);
}

// The L, M, D states where a block's triples start.
struct TripleStates {
    std::uint32_t l, m, d;
};

// Where a block's triples read their literals from and write to.
struct TripleOutput {
    const std::uint8_t* lit;
    const std::uint8_t* litEnd;
    std::uint8_t* base;  // the output's start: no match reaches before it
    std::uint8_t* dst;
    std::uint8_t* dstEnd;
};

// Decodes up to `count` triples, each L literals then M bytes from D back
// (D 0: the last distance in the block), and answers how many it decoded: fewer when one
// is refused. Kept apart from the block's other work so that its state stays
// in registers.
// Whether a loop must check each refill against the start of the input.
enum class Refill { checked, unchecked };

// Decodes triples from `i` up to `count`, each L literals then M bytes from
// D back (D 0: the last distance in the block); answers where it stopped: before `count`
// when a triple is refused.
template <Refill refill>
[[gnu::always_inline]] inline std::uint32_t runTriples(BitReader& in, TripleStates& states, const ValueEntry* table,
                                                       TripleOutput& o, std::size_t& distance, std::uint32_t i,
                                                       std::uint32_t count) {
    std::uint32_t ls = states.l, ms = states.m, ds = states.d;
    const std::uint8_t* lit = o.lit;
    const std::uint8_t* const litEnd = o.litEnd;
    std::uint8_t* const base = o.base;
    std::uint8_t* dst = o.dst;
    std::uint8_t* const dstEnd = o.dstEnd;
    for (; i < count; ++i) {
        if constexpr (refill == Refill::checked) {
            if (!in.flush()) break;
        } else {
            in.flushUnchecked();
        }
        const int heldBefore = in.held();
        const std::size_t l = decodeValue(ls, table, in);
        const std::size_t m = decodeValue(ms, table, in);
        const std::size_t d = decodeValue(ds, table, in);
        if (d != 0) distance = d;
        // Tables whose states read no bits repeat the same triple forever; if
        // that triple yields nothing the block would never move on.
        if (l + m == 0 && in.held() == heldBefore) break;
        if (l > std::size_t(litEnd - lit)) break;
        const std::size_t room = std::size_t(dstEnd - dst);
        if (l + m + kWideSlack <= room) [[likely]] {
            // One check for the whole triple; the copies run without any.
            copyLiteralsWide(dst, lit, l);
            lit += l;
            dst += l;
            if (m > 0) {
                if (outsideHistory(distance, dst, base)) break;
                copyMatchWide(dst, distance, m);
                dst += m;
            } else if (outsideHistory(distance, dst, base)) {
                // The distance is the stream's word for every triple, one
                // without a match too: none yet in the block, or one reaching
                // before the output, makes the stream invalid all the same.
                break;
            }
            continue;
        }
        // Near the block's end: copy exactly what is asked, checking each run.
        if (l > room) break;
        // memcpy wants real pointers even for 0 bytes; a block may have no literals.
        if (l > 0) std::memcpy(dst, lit, l);
        lit += l;
        dst += l;
        if (outsideHistory(distance, dst, base)) break;
        if (m > 0) {
            if (m > std::size_t(dstEnd - dst)) break;
            copyMatchExact(dst, distance, m);
            dst += m;
        }
    }
    states = {ls, ms, ds};
    o.lit = lit;
    o.dst = dst;
    return i;
}

// Decodes up to `count` triples and answers how many it decoded: fewer when
// one is refused. Kept apart from the block's other work so that its state
// stays in registers; most triples run without checking refills at all.
[[gnu::noinline]] std::uint32_t decodeTriples(BitReader& reader, TripleStates states, const FseTables& t,
                                              TripleOutput& o, std::uint32_t count) {
    BitReader in = reader;
    states.m += kMOffset;
    states.d += kDOffset;
    std::size_t distance = 0;
    const std::uint32_t unchecked = std::uint32_t(std::min<std::size_t>(count, in.safeFlushes()));
    std::uint32_t i = runTriples<Refill::unchecked>(in, states, t.lmd.data(), o, distance, 0, unchecked);
    if (i == unchecked) i = runTriples<Refill::checked>(in, states, t.lmd.data(), o, distance, i, count);
    reader = in;
    return i;
}

// Decodes the payload after an FSE header: the literal stream, then the
// L, M, D stream, into out[out.pos, out.pos + rawBytes).
// `floor` is the start of the whole input: bit readers may load from there on,
// up to `inputEnd`.
bool decodeFse(const FseHeader& h, const std::uint8_t* floor, const std::uint8_t* payload,
               const std::uint8_t* payloadEnd, const std::uint8_t* inputEnd, Output& out, FseTables& t,
               DecodeSteps& steps) {
    if (h.literals > literalsPerBlock) return false;
    // Nothing a block declares may cost more work than its bytes can pay
    // for. The literal count is rounded up to 4, so up to 3 go unused.
    if (h.literals > std::uint64_t(h.rawBytes) + 3) return false;
    // A triple that yields no byte must at least read a bit of its payload.
    if (h.matches > std::uint64_t(h.rawBytes) + 8 * std::uint64_t(h.lmdPayload)) return false;
    if (h.literalState[0] >= literalStates || h.literalState[1] >= literalStates ||
        h.literalState[2] >= literalStates || h.literalState[3] >= literalStates || h.lState >= lStates ||
        h.mState >= mStates || h.dState >= dStates) {
        return false;
    }
    const std::size_t avail = std::size_t(payloadEnd - payload);
    if (h.literalPayload > avail || h.lmdPayload > avail - h.literalPayload) return false;

    const std::uint16_t* freq = h.freq.data();
    if (!buildLiteralTable(freq + lSymbols + mSymbols + dSymbols, t.literal) ||
        !buildValueTable(freq, lSymbols, lExtraBits, lBaseValue, lStates, 0, t.lmd.data()) ||
        !buildValueTable(freq + lSymbols, mSymbols, mExtraBits, mBaseValue, mStates, kMOffset, t.lmd.data()) ||
        !buildValueTable(freq + lSymbols + mSymbols, dSymbols, dExtraBits, dBaseValue, dStates, kDOffset,
                         t.lmd.data())) {
        return false;
    }

    // Literals, four interleaved states; the count is rounded up to 4.
    const std::size_t literalSlots = (std::size_t(h.literals) + 3) & ~std::size_t(3);
    // What wide copies read past the last literal is defined, if never kept.
    std::memset(t.literals.data() + literalSlots, 0, kWideSlack);
    {
        BitReader in;
        if (!in.init(h.literalBits, floor, payload, payload + h.literalPayload, inputEnd)) return false;
        const std::size_t decoded =
            decodeLiterals(in, h.literalState, t.literal.data(), t.literals.data(), literalSlots);
        steps.literalGroups += decoded / 4;
        if (decoded != literalSlots || !in.finished()) return false;
    }

    const std::uint8_t* lmd = payload + h.literalPayload;
    BitReader in;
    if (!in.init(h.lmdBits, floor, lmd, lmd + h.lmdPayload, inputEnd)) return false;
    std::uint8_t* const dst = out.begin + out.pos;
    TripleOutput o{t.literals.data(), t.literals.data() + h.literals, out.begin, dst, dst + h.rawBytes};
    const std::uint32_t decoded = decodeTriples(in, {h.lState, h.mState, h.dState}, t, o, h.matches);
    steps.triples += decoded;
    out.pos = std::size_t(o.dst - out.begin);
    return decoded == h.matches && in.finished() && o.dst == o.dstEnd;
}

}  // namespace

DecodeResult decode(std::span<const std::uint8_t> stream, std::span<std::uint8_t> outBuffer) {
    DecodeSteps steps;
    return decode(stream, outBuffer, steps);
}

DecodeResult decode(std::span<const std::uint8_t> stream, std::span<std::uint8_t> outBuffer, DecodeSteps& steps) {
    const DecodeResult invalid{DecodeStatus::invalid, 0};
    Output out{outBuffer.data(), outBuffer.size()};
    const std::uint8_t* p = stream.data();
    const std::uint8_t* end = p + stream.size();
    std::unique_ptr<FseTables> tables;
    for (;;) {
        const std::size_t avail = std::size_t(end - p);
        if (avail < 4) return invalid;
        const std::uint32_t magic = load32(p);
        const std::size_t room = out.capacity - out.pos;
        switch (magic) {
            case endMagic:
                return {DecodeStatus::ok, out.pos};
            case rawMagic: {
                if (avail < rawHeaderSize) return invalid;
                const std::uint32_t n = load32(p + 4);
                if (n > avail - rawHeaderSize) return invalid;
                if (n > room) return {DecodeStatus::outputFull, 0};
                if (n > 0) std::memcpy(out.begin + out.pos, p + rawHeaderSize, n);
                out.pos += n;
                p += rawHeaderSize + n;
                break;
            }
            case lzvnMagic: {
                if (avail < lzvnHeaderSize) return invalid;
                const std::uint32_t n = load32(p + 4);
                const std::uint32_t payload = load32(p + 8);
                if (payload > avail - lzvnHeaderSize) return invalid;
                if (n > room) return {DecodeStatus::outputFull, 0};
                const std::uint8_t* body = p + lzvnHeaderSize;
                if (!decodeLzvn(body, body + payload, end, out, out.pos + n)) return invalid;
                p = body + payload;
                break;
            }
            case v1Magic:
            case v2Magic: {
                FseHeader h;
                std::size_t headerSize = v1HeaderSize;
                if (magic == v1Magic ? !readV1Header(p, avail, h) : !readV2Header(p, avail, h, headerSize)) {
                    return invalid;
                }
                const std::uint8_t* payload = p + headerSize;
                const std::size_t payloadAvail = avail - headerSize;
                if (h.literalPayload > payloadAvail || h.lmdPayload > payloadAvail - h.literalPayload) {
                    return invalid;
                }
                if (h.rawBytes > room) return {DecodeStatus::outputFull, 0};
                if (!tables) tables = std::make_unique_for_overwrite<FseTables>();
                const std::uint8_t* payloadEnd = payload + h.literalPayload + h.lmdPayload;
                if (!decodeFse(h, stream.data(), payload, payloadEnd, end, out, *tables, steps)) return invalid;
                p = payloadEnd;
                break;
            }
            default:
                return invalid;
        }
    }
}

std::optional<std::size_t> decodedSize(std::span<const std::uint8_t> stream) {
    const std::uint8_t* p = stream.data();
    const std::uint8_t* end = p + stream.size();
    std::size_t total = 0;
    for (;;) {
        const std::size_t avail = std::size_t(end - p);
        if (avail < 4) return std::nullopt;
        const std::uint32_t magic = load32(p);
        std::uint32_t raw = 0;
        std::uint64_t block = 0;
        switch (magic) {
            case endMagic:
                return total;
            case rawMagic:
                if (avail < rawHeaderSize) return std::nullopt;
                raw = load32(p + 4);
                block = rawHeaderSize + std::uint64_t(raw);
                break;
            case lzvnMagic:
                if (avail < lzvnHeaderSize) return std::nullopt;
                raw = load32(p + 4);
                block = lzvnHeaderSize + std::uint64_t(load32(p + 8));
                break;
            case v1Magic:
            case v2Magic: {
                FseHeader h;
                std::size_t headerSize = v1HeaderSize;
                if (magic == v1Magic ? !readV1Header(p, avail, h) : !readV2Header(p, avail, h, headerSize)) {
                    return std::nullopt;
                }
                raw = h.rawBytes;
                block = std::uint64_t(headerSize) + h.literalPayload + h.lmdPayload;
                break;
            }
            default:
                return std::nullopt;
        }
        if (block > avail || raw > std::numeric_limits<std::size_t>::max() - total) return std::nullopt;
        total += raw;
        p += block;
    }
}

std::size_t decodeBuffer(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src) {
    const DecodeResult r = decode(src, dst);
    switch (r.status) {
        case DecodeStatus::ok:
            return r.size;
        case DecodeStatus::outputFull:
            return dst.size();
        case DecodeStatus::invalid:
            break;
    }
    return 0;
}

}  // namespace vel::lzfse

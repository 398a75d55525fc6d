#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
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

// Copies a match of `length` bytes from `distance` back. The caller has
// checked both against what is written and what is left.
inline void copyMatch(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = dst - distance;
    if (distance >= length) {
        std::memcpy(dst, from, length);
        return;
    }
    // Overlapping: each byte may be one this copy wrote.
    for (std::size_t i = 0; i < length; ++i) dst[i] = from[i];
}

// ---- LZVN ----------------------------------------------------------------

// Decodes one LZVN payload into out[out.pos, blockEnd). Every opcode
// consumes at least one input byte, so this ends.
bool decodeLzvn(const std::uint8_t* src, const std::uint8_t* srcEnd, Output& out, std::size_t blockEnd) {
    std::size_t distance = 0;
    while (src < srcEnd) {
        const std::uint8_t op = *src;
        const std::size_t avail = std::size_t(srcEnd - src);
        std::size_t literals = 0;
        std::size_t match = 0;
        std::size_t opSize = 1;
        bool newDistance = false;
        std::size_t d = 0;

        if (op == 0x06) return out.pos == blockEnd;  // end of stream
        if (op == 0x0e || op == 0x16) {              // nop
            ++src;
            continue;
        }
        const std::uint8_t high = op & 0xf0;
        if (high == 0x70 || high == 0xd0 || (op < 0x40 && (op & 7) == 6)) return false;  // undefined
        if (high == 0xe0) {                                                              // literals only
            if (op == 0xe0) {
                if (avail < 2) return false;
                literals = std::size_t(src[1]) + 16;
                opSize = 2;
            } else {
                literals = op & 0x0f;
            }
        } else if (high == 0xf0) {  // match at the previous distance
            if (op == 0xf0) {
                if (avail < 2) return false;
                match = std::size_t(src[1]) + 16;
                opSize = 2;
            } else {
                match = op & 0x0f;
            }
        } else if ((op & 0xe0) == 0xa0) {  // medium distance
            if (avail < 3) return false;
            literals = (op >> 3) & 3;
            match = ((std::size_t(op & 7) << 2) | (src[1] & 3)) + 3;
            d = (std::size_t(src[1]) >> 2) | (std::size_t(src[2]) << 6);
            newDistance = true;
            opSize = 3;
        } else {
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            switch (op & 7) {
                case 6:  // previous distance
                    break;
                case 7:  // large distance
                    if (avail < 3) return false;
                    d = std::size_t(src[1]) | std::size_t(src[2]) << 8;
                    newDistance = true;
                    opSize = 3;
                    break;
                default:  // small distance
                    if (avail < 2) return false;
                    d = (std::size_t(op & 7) << 8) | src[1];
                    newDistance = true;
                    opSize = 2;
                    break;
            }
        }
        src += opSize;
        if (newDistance) distance = d;

        if (literals > 0) {
            if (literals > std::size_t(srcEnd - src) || literals > blockEnd - out.pos) return false;
            std::memcpy(out.begin + out.pos, src, literals);
            src += literals;
            out.pos += literals;
        }
        if (match > 0) {
            if (distance == 0 || distance > out.pos || match > blockEnd - out.pos) return false;
            copyMatch(out.begin + out.pos, distance, match);
            out.pos += match;
        }
    }
    return false;  // no end-of-stream opcode
}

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
// it forwards, so the last bytes hold the first symbols.
class BitReader {
public:
    // The stream occupies [payload, end); `bits` (-7..0) says how many bits of
    // its last byte are padding. The first load and the refills may take bytes
    // from before `payload` (anything from `floor` on): they only fill the
    // accumulator's low end, which a sound stream never consumes; `finished`
    // checks that.
    bool init(int bits, const std::uint8_t* floor, const std::uint8_t* payload, const std::uint8_t* end) {
        floor_ = floor;
        end_ = end;
        padding_ = bits;
        payloadBits_ = std::uint64_t(end - payload) * 8;
        if (bits < -7 || bits > 0) return false;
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
    bool flush() {
        const int add = (63 - bits_) & ~7;
        const std::size_t bytes = std::size_t(add >> 3);
        if (std::size_t(pos_ - floor_) < bytes) return false;
        pos_ -= bytes;
        std::uint64_t incoming = 0;
        for (std::size_t i = 0; i < bytes; ++i) incoming |= std::uint64_t(pos_[i]) << (8 * i);
        accum_ = add == 0 ? accum_ : (accum_ << add) | incoming;
        bits_ += add;
        return true;
    }

    // n never exceeds the bits held: one flush covers the widest group read
    // between flushes (4 literals of at most 10 bits, or one L, M, D triple of
    // at most 54 bits).
    std::uint32_t pull(int n) {
        bits_ -= n;
        const std::uint64_t result = accum_ >> bits_;
        accum_ &= bits_ == 0 ? 0 : (~std::uint64_t(0) >> (64 - bits_));
        return std::uint32_t(result);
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

struct LiteralEntry {
    std::uint8_t bits;
    std::uint8_t symbol;
    std::uint16_t delta;
};

struct ValueEntry {
    std::uint8_t totalBits;  // state bits and then value bits
    std::uint8_t valueBits;
    std::uint16_t delta;
    std::int32_t base;
};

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
            table[at++] = {std::uint8_t(k), std::uint8_t(s), std::uint16_t(delta)};
        })) {
        return false;
    }
    // Unused states lead back to state 0, so every state stays in range.
    for (; at < table.size(); ++at) table[at] = {0, 0, 0};
    return true;
}

template <std::size_t States>
bool buildValueTable(const std::uint16_t* freq, int symbols, const std::uint8_t* extraBits,
                     const std::int32_t* baseValue, std::array<ValueEntry, States>& table) {
    std::size_t at = 0;
    if (!forEachState(int(States), freq, symbols, [&](int s, int k, int delta) {
            table[at++] = {std::uint8_t(k + extraBits[s]), extraBits[s], std::uint16_t(delta), baseValue[s]};
        })) {
        return false;
    }
    for (; at < table.size(); ++at) table[at] = {0, 0, 0, 0};
    return true;
}

inline std::uint8_t decodeLiteral(std::uint32_t& state, const std::array<LiteralEntry, literalStates>& table,
                                  BitReader& in) {
    const LiteralEntry e = table[state];
    state = e.delta + in.pull(e.bits);
    return e.symbol;
}

template <std::size_t States>
inline std::uint32_t decodeValue(std::uint32_t& state, const std::array<ValueEntry, States>& table, BitReader& in) {
    const ValueEntry e = table[state];
    const std::uint32_t v = in.pull(e.totalBits);
    state = e.delta + (v >> e.valueBits);
    return std::uint32_t(e.base) + (v & ((std::uint32_t(1) << e.valueBits) - 1));
}

struct FseTables {
    std::vector<std::uint8_t> literals;
    std::array<LiteralEntry, literalStates> literal;
    std::array<ValueEntry, lStates> l;
    std::array<ValueEntry, mStates> m;
    std::array<ValueEntry, dStates> d;
};

// Decodes the payload after an FSE header: the literal stream, then the
// L, M, D stream, into out[out.pos, out.pos + rawBytes).
// `floor` is the start of the whole input: bit readers may load from there on.
bool decodeFse(const FseHeader& h, const std::uint8_t* floor, const std::uint8_t* payload,
               const std::uint8_t* payloadEnd, Output& out, FseTables& t, DecodeSteps& steps) {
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
        !buildValueTable(freq, lSymbols, lExtraBits, lBaseValue, t.l) ||
        !buildValueTable(freq + lSymbols, mSymbols, mExtraBits, mBaseValue, t.m) ||
        !buildValueTable(freq + lSymbols + mSymbols, dSymbols, dExtraBits, dBaseValue, t.d)) {
        return false;
    }

    // Literals, four interleaved states; the count is rounded up to 4.
    t.literals.resize((std::size_t(h.literals) + 3) & ~std::size_t(3));
    {
        BitReader in;
        if (!in.init(h.literalBits, floor, payload, payload + h.literalPayload)) return false;
        std::uint32_t s0 = h.literalState[0], s1 = h.literalState[1], s2 = h.literalState[2], s3 = h.literalState[3];
        std::uint8_t* lit = t.literals.data();
        std::size_t i = 0;
        for (; i < t.literals.size(); i += 4) {
            if (!in.flush()) break;
            lit[i + 0] = decodeLiteral(s0, t.literal, in);
            lit[i + 1] = decodeLiteral(s1, t.literal, in);
            lit[i + 2] = decodeLiteral(s2, t.literal, in);
            lit[i + 3] = decodeLiteral(s3, t.literal, in);
        }
        steps.literalGroups += i / 4;
        if (i != t.literals.size() || !in.finished()) return false;
    }

    // Each triple: L literals, then M bytes from D back (D 0: the last one).
    const std::uint8_t* lmd = payload + h.literalPayload;
    BitReader in;
    if (!in.init(h.lmdBits, floor, lmd, lmd + h.lmdPayload)) return false;
    std::uint32_t ls = h.lState, ms = h.mState, ds = h.dState;
    const std::uint8_t* lit = t.literals.data();
    const std::uint8_t* litEnd = lit + h.literals;
    const std::size_t blockEnd = out.pos + h.rawBytes;
    std::size_t distance = 0;
    bool sound = true;
    std::uint32_t i = 0;
    for (; i < h.matches; ++i) {
        if (!in.flush()) {
            sound = false;
            break;
        }
        const int heldBefore = in.held();
        const std::size_t l = decodeValue(ls, t.l, in);
        const std::size_t m = decodeValue(ms, t.m, in);
        const std::size_t d = decodeValue(ds, t.d, in);
        if (d != 0) distance = d;
        // Tables whose states read no bits repeat the same triple forever; if
        // that triple yields nothing the block would never move on.
        if (l + m == 0 && in.held() == heldBefore) {
            sound = false;
            break;
        }
        if (l > std::size_t(litEnd - lit) || l > blockEnd - out.pos) {
            sound = false;
            break;
        }
        // memcpy wants real pointers even for 0 bytes; a block may have no literals.
        if (l > 0) std::memcpy(out.begin + out.pos, lit, l);
        lit += l;
        out.pos += l;
        if (m > 0) {
            if (distance == 0 || distance > out.pos || m > blockEnd - out.pos) {
                sound = false;
                break;
            }
            copyMatch(out.begin + out.pos, distance, m);
            out.pos += m;
        }
    }
    steps.triples += i;
    return sound && in.finished() && out.pos == blockEnd;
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
                if (!decodeLzvn(body, body + payload, out, out.pos + n)) return invalid;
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
                if (!tables) tables = std::make_unique<FseTables>();
                const std::uint8_t* payloadEnd = payload + h.literalPayload + h.lmdPayload;
                if (!decodeFse(h, stream.data(), payload, payloadEnd, out, *tables, steps)) return invalid;
                p = payloadEnd;
                break;
            }
            default:
                return invalid;
        }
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

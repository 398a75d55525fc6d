#include "connections/lzfse/V2BlockEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "connections/lzfse/LzfseFormat.h"

namespace vel::lzfse {

namespace {

using namespace format;

// Triples per block, as the reference encoder cuts them: tables fitted to a
// stretch of this length follow the data closely for little header.
constexpr std::size_t triplesPerBlock = 10000;

// Bits appended low end first, the way the decoder's reader, which walks the
// payload from its end, takes them back in reverse. `out` must hold 8 bytes
// past the last whole byte written.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : begin_(out), at_(out) {}

    void put(std::uint32_t bits, int count) {
        accum_ |= std::uint64_t(bits) << held_;
        held_ += count;
    }

    // Stores the whole bytes held; at most 56 bits may be put between flushes.
    void flush() {
        std::memcpy(at_, &accum_, sizeof accum_);
        const int bytes = held_ >> 3;
        at_ += bytes;
        accum_ = bytes == 8 ? 0 : accum_ >> (8 * bytes);
        held_ &= 7;
    }

    // Stores the last partial byte. Answers the payload's size; `padding`
    // gets the unused high bits of its last byte.
    std::size_t finish(int& padding) {
        flush();
        padding = held_ == 0 ? 0 : 8 - held_;
        if (held_ > 0) *at_++ = std::uint8_t(accum_);
        held_ = 0;
        accum_ = 0;
        return std::size_t(at_ - begin_);
    }

private:
    std::uint8_t* begin_;
    std::uint8_t* at_;
    std::uint64_t accum_ = 0;
    int held_ = 0;
};

inline std::uint8_t lSymbol(std::uint32_t v) {
    if (v < 16) return std::uint8_t(v);
    return std::uint8_t(16 + (v >= 20) + (v >= 28) + (v >= 60));
}

inline std::uint8_t mSymbol(std::uint32_t v) {
    if (v < 16) return std::uint8_t(v);
    return std::uint8_t(16 + (v >= 24) + (v >= 56) + (v >= 312));
}

// Past the first four, the distance symbols come in groups of four sharing
// their extra bits g, the group starting at 2^(g+2) - 4.
inline std::uint8_t dSymbol(std::uint32_t v) {
    const std::uint32_t shifted = v + 4;
    const int g = std::bit_width(shifted) - 3;
    return std::uint8_t(4 * g + int(shifted >> g) - 4);
}

// The packed header's prefix code for one frequency, low bits first:
// `value` coded in `bits` bits.
struct FrequencyCode {
    std::uint32_t value;
    int bits;
};

FrequencyCode frequencyCode(std::uint32_t f) {
    if (f == 0) return {0, 2};
    if (f == 1) return {2, 2};
    if (f == 2) return {1, 3};
    if (f == 3) return {5, 3};
    if (f < 8) return {3 | (f - 4) << 3, 5};
    if (f < 24) return {7 | (f - 8) << 4, 8};
    return {15 | (f - 24) << 4, 14};
}

void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// Normalises counts into `freq` and builds the table over them; a table no
// symbol uses stays all zero.
template <std::size_t Symbols>
void fitTable(const std::array<std::uint32_t, Symbols>& counts, int states, std::uint16_t* freq, FseEncoder& table) {
    bool any = false;
    for (const std::uint32_t c : counts) any = any || c > 0;
    if (any) {
        normaliseFrequencies(counts.data(), int(Symbols), states, freq);
    } else {
        std::fill(freq, freq + Symbols, std::uint16_t(0));
    }
    table.build(freq, int(Symbols), states);
}

}  // namespace

bool V2BlockEncoder::fits(std::size_t literals, std::size_t length) const {
    return literals_.size() + literals <= literalsPerBlock &&
           triples_.size() + literals / maxLiteralRun + length / maxMatchLength + 1 <= triplesPerBlock;
}

void V2BlockEncoder::addTriple(std::uint32_t l, std::uint32_t m, std::uint32_t d) {
    triples_.push_back({l, m, d});
}

void V2BlockEncoder::addLiteralsOnly(std::uint32_t count) {
    // Decoders check every triple's distance against the output so far, a
    // triple without a match too, and a block starts with none to reuse: the
    // first triple of literals alone names one. One byte back always lies
    // within the output, as the triple's own literals come first.
    std::uint32_t d = 0;
    if (previousDistance_ == 0) {
        d = 1;
        previousDistance_ = 1;
    }
    addTriple(count, 0, d);
}

void V2BlockEncoder::add(const std::uint8_t* p, std::size_t count, std::size_t length, std::size_t distance) {
    rawBytes_ += count + length;
    literals_.insert(literals_.end(), p, p + count);
    while (count > maxLiteralRun) {
        addLiteralsOnly(maxLiteralRun);
        count -= maxLiteralRun;
    }
    if (length == 0) {
        // A triple of nothing at all would still need a distance, and before
        // the first byte there is none to give.
        if (count > 0) addLiteralsOnly(std::uint32_t(count));
        return;
    }
    std::uint32_t d = 0;
    if (distance != previousDistance_) {
        d = std::uint32_t(distance);
        previousDistance_ = distance;
    }
    std::size_t first = std::min<std::size_t>(length, maxMatchLength);
    addTriple(std::uint32_t(count), std::uint32_t(first), d);
    for (length -= first; length > 0; length -= first) {
        first = std::min<std::size_t>(length, maxMatchLength);
        addTriple(0, std::uint32_t(first), 0);
    }
}

void V2BlockEncoder::clear() {
    literals_.clear();
    triples_.clear();
    rawBytes_ = 0;
    previousDistance_ = 0;
}

void V2BlockEncoder::fitTables(std::uint16_t* freq) {
    std::array<std::uint32_t, literalSymbols> literalCounts{};
    std::array<std::uint32_t, lSymbols> lCounts{};
    std::array<std::uint32_t, mSymbols> mCounts{};
    std::array<std::uint32_t, dSymbols> dCounts{};
    for (const std::uint8_t c : literals_) ++literalCounts[c];
    for (const Triple& t : triples_) {
        ++lCounts[lSymbol(t.l)];
        ++mCounts[mSymbol(t.m)];
        ++dCounts[dSymbol(t.d)];
    }
    fitTable(lCounts, lStates, freq, lTable_);
    fitTable(mCounts, mStates, freq + lSymbols, mTable_);
    fitTable(dCounts, dStates, freq + lSymbols + mSymbols, dTable_);
    fitTable(literalCounts, literalStates, freq + lSymbols + mSymbols + dSymbols, literalTable_);
}

std::size_t V2BlockEncoder::writeLiterals(std::vector<std::uint8_t>& out, std::size_t start,
                                          std::array<std::uint32_t, 4>& state, int& padding) const {
    // The last literal is coded first so the decoder, reading backwards,
    // meets the first one first.
    const std::size_t literalCount = literals_.size();
    out.resize(start + literalCount * 10 / 8 + 16);
    BitWriter w(out.data() + start);
    for (std::size_t i = literalCount; i > 0; i -= 4) {
        for (std::size_t j = i; j > i - 4; --j) {
            const FseEncoder::Step s = literalTable_.encode(state[(j - 1) & 3], literals_[j - 1]);
            w.put(s.bits, s.bitCount);
        }
        w.flush();
    }
    return w.finish(padding);
}

std::size_t V2BlockEncoder::writeTriples(std::vector<std::uint8_t>& out, std::size_t start,
                                         std::array<std::uint32_t, 3>& state, int& padding) const {
    // The decoder reads L, M, D, each as its state bits followed by the
    // value's extra bits, so they go in as D, M, L.
    out.resize(start + triples_.size() * 7 + 16);
    auto& [lState, mState, dState] = state;
    BitWriter w(out.data() + start);
    auto put = [&w](const FseEncoder& table, std::uint32_t& coderState, std::uint32_t value, int symbol,
                    const std::uint8_t* extraBits, const std::int32_t* baseValue) {
        const FseEncoder::Step s = table.encode(coderState, symbol);
        const int extra = extraBits[symbol];
        w.put((s.bits << extra) | (value - std::uint32_t(baseValue[symbol])), s.bitCount + extra);
    };
    for (std::size_t i = triples_.size(); i > 0; --i) {
        const Triple& t = triples_[i - 1];
        put(dTable_, dState, t.d, dSymbol(t.d), dExtraBits, dBaseValue);
        put(mTable_, mState, t.m, mSymbol(t.m), mExtraBits, mBaseValue);
        put(lTable_, lState, t.l, lSymbol(t.l), lExtraBits, lBaseValue);
        w.flush();
    }
    return w.finish(padding);
}

void V2BlockEncoder::write(std::vector<std::uint8_t>& out) {
    // The decoder reads literals four at a time; the extra ones repeat the
    // last so that they cost next to nothing.
    const std::size_t literalCount = (literals_.size() + 3) & ~std::size_t(3);
    if (!literals_.empty()) literals_.resize(literalCount, literals_.back());

    std::array<std::uint16_t, frequencyCount> freq{};
    fitTables(freq.data());

    // Header, with room for the widest frequency codes.
    const std::size_t blockStart = out.size();
    out.resize(blockStart + v2FixedHeaderSize + (frequencyCount * 14 + 7) / 8 + 8);
    std::size_t headerSize = v2FixedHeaderSize;
    {
        BitWriter w(out.data() + blockStart + v2FixedHeaderSize);
        for (const std::uint16_t f : freq) {
            const FrequencyCode code = frequencyCode(f);
            w.put(code.value, code.bits);
            w.flush();
        }
        int unused;
        headerSize += w.finish(unused);
    }

    const std::size_t literalStart = blockStart + headerSize;
    std::array<std::uint32_t, 4> literalState{};
    int literalPadding = 0;
    const std::size_t literalPayload = writeLiterals(out, literalStart, literalState, literalPadding);

    const std::size_t lmdStart = literalStart + literalPayload;
    std::array<std::uint32_t, 3> lmdState{};
    int lmdPadding = 0;
    const std::size_t lmdPayload = writeTriples(out, lmdStart, lmdState, lmdPadding);
    const auto [lState, mState, dState] = lmdState;
    out.resize(lmdStart + lmdPayload);

    std::uint8_t* h = out.data() + blockStart;
    put64(h, std::uint64_t(v2Magic) | std::uint64_t(rawBytes_) << 32);
    put64(h + 8, std::uint64_t(literalCount) | std::uint64_t(literalPayload) << 20 |
                     std::uint64_t(triples_.size()) << 40 | std::uint64_t(7 - literalPadding) << 60);
    put64(h + 16, std::uint64_t(literalState[0]) | std::uint64_t(literalState[1]) << 10 |
                      std::uint64_t(literalState[2]) << 20 | std::uint64_t(literalState[3]) << 30 |
                      std::uint64_t(lmdPayload) << 40 | std::uint64_t(7 - lmdPadding) << 60);
    put64(h + 24, std::uint64_t(headerSize) | std::uint64_t(lState) << 32 | std::uint64_t(mState) << 42 |
                      std::uint64_t(dState) << 52);
    clear();
}

}  // namespace vel::lzfse

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "connections/lzfse/Lzfse.h"
#include "connections/lzfse/LzfseDecodeSteps.h"
#include "connections/lzfse/LzfseFormat.h"
#include "support/ChildProcess.h"
#include "support/StrokeDocument.h"
#include "support/TempDir.h"

namespace vel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using lzfse::DecodeStatus;
namespace format = lzfse::format;

constexpr std::size_t kUnpackBound = 1'000'001;

Bytes load(const std::string& name) {
    const std::string s = readFile(sourceDir() / "tests" / "data" / "lzfse" / name);
    return Bytes(s.begin(), s.end());
}

struct Decoded {
    DecodeStatus status;
    std::size_t size;  // as answered, whatever the status
    Bytes bytes;       // the decoded bytes when `ok`
    lzfse::DecodeSteps steps;
};

// Decodes into `capacity` bytes with guard bytes on both sides, so a read
// before the output or a write past it shows as a wrong answer or a touched
// guard, in every build and not only under a sanitizer.
Decoded decode(const Bytes& stream, std::size_t capacity = kUnpackBound) {
    constexpr std::size_t kGuard = 64;
    constexpr std::uint8_t kGuardByte = 0xa5;
    Bytes buffer(kGuard + capacity + kGuard, kGuardByte);
    const std::span<std::uint8_t> out(buffer.data() + kGuard, capacity);
    Decoded d{};
    const lzfse::DecodeResult r = lzfse::decode(stream, out, d.steps);
    d.status = r.status;
    d.size = r.size;
    if (r.status == DecodeStatus::ok && r.size <= capacity) d.bytes.assign(out.begin(), out.begin() + r.size);
    const auto guardIntact = [&](auto from) {
        return std::all_of(from, from + kGuard, [](std::uint8_t b) { return b == kGuardByte; });
    };
    EXPECT_TRUE(guardIntact(buffer.begin())) << "wrote before the output";
    EXPECT_TRUE(guardIntact(buffer.end() - kGuard)) << "wrote past the output";
    return d;
}

void put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

void put64(Bytes& b, std::uint64_t v) {
    put32(b, std::uint32_t(v));
    put32(b, std::uint32_t(v >> 32));
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes endBlock() {
    Bytes b;
    put32(b, format::endMagic);
    return b;
}

Bytes rawBlock(std::uint32_t claimed, const Bytes& body) {
    Bytes b;
    put32(b, format::rawMagic);
    put32(b, claimed);
    return b + body;
}

Bytes lzvnBlock(std::uint32_t rawBytes, const Bytes& payload, std::uint32_t claimedPayload) {
    Bytes b;
    put32(b, format::lzvnMagic);
    put32(b, rawBytes);
    put32(b, claimedPayload);
    return b + payload;
}

Bytes lzvnBlock(std::uint32_t rawBytes, const Bytes& payload) {
    return lzvnBlock(rawBytes, payload, std::uint32_t(payload.size()));
}

const Bytes kEos = {0x06, 0, 0, 0, 0, 0, 0, 0};

std::uint32_t magicAt(const Bytes& b, std::size_t at) {
    return format::load32(b.data() + at);
}

// ---- reference streams ----------------------------------------------------

const std::array<std::string, 7> kReferenceStreams = {"tiny",        "events-small", "events-3k", "state-100k",
                                                      "repeat-200k", "random-64k",   "state-1m"};

TEST(LzfseDecodeTest, ReferenceStreamsDecodeByteForByte) {
    for (const std::string& name : kReferenceStreams) {
        SCOPED_TRACE(name);
        const Bytes stream = load(name + ".lzfse");
        const Bytes plain = load(name + ".bin");
        ASSERT_FALSE(stream.empty());
        ASSERT_FALSE(plain.empty());

        const Decoded d = decode(stream);
        ASSERT_EQ(d.status, DecodeStatus::ok);
        EXPECT_TRUE(d.bytes == plain);

        // An output of exactly the plain size is enough; one byte less is not.
        const Decoded exact = decode(stream, plain.size());
        EXPECT_EQ(exact.status, DecodeStatus::ok);
        EXPECT_EQ(exact.size, plain.size());
        EXPECT_EQ(decode(stream, plain.size() - 1).status, DecodeStatus::outputFull);
    }
}

TEST(LzfseDecodeTest, StreamsCutShortAreRefused) {
    EXPECT_EQ(decode(load("truncated.lzfse")).status, DecodeStatus::invalid);
    for (const std::string& name : kReferenceStreams) {
        SCOPED_TRACE(name);
        const Bytes stream = load(name + ".lzfse");
        const std::size_t n = stream.size();
        const std::set<std::size_t> cuts = {0,  1,  3,     4,     7,     8,     11,    12,   31,
                                            32, 40, n / 3, n / 2, n - 8, n - 5, n - 4, n - 1};
        for (const std::size_t cut : cuts) {
            if (cut >= n) continue;
            EXPECT_EQ(decode(Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(cut))).status, DecodeStatus::invalid)
                << "cut at " << cut;
        }
    }
}

// ---- the plain-header form, built from the packed reference blocks ---------

struct FseFields {
    std::uint32_t rawBytes, literals, literalPayload, matches, lmdPayload, headerSize;
    std::int32_t literalBits, lmdBits;
    std::array<std::uint32_t, 4> literalState;
    std::uint32_t lState, mState, dState;
    std::array<std::uint32_t, format::frequencyCount> freq;
};

// Unpacks a packed header (test-side reading of the documented layout).
FseFields readPacked(const Bytes& s, std::size_t at) {
    FseFields f{};
    const std::uint8_t* p = s.data() + at;
    f.rawBytes = format::load32(p + 4);
    const std::uint64_t a = format::load64(p + 8), b = format::load64(p + 16), c = format::load64(p + 24);
    f.literals = a & 0xfffff;
    f.literalPayload = (a >> 20) & 0xfffff;
    f.matches = (a >> 40) & 0xfffff;
    f.literalBits = std::int32_t((a >> 60) & 7) - 7;
    for (int i = 0; i < 4; ++i) f.literalState[std::size_t(i)] = (b >> (10 * i)) & 0x3ff;
    f.lmdPayload = (b >> 40) & 0xfffff;
    f.lmdBits = std::int32_t((b >> 60) & 7) - 7;
    f.headerSize = std::uint32_t(c);
    f.lState = (c >> 32) & 0x3ff;
    f.mState = (c >> 42) & 0x3ff;
    f.dState = (c >> 52) & 0x3ff;
    // Frequencies: 2-bit codes 0 and 1, 3-bit 2 and 3, 5-bit 4..7, 8-bit
    // 8..23, 14-bit 24 and up; low bits first.
    std::uint64_t bits = 0;
    int held = 0;
    std::size_t q = at + 32;
    for (auto& v : f.freq) {
        while (held <= 48 && q < at + f.headerSize) bits |= std::uint64_t(s[q++]) << held, held += 8;
        int n;
        if ((bits & 1) == 0) {
            n = 2, v = (bits >> 1) & 1;
        } else if ((bits & 3) == 1) {
            n = 3, v = 2 + ((bits >> 2) & 1);
        } else if ((bits & 7) == 3) {
            n = 5, v = 4 + ((bits >> 3) & 3);
        } else if ((bits & 15) == 7) {
            n = 8, v = 8 + ((bits >> 4) & 15);
        } else {
            n = 14, v = 24 + ((bits >> 4) & 0x3ff);
        }
        bits >>= n;
        held -= n;
    }
    return f;
}

Bytes plainHeaderBlock(const FseFields& f, const Bytes& payload) {
    Bytes b;
    put32(b, format::v1Magic);
    put32(b, f.rawBytes);
    put32(b, f.literalPayload + f.lmdPayload);
    put32(b, f.literals);
    put32(b, f.matches);
    put32(b, f.literalPayload);
    put32(b, f.lmdPayload);
    put32(b, std::uint32_t(f.literalBits));
    for (auto s : f.literalState) put16(b, s);
    put32(b, std::uint32_t(f.lmdBits));
    put16(b, f.lState);
    put16(b, f.mState);
    put16(b, f.dState);
    for (auto v : f.freq) put16(b, v);
    b.resize(format::v1HeaderSize);
    return b + payload;
}

// The same stream with every packed block rewritten in the plain form; `edit`
// may change each block's fields first.
template <typename Edit>
Bytes withPlainHeaders(const Bytes& stream, Edit edit) {
    Bytes out;
    std::size_t at = 0;
    while (magicAt(stream, at) == format::v2Magic) {
        FseFields f = readPacked(stream, at);
        const auto payload = stream.begin() + std::ptrdiff_t(at + f.headerSize);
        const Bytes body(payload, payload + std::ptrdiff_t(f.literalPayload + f.lmdPayload));
        at += f.headerSize + f.literalPayload + f.lmdPayload;
        edit(f);
        out = out + plainHeaderBlock(f, body);
    }
    return out + endBlock();
}

Bytes withPlainHeaders(const Bytes& stream) {
    return withPlainHeaders(stream, [](FseFields&) {});
}

// The packed form of `f` (its headerSize aside): the inverse of readPacked.
// A block whose frequencies are all 0 gets the short header without tables.
Bytes packedHeaderBlock(const FseFields& f, const Bytes& payload) {
    Bytes tables;
    if (std::any_of(f.freq.begin(), f.freq.end(), [](std::uint32_t v) { return v != 0; })) {
        std::uint64_t bits = 0;
        int held = 0;
        for (const std::uint64_t v : f.freq) {
            const auto [code, n] = v < 2    ? std::pair{v << 1, 2}
                                   : v < 4  ? std::pair{1 | (v - 2) << 2, 3}
                                   : v < 8  ? std::pair{3 | (v - 4) << 3, 5}
                                   : v < 24 ? std::pair{7 | (v - 8) << 4, 8}
                                            : std::pair{15 | (v - 24) << 4, 14};
            bits |= code << held;
            for (held += n; held >= 8; held -= 8, bits >>= 8) tables.push_back(std::uint8_t(bits));
        }
        if (held > 0) tables.push_back(std::uint8_t(bits));
    }
    constexpr std::uint64_t field = 0xfffff;
    Bytes b;
    put32(b, format::v2Magic);
    put32(b, f.rawBytes);
    put64(b, (f.literals & field) | (f.literalPayload & field) << 20 | std::uint64_t(f.matches & field) << 40 |
                 std::uint64_t(f.literalBits + 7) << 60);
    std::uint64_t states = 0;
    for (int i = 0; i < 4; ++i) states |= std::uint64_t(f.literalState[std::size_t(i)] & 0x3ff) << (10 * i);
    put64(b, states | std::uint64_t(f.lmdPayload & field) << 40 | std::uint64_t(f.lmdBits + 7) << 60);
    put64(b, (format::v2FixedHeaderSize + tables.size()) | std::uint64_t(f.lState) << 32 |
                 std::uint64_t(f.mState) << 42 | std::uint64_t(f.dState) << 52);
    return b + tables + payload;
}

using BlockWriter = Bytes (*)(const FseFields&, const Bytes&);
const std::array<BlockWriter, 2> kBothHeaderForms = {plainHeaderBlock, packedHeaderBlock};

// A bit stream in the order the decoder reads it, from the payload's end
// backwards; the first bits read sit at the top of the last byte.
class BackwardBits {
public:
    void put(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
    }

    // The payload; `padding` gets the unused bits of its last byte, as a
    // header states them (-7..0).
    Bytes bytes(std::int32_t& padding) const {
        const std::size_t pad = (8 - bits_.size() % 8) % 8;
        padding = -std::int32_t(pad);
        std::vector<bool> all(pad, false);
        all.insert(all.end(), bits_.begin(), bits_.end());
        Bytes out(all.size() / 8);
        for (std::size_t j = 0; j < out.size(); ++j) {
            std::uint8_t v = 0;
            for (std::size_t k = 0; k < 8; ++k) v = std::uint8_t(v << 1 | all[8 * j + k]);
            out[out.size() - 1 - j] = v;
        }
        return out;
    }

private:
    std::vector<bool> bits_;
};

constexpr std::size_t kMFreq = format::lSymbols;
constexpr std::size_t kDFreq = kMFreq + format::mSymbols;
constexpr std::size_t kLiteralFreq = kDFreq + format::dSymbols;

// A small FSE block of 'x' made by hand: every table holds one symbol, so the
// states read no bits and only M's extra bits vary. Triple i is 4 literals,
// then 16 + i % 8 bytes one back.
struct HandBuiltBlock {
    FseFields fields;
    Bytes payload;  // the literal stream is empty; all of it is L, M, D
    Bytes plain;
};

HandBuiltBlock handBuiltBlock() {
    constexpr std::uint32_t kTriples = 40;
    FseFields f{};
    f.freq[4] = format::lStates;            // L 4
    f.freq[kMFreq + 16] = format::mStates;  // M 16, 3 extra bits
    f.freq[kDFreq + 1] = format::dStates;   // D 1
    f.freq[kLiteralFreq + 'x'] = format::literalStates;
    BackwardBits lmd;
    for (std::uint32_t i = 0; i < kTriples; ++i) {
        lmd.put(i % 8, 3);
        f.rawBytes += 4 + 16 + i % 8;
    }
    f.literals = 4 * kTriples;
    f.matches = kTriples;
    const Bytes payload = lmd.bytes(f.lmdBits);
    f.lmdPayload = std::uint32_t(payload.size());
    return {f, payload, Bytes(f.rawBytes, 'x')};
}

TEST(LzfseDecodeTest, PlainHeaderBlocksDecodeLikePackedOnes) {
    for (const std::string name : {"state-100k", "repeat-200k", "random-64k", "state-1m"}) {
        SCOPED_TRACE(name);
        const Decoded d = decode(withPlainHeaders(load(name + ".lzfse")));
        ASSERT_EQ(d.status, DecodeStatus::ok);
        EXPECT_TRUE(d.bytes == load(name + ".bin"));
    }
}

// What a stream decodes to is known from its block headers, in every block
// kind and header form, before anything is decoded; a stream whose headers
// do not hold together has no size.
TEST(LzfseDecodedSizeTest, IsWhatTheBlocksDecodeToAndNothingForBrokenHeaders) {
    for (const std::string& name : kReferenceStreams) {
        SCOPED_TRACE(name);
        const Bytes stream = load(name + ".lzfse");
        const std::size_t plain = load(name + ".bin").size();
        EXPECT_EQ(lzfse::decodedSize(stream), plain);
        // The stream's FSE blocks in the plain header form.
        const Bytes plainHeaders = withPlainHeaders(stream);
        EXPECT_EQ(lzfse::decodedSize(plainHeaders), decode(plainHeaders).size);
        EXPECT_EQ(lzfse::decodedSize(lzfse::encode(load(name + ".bin"))), plain);
        const std::size_t n = stream.size();
        for (const std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(11), n / 2, n - 4, n - 1})
            EXPECT_EQ(lzfse::decodedSize(Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(cut))), std::nullopt)
                << "cut at " << cut;
    }
    EXPECT_EQ(lzfse::decodedSize(load("truncated.lzfse")), std::nullopt);
    const Bytes raw = rawBlock(10, Bytes(10, 'a'));
    const Bytes lzvn = lzvnBlock(20, {0xE0, 0x0F, 'x'});
    struct Case {
        const char* what;
        Bytes stream;
        std::optional<std::size_t> size;
    };
    const Case cases[] = {
        {"only the end", endBlock(), 0},
        {"raw and LZVN blocks", raw + lzvn + raw + endBlock(), 40},
        {"no end block", raw + lzvn, std::nullopt},
        {"an unknown block", raw + Bytes{'b', 'v', 'x', '?', 0, 0, 0, 0} + endBlock(), std::nullopt},
        {"a raw block claiming more than follows", rawBlock(100, Bytes(10, 'a')) + endBlock(), std::nullopt},
        {"an LZVN payload past the end", lzvnBlock(20, {0xE0}, 0xFFFFFFF0) + endBlock(), std::nullopt},
        {"claims of 4 GiB each add up", lzvnBlock(0xFFFFFFFF, {0x06}) + lzvnBlock(0xFFFFFFFF, {0x06}) + endBlock(),
         std::size_t(0xFFFFFFFF) * 2},
    };
    for (const Case& c : cases) EXPECT_EQ(lzfse::decodedSize(c.stream), c.size) << c.what;
}

// ---- hostile streams -------------------------------------------------------

struct HostileCase {
    const char* what;
    Bytes stream;
    DecodeStatus expected;
    std::size_t capacity = kUnpackBound;
};

void expectOutcomes(const std::vector<HostileCase>& cases) {
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.stream, c.capacity);
        EXPECT_EQ(d.status, c.expected);
        if (d.status == DecodeStatus::ok) {
            EXPECT_LE(d.size, c.capacity);
        }
    }
}

TEST(LzfseDecodeTest, HostileRawAndLzvnBlocksAreRefused) {
    // "a", then 3 bytes one back: "aaaa".
    const Bytes aaaa = {0x40, 0x01, 'a'};
    const Bytes manyNops(100'000, 0x0e);
    expectOutcomes({
        {"empty input", {}, DecodeStatus::invalid},
        {"no end block", rawBlock(3, text("abc")), DecodeStatus::invalid},
        {"unknown magic", text("bvx?") + endBlock(), DecodeStatus::invalid},
        {"end magic cut short", text("bvx"), DecodeStatus::invalid},
        {"raw block claiming more than is there", rawBlock(100, Bytes(10, 'x')) + endBlock(), DecodeStatus::invalid},
        {"raw block larger than the output", rawBlock(64, Bytes(64, 'x')) + endBlock(), DecodeStatus::outputFull, 63},
        {"raw block filling the output", rawBlock(64, Bytes(64, 'x')) + endBlock(), DecodeStatus::ok, 64},
        {"empty raw block into no output at all", rawBlock(0, {}) + endBlock(), DecodeStatus::ok, 0},
        {"LZVN payload claiming more than is there", lzvnBlock(4, aaaa + kEos, 200) + endBlock(),
         DecodeStatus::invalid},
        {"LZVN sound", lzvnBlock(4, aaaa + kEos) + endBlock(), DecodeStatus::ok},
        {"LZVN yielding more than it claims", lzvnBlock(3, aaaa + kEos) + endBlock(), DecodeStatus::invalid},
        {"LZVN match past its raw size and the output", lzvnBlock(3, aaaa + kEos) + endBlock(), DecodeStatus::invalid,
         3},
        {"LZVN literals past its raw size and the output", lzvnBlock(2, Bytes{0xe3, 'a', 'b', 'c'} + kEos) + endBlock(),
         DecodeStatus::invalid, 2},
        {"LZVN yielding less than it claims", lzvnBlock(5, aaaa + kEos) + endBlock(), DecodeStatus::invalid},
        {"LZVN claiming more than the output", lzvnBlock(0xffffffff, aaaa + kEos) + endBlock(),
         DecodeStatus::outputFull},
        {"LZVN distance before the start", lzvnBlock(4, Bytes{0x40, 0x02, 'a'} + kEos) + endBlock(),
         DecodeStatus::invalid},
        {"LZVN distance 0", lzvnBlock(4, Bytes{0x40, 0x00, 'a'} + kEos) + endBlock(), DecodeStatus::invalid},
        {"LZVN far distance before the start", lzvnBlock(4, Bytes{0x47, 0xff, 0xff, 'a'} + kEos) + endBlock(),
         DecodeStatus::invalid},
        {"LZVN previous distance before any", lzvnBlock(4, Bytes{0x46, 'a'} + kEos) + endBlock(),
         DecodeStatus::invalid},
        {"LZVN repeat match before any distance", lzvnBlock(4, Bytes{0xe1, 'a', 0xf3} + kEos) + endBlock(),
         DecodeStatus::invalid},
        {"LZVN literals past the payload", lzvnBlock(5, Bytes{0xe5, 'a', 'b'}) + endBlock(), DecodeStatus::invalid},
        {"LZVN long literal run past the payload", lzvnBlock(300, Bytes{0xe0, 0xff, 'a'}) + endBlock(),
         DecodeStatus::invalid},
        {"LZVN opcode cut short", lzvnBlock(4, Bytes{0xe1, 'a', 0x47, 0x01}) + endBlock(), DecodeStatus::invalid},
        {"LZVN without end opcode", lzvnBlock(4, aaaa) + endBlock(), DecodeStatus::invalid},
        {"LZVN undefined opcode 0x1e", lzvnBlock(4, aaaa + Bytes{0x1e} + kEos) + endBlock(), DecodeStatus::invalid},
        {"LZVN undefined opcode 0x70", lzvnBlock(4, aaaa + Bytes{0x70} + kEos) + endBlock(), DecodeStatus::invalid},
        {"LZVN undefined opcode 0xd0", lzvnBlock(4, aaaa + Bytes{0xd0} + kEos) + endBlock(), DecodeStatus::invalid},
        {"LZVN nops, then the end", lzvnBlock(4, aaaa + Bytes{0x0e, 0x16} + kEos) + endBlock(), DecodeStatus::ok},
        {"LZVN nothing but nops", lzvnBlock(4, aaaa + manyNops) + endBlock(), DecodeStatus::invalid},
    });
}

TEST(LzfseDecodeTest, LzvnMatchesCopyOverlappingAndAcrossBlocks) {
    // "ab", then 10 bytes two back; a second block then reaches into the first.
    const Bytes first = lzvnBlock(12, Bytes{0xb1, 0x0b, 0x00, 'a', 'b'} + kEos);
    const Bytes second = lzvnBlock(5, Bytes{0x10, 0x0c} + kEos);  // 5 bytes from 12 back
    const Decoded d = decode(first + second + rawBlock(1, text("!")) + endBlock());
    ASSERT_EQ(d.status, DecodeStatus::ok);
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), "ababababababababa!");
}

// LZVN opcodes for a run of literals, and for a match of `length` (3 or more)
// at a new distance, continued at the same distance past 10 bytes.
Bytes lzvnLiterals(const Bytes& literals) {
    Bytes ops;
    for (std::size_t at = 0; at < literals.size();) {
        const std::size_t n = std::min<std::size_t>(literals.size() - at, 271);
        if (n < 16) {
            ops.push_back(std::uint8_t(0xe0 | n));
        } else {
            ops.push_back(0xe0);
            ops.push_back(std::uint8_t(n - 16));
        }
        ops.insert(ops.end(), literals.begin() + std::ptrdiff_t(at), literals.begin() + std::ptrdiff_t(at + n));
        at += n;
    }
    return ops;
}

Bytes lzvnMatch(std::size_t distance, std::size_t length) {
    const std::size_t first = std::min<std::size_t>(length, 10);
    Bytes ops = {std::uint8_t((first - 3) << 3 | 7), std::uint8_t(distance), std::uint8_t(distance >> 8)};
    for (std::size_t left = length - first; left > 0;) {
        const std::size_t n = std::min<std::size_t>(left, 271);
        if (n < 16) {
            ops.push_back(std::uint8_t(0xf0 | n));
        } else {
            ops.push_back(0xf0);
            ops.push_back(std::uint8_t(n - 16));
        }
        left -= n;
    }
    return ops;
}

TEST(LzfseDecodeTest, MatchesRepeatTheirPeriodAtEveryDistanceAndLength) {
    // A period of `distance` distinct bytes, a match repeating it, and a tail
    // of 0 to 40 bytes, so the match ends the output or ends a little or well
    // before it. Expected: the period written out byte by byte.
    for (std::size_t distance = 1; distance <= 40; ++distance) {
        for (const std::size_t length : {3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 64u, 100u, 300u}) {
            for (const std::size_t tail : {0u, 1u, 17u, 31u, 40u}) {
                SCOPED_TRACE(::testing::Message()
                             << "distance " << distance << ", length " << length << ", tail " << tail);
                Bytes period(distance);
                for (std::size_t i = 0; i < distance; ++i) period[i] = std::uint8_t('A' + i);
                Bytes plain = period;
                for (std::size_t i = 0; i < length; ++i) plain.push_back(plain[plain.size() - distance]);
                const Bytes tailBytes(tail, '.');
                plain = plain + tailBytes;
                Bytes payload = lzvnLiterals(period) + lzvnMatch(distance, length);
                if (tail > 0) payload = payload + lzvnLiterals(tailBytes);
                const Decoded d =
                    decode(lzvnBlock(std::uint32_t(plain.size()), payload + kEos) + endBlock(), plain.size());
                ASSERT_EQ(d.status, DecodeStatus::ok);
                ASSERT_TRUE(d.bytes == plain);
            }
        }
    }
}

TEST(LzfseDecodeTest, HostileFseBlocksAreRefused) {
    const Bytes stream = load("state-100k.lzfse");
    auto edited = [&](auto edit) { return withPlainHeaders(stream, edit); };
    // The packed header's third field: header size, then the L, M, D states.
    auto packedField = [&](int field, std::uint64_t value) {
        Bytes s = stream;
        for (int i = 0; i < 8; ++i) s[std::size_t(8 + 8 * field + i)] = std::uint8_t(value >> (8 * i));
        return s;
    };
    const std::uint64_t third = format::load64(stream.data() + 24);
    const Bytes state1m = load("state-1m.lzfse");
    const FseFields second = readPacked(state1m, 33702);
    ASSERT_EQ(magicAt(state1m, 33702), format::v2Magic);

    std::vector<HostileCase> cases;
    const HandBuiltBlock block = handBuiltBlock();
    for (const BlockWriter write : kBothHeaderForms) {
        // One more state for a symbol the block never reads, in each table:
        // the states the block uses are unchanged, only the sum is wrong.
        for (const std::size_t symbol : {kMFreq - 1, kDFreq - 1, kLiteralFreq + 255, kLiteralFreq - 1}) {
            FseFields f = block.fields;
            f.freq[symbol] = 1;
            cases.push_back(
                {"frequencies one past the states", write(f, block.payload) + endBlock(), DecodeStatus::invalid});
        }
        // The raw size ends inside the last triple's match (by 1) or its
        // literals (by 2), and so does the output.
        for (const std::uint32_t cut : {1u, 16u + 7u + 2u}) {
            FseFields f = block.fields;
            f.rawBytes -= cut;
            cases.push_back({"raw size ending inside the last triple", write(f, block.payload) + endBlock(),
                             DecodeStatus::invalid, f.rawBytes});
        }
    }
    // The plain header has room for states the packed one cannot hold.
    for (const std::uint32_t state : {1024u, 40'000u, 65'535u}) {
        for (std::size_t i = 0; i < 4; ++i) {
            cases.push_back({"literal state past its table", edited([&](FseFields& f) { f.literalState[i] = state; }),
                             DecodeStatus::invalid});
        }
    }
    expectOutcomes(cases);
    expectOutcomes({
        {"L state past its table", edited([](FseFields& f) { f.lState = 64; }), DecodeStatus::invalid},
        {"M state past its table", edited([](FseFields& f) { f.mState = 64; }), DecodeStatus::invalid},
        {"D state past its table", edited([](FseFields& f) { f.dState = 256; }), DecodeStatus::invalid},
        {"packed D state past its table", packedField(2, (third & ~(0x3ffull << 52)) | (300ull << 52)),
         DecodeStatus::invalid},
        {"L frequencies summing past the states", edited([](FseFields& f) { f.freq[0] += 64; }), DecodeStatus::invalid},
        {"literal frequencies summing past the states", edited([](FseFields& f) { f.freq[104] = 1024; }),
         DecodeStatus::invalid},
        {"more literals than a block holds", edited([](FseFields& f) { f.literals = 40'004; }), DecodeStatus::invalid},
        {"literal payload claiming more than is there", edited([](FseFields& f) { f.literalPayload += 50'000; }),
         DecodeStatus::invalid},
        {"one raw byte less than the matches yield", edited([](FseFields& f) { f.rawBytes -= 1; }),
         DecodeStatus::invalid},
        {"one raw byte more than the matches yield", edited([](FseFields& f) { f.rawBytes += 1; }),
         DecodeStatus::invalid},
        {"raw size past the output", edited([](FseFields& f) { f.rawBytes = 0xffffffff; }), DecodeStatus::outputFull},
        {"padding bits out of range", edited([](FseFields& f) { f.lmdBits = -8; }), DecodeStatus::invalid},
        {"positive padding bits", edited([](FseFields& f) { f.literalBits = 1; }), DecodeStatus::invalid},
        {"more matches than the stream holds", edited([](FseFields& f) { f.matches += 100; }), DecodeStatus::invalid},
        {"packed header shorter than its fixed part", packedField(2, (third & ~0xffffffffull) | 31),
         DecodeStatus::invalid},
        {"packed header longer than the input", packedField(2, (third & ~0xffffffffull) | 0x7fffffff),
         DecodeStatus::invalid},
        {"packed header one byte off its tables", packedField(2, third + 1), DecodeStatus::invalid},
        // A later block alone: its matches reach into output that is not there.
        {"distances before the start",
         Bytes(
             state1m.begin() + 33702,
             state1m.begin() + 33702 + std::ptrdiff_t(second.headerSize + second.literalPayload + second.lmdPayload)) +
             endBlock(),
         DecodeStatus::invalid},
    });
}

TEST(LzfseDecodeTest, MatchesReachNoFurtherBackThanTheHistory) {
    // The second block of state-1m reaches 172,675 bytes before its own start
    // at most; a raw block of the first block's tail stands in for it.
    const Bytes stream = load("state-1m.lzfse");
    const Bytes plain = load("state-1m.bin");
    const FseFields first = readPacked(stream, 0);
    const std::size_t at = first.headerSize + first.literalPayload + first.lmdPayload;
    const FseFields second = readPacked(stream, at);
    const auto block = stream.begin() + std::ptrdiff_t(at);
    const Bytes secondBlock(block,
                            block + std::ptrdiff_t(second.headerSize + second.literalPayload + second.lmdPayload));
    for (const auto& [history, expected] : {std::pair{172'675u, DecodeStatus::ok}, {172'674u, DecodeStatus::invalid}}) {
        SCOPED_TRACE(history);
        const auto from = plain.begin() + std::ptrdiff_t(first.rawBytes - history);
        const Decoded d =
            decode(rawBlock(history, Bytes(from, plain.begin() + first.rawBytes)) + secondBlock + endBlock());
        EXPECT_EQ(d.status, expected);
        if (expected == DecodeStatus::ok) {
            EXPECT_TRUE(d.bytes == Bytes(from, plain.begin() + first.rawBytes + second.rawBytes));
        }
    }
}

// An FSE block of eight triples of one 'x' and no match, each with the
// distance `d` (0 to 3, the values without extra bits): every table holds
// one symbol, so the triples take no bits at all.
Bytes literalsOnlyBlock(BlockWriter write, std::uint32_t d) {
    constexpr std::uint32_t kTriples = 8;
    FseFields f{};
    f.freq[1] = format::lStates;           // L 1
    f.freq[kMFreq] = format::mStates;      // M 0
    f.freq[kDFreq + d] = format::dStates;  // D d
    f.freq[kLiteralFreq + 'x'] = format::literalStates;
    f.rawBytes = kTriples;
    f.literals = kTriples;
    f.matches = kTriples;
    return write(f, {});
}

// A triple's distance must lie within the output even when it copies
// nothing, and a block starts with no distance to reuse: a block that opens
// with literals alone must name one.
TEST(LzfseDecodeTest, EveryTripleNeedsADistanceWithinTheOutput) {
    const Bytes before = rawBlock(4, text("abcd"));
    std::vector<HostileCase> cases;
    for (const BlockWriter write : kBothHeaderForms) {
        const std::vector<HostileCase> forms = {
            {"no distance yet, at the stream's start", literalsOnlyBlock(write, 0) + endBlock(), DecodeStatus::invalid},
            {"no distance yet, after a block of output", before + literalsOnlyBlock(write, 0) + endBlock(),
             DecodeStatus::invalid},
            {"no distance yet, after an FSE block that gave one",
             literalsOnlyBlock(write, 1) + literalsOnlyBlock(write, 0) + endBlock(), DecodeStatus::invalid},
            {"one back, over the triple's own literal", literalsOnlyBlock(write, 1) + endBlock(), DecodeStatus::ok},
            {"two back from the first byte", literalsOnlyBlock(write, 2) + endBlock(), DecodeStatus::invalid},
            {"three back, into a block before", before + literalsOnlyBlock(write, 3) + endBlock(), DecodeStatus::ok},
        };
        cases.insert(cases.end(), forms.begin(), forms.end());
    }
    expectOutcomes(cases);
    const Decoded d = decode(before + literalsOnlyBlock(packedHeaderBlock, 3) + endBlock());
    EXPECT_TRUE(d.bytes == text("abcdxxxxxxxx"));
}

TEST(LzfseDecodeTest, HandBuiltBlocksDecodeInBothHeaderForms) {
    // The writer reproduces the reference encoder's packed header byte for byte.
    const Bytes reference = load("state-100k.lzfse");
    const FseFields fields = readPacked(reference, 0);
    ASSERT_TRUE(packedHeaderBlock(fields, {}) ==
                Bytes(reference.begin(), reference.begin() + std::ptrdiff_t(fields.headerSize)));

    const HandBuiltBlock block = handBuiltBlock();
    for (const BlockWriter write : kBothHeaderForms) {
        const Decoded d = decode(write(block.fields, block.payload) + endBlock());
        ASSERT_EQ(d.status, DecodeStatus::ok);
        EXPECT_TRUE(d.bytes == block.plain);
    }
}

TEST(LzfseDecodeTest, BitStreamsReadingBeforeTheirPayloadAreRefused) {
    // The L, M, D stream declared to start `late` bytes after its first bits:
    // its end and every symbol stay the same, only it reads into the bytes
    // declared as literals (a stream the states read nothing from).
    const HandBuiltBlock block = handBuiltBlock();
    for (const BlockWriter write : kBothHeaderForms) {
        for (const std::uint32_t late : {1u, 2u, 4u, 8u, 9u, 10u, 11u, 12u}) {
            FseFields f = block.fields;
            f.literalPayload += late;
            f.lmdPayload -= late;
            EXPECT_EQ(decode(write(f, block.payload) + endBlock()).status, DecodeStatus::invalid) << late << " late";
        }
    }
}

// ---- streams that ask for work without yielding bytes -----------------------

// A block without frequency tables: every state reads no bits and decodes to
// literal 0 and the triple L 0, M 0, D 0, as often as the header says.
FseFields emptyTables(std::uint32_t rawBytes, std::uint32_t literals, std::uint32_t matches) {
    FseFields f{};
    f.rawBytes = rawBytes;
    f.literals = literals;
    f.matches = matches;
    return f;
}

// `block` repeated to fill one Bluetooth frame's worth of stream.
Bytes fillFrame(const Bytes& block) {
    constexpr std::size_t kFrame = 130'000;
    Bytes s;
    while (s.size() + block.size() + 4 <= kFrame) s = s + block;
    return s + endBlock();
}

TEST(LzfseDecodeTest, StreamsCostWorkInProportionToTheirBytes) {
    struct SpinCase {
        const char* what;
        Bytes stream;
    };
    const std::vector<SpinCase> cases = {
        {"plain block of 2^32 - 1 empty triples", plainHeaderBlock(emptyTables(0, 0, 0xffffffff), {}) + endBlock()},
        {"plain block of 3,000,000 empty triples", plainHeaderBlock(emptyTables(0, 0, 3'000'000), {}) + endBlock()},
        {"packed blocks of 2^20 - 1 empty triples", fillFrame(packedHeaderBlock(emptyTables(0, 0, 0xfffff), {}))},
        {"empty triples claiming a megabyte", plainHeaderBlock(emptyTables(1'000'000, 0, 1'000'000), {}) + endBlock()},
        {"packed blocks of literals that none emit", fillFrame(packedHeaderBlock(emptyTables(0, 40'000, 0), {}))},
    };
    for (const SpinCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.stream);
        EXPECT_EQ(d.status, DecodeStatus::invalid);
        // A few steps per byte of stream, and the literals of the one block
        // that is refused.
        EXPECT_LE(d.steps.literalGroups + d.steps.triples, 8 * c.stream.size() + format::literalsPerBlock / 4);
    }
}

// Corrupted reference streams must come back as some outcome without touching
// memory outside the output (the guards) or the input (the sanitizer build).
TEST(LzfseDecodeTest, CorruptedStreamsStayInsideTheirBuffers) {
    std::uint64_t seed = 0x9e3779b97f4a7c15ull;
    auto next = [&] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    for (const std::string name : {"events-small", "events-3k", "state-100k", "repeat-200k"}) {
        const Bytes original = load(name + ".lzfse");
        for (int round = 0; round < 150; ++round) {
            Bytes s = original;
            const int flips = 1 + int(next() % 4);
            for (int i = 0; i < flips; ++i) s[next() % s.size()] ^= std::uint8_t(1 + next() % 255);
            const std::size_t capacity = round % 2 ? kUnpackBound : 4096;
            const Decoded d = decode(s, capacity);
            if (d.status == DecodeStatus::ok) {
                EXPECT_LE(d.size, capacity);
            }
        }
    }
}

// ---- encoder ---------------------------------------------------------------

enum class Kind { json, random, repetitive, echo, digits };

Bytes sample(Kind kind, std::size_t size) {
    static const Bytes json = load("state-1m.bin");
    Bytes b(size);
    std::uint64_t seed = 0x243f6a8885a308d3ull ^ size;
    auto next = [&] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return std::uint8_t(seed >> 24);
    };
    switch (kind) {
        case Kind::json:
            for (std::size_t i = 0; i < size; ++i) b[i] = json[i % json.size()];
            break;
        case Kind::random:
            for (auto& c : b) c = next();
            break;
        case Kind::repetitive:
            for (std::size_t i = 0; i < size; ++i) b[i] = std::uint8_t("{\"p\":[0.25,"[i % 11]);
            break;
        case Kind::echo:  // random bytes, then the same again: one match as far back as the half
            for (std::size_t i = 0; i < size / 2; ++i) b[i] = next();
            for (std::size_t i = size / 2; i < size; ++i) b[i] = b[i - size / 2];
            break;
        case Kind::digits:  // few matches worth taking, but skewed bytes: blocks of literals only
            for (auto& c : b) c = std::uint8_t('0' + next() % 10);
            break;
    }
    return b;
}

TEST(LzfseEncodeTest, RoundTripsThroughTheDecoder) {
    // 524'278 and 524'280: the echo just inside and just beyond the farthest
    // distance a triple carries.
    const std::size_t sizes[] = {0,      1,       7,       8,       9,       100,     1'000,    1'535,
                                 1'537,  131'070, 4'095,   4'096,   4'097,   16'384,  65'535,   65'536,
                                 65'537, 131'072, 131'074, 300'000, 524'278, 524'280, 1'000'000};
    for (const Kind kind : {Kind::json, Kind::random, Kind::repetitive, Kind::echo, Kind::digits}) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(::testing::Message() << "kind " << int(kind) << ", " << size << " bytes");
            const Bytes input = sample(kind, size);
            const Bytes stream = lzfse::encode(input);
            ASSERT_GE(stream.size(), 4u);
            EXPECT_EQ(magicAt(stream, stream.size() - 4), format::endMagic);
            const Decoded d = decode(stream, std::max<std::size_t>(size, 1));
            ASSERT_EQ(d.status, DecodeStatus::ok);
            EXPECT_TRUE(d.bytes == input);

            const bool compressible = (kind == Kind::json && size >= 1'000) ||
                                      (kind == Kind::repetitive && size >= 100) ||
                                      (kind == Kind::echo && size >= 100 && size / 2 <= format::maxDistance) ||
                                      (kind == Kind::digits && size >= 16'384);
            if (size == 0) {
                EXPECT_EQ(stream.size(), 4u);
            } else if (compressible) {
                // LZVN on small inputs, FSE blocks from 4 KB where their
                // tables pay for themselves, which JSON does well before 16 KB.
                // The echo's random first half rightly goes raw.
                const std::uint32_t first = magicAt(stream, 0);
                if ((kind == Kind::json || kind == Kind::digits) && size >= 16'384) {
                    EXPECT_EQ(first, format::v2Magic);
                } else if (kind != Kind::echo) {
                    EXPECT_TRUE(first == format::lzvnMagic || first == format::v2Magic) << first;
                }
                EXPECT_LT(stream.size(), kind == Kind::echo ? size / 2 + size / 100 + 32 : size / 2);
            } else if (kind != Kind::json && kind != Kind::digits) {
                // Nothing to gain: raw blocks, never larger than raw.
                EXPECT_EQ(magicAt(stream, 0), format::rawMagic);
                EXPECT_LE(stream.size(), size + 12 + 8 * (size >> 20));
            }
        }
    }
}

// 30 MB of one repeated pattern: a single match longer than one block's
// triples can carry, so it goes on from the same distance in the next block.
// Streams whose FSE blocks open with literals alone, where nothing before in
// the block names a distance: `prefix` bytes of state JSON (matches and
// their distances), then bytes drawn from 64 letters, too varied for any
// match within reach yet six bits each, so FSE blocks still win.
struct LiteralRunStream {
    const char* what;
    std::size_t prefix;
    Bytes plain;
};

std::vector<LiteralRunStream> literalRunStreams() {
    const auto streamOf = [](const char* what, std::size_t prefix, std::size_t letters) {
        Bytes plain = sample(Kind::json, prefix);
        std::uint64_t seed = 0x452821e638d01377ull ^ letters;
        for (std::size_t i = 0; i < letters; ++i) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            plain.push_back(std::uint8_t('0' + (seed >> 40) % 64));
        }
        return LiteralRunStream{what, prefix, std::move(plain)};
    };
    return {
        streamOf("the first block opens with literals alone", 0, 20'000),
        streamOf("a block opens inside a run of literals, after one with matches", 30'000, 50'000),
        streamOf("three blocks of literals alone", 0, 100'000),
    };
}

// Where each FSE block of `stream` starts in the plain bytes; empty when the
// stream holds a block of another kind.
std::vector<std::size_t> fseBlockStarts(const Bytes& stream) {
    std::vector<std::size_t> starts;
    std::size_t at = 0, plainAt = 0;
    while (magicAt(stream, at) == format::v2Magic) {
        const FseFields f = readPacked(stream, at);
        starts.push_back(plainAt);
        at += f.headerSize + f.literalPayload + f.lmdPayload;
        plainAt += f.rawBytes;
    }
    return magicAt(stream, at) == format::endMagic ? starts : std::vector<std::size_t>{};
}

// Every block stands on its own: one that opens with literals alone names a
// distance there, as no decoder may reuse one from the block before.
TEST(LzfseEncodeTest, BlocksOpeningWithLiteralsAloneDecode) {
    for (const LiteralRunStream& c : literalRunStreams()) {
        SCOPED_TRACE(c.what);
        const Bytes stream = lzfse::encode(c.plain);
        const std::vector<std::size_t> starts = fseBlockStarts(stream);
        ASSERT_FALSE(starts.empty()) << "not FSE blocks only";
        // The fixture is what it says: some block opens at least one whole
        // literal-only triple before the end.
        EXPECT_TRUE(std::any_of(starts.begin(), starts.end(), [&](std::size_t start) {
            return start >= c.prefix && start + format::maxLiteralRun < c.plain.size();
        }));
        const Decoded d = decode(stream, c.plain.size());
        EXPECT_EQ(d.status, DecodeStatus::ok);
        EXPECT_TRUE(d.bytes == c.plain);
    }
}

// The reference command-line tool, where it is installed, reads what we
// write, block boundaries included.
TEST(LzfseEncodeTest, TheReferenceToolDecodesOurStreams) {
    const std::optional<std::string> tool = programOnPath("lzfse");
    if (!tool) GTEST_SKIP() << "the reference tool `lzfse` is not installed";
    std::vector<LiteralRunStream> cases = literalRunStreams();
    cases.push_back({"state JSON of a megabyte", 0, load("state-1m.bin")});
    cases.push_back({"digits", 0, sample(Kind::digits, 300'000)});
    cases.push_back({"a match longer than a block carries", 0, sample(Kind::repetitive, 3'000'000)});
    TempDir dir;
    for (const LiteralRunStream& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes stream = lzfse::encode(c.plain);
        writeFile(dir / "ours.lzfse", std::string(stream.begin(), stream.end()));
        std::filesystem::remove(dir / "plain");
        const Finished decoded =
            runToEnd({*tool, "-decode", "-i", (dir / "ours.lzfse").string(), "-o", (dir / "plain").string()}, {});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_TRUE(readFile(dir / "plain") == std::string(c.plain.begin(), c.plain.end()));
    }
}

TEST(LzfseEncodeTest, MatchLongerThanABlockRoundTrips) {
    const Bytes input = sample(Kind::repetitive, 30'000'000);
    const Bytes stream = lzfse::encode(input);
    const Decoded d = decode(stream, input.size());
    ASSERT_EQ(d.status, DecodeStatus::ok);
    EXPECT_TRUE(d.bytes == input);
    EXPECT_EQ(magicAt(stream, 0), format::v2Magic);
    EXPECT_LT(stream.size(), input.size() / 1000);
}

TEST(LzfseEncodeTest, JsonShrinksAboutAsMuchAsTheReferenceLzvnStreams) {
    // The reference encoder's LZVN streams for small requests: ours may differ
    // in bytes, but not be much larger.
    for (const std::string name : {"events-small", "events-3k"}) {
        SCOPED_TRACE(name);
        EXPECT_LE(lzfse::encode(load(name + ".bin")).size(), load(name + ".lzfse").size() * 11 / 10);
    }
    const Bytes state = load("state-100k.bin");
    EXPECT_LT(lzfse::encode(state).size(), state.size() / 3);
}

// Small messages are where decoding time shows: an FSE block's tables take
// longer to build than LZVN takes to decode a few kilobytes, so below 4 KB
// the block is LZVN, or raw when LZVN cannot shrink it, even where FSE would
// be a little smaller. Above it FSE's entropy coding wins wherever it is
// smallest.
TEST(LzfseEncodeTest, MessagesBelowFourKilobytesTakeLzvnOrRawBlocks) {
    struct Case {
        std::string name;
        Bytes plain;
        std::uint32_t magic;
    };
    const std::vector<Case> cases = {
        {"events-small", load("events-small.bin"), format::lzvnMagic},
        {"events-3k", load("events-3k.bin"), format::lzvnMagic},
        {"state json, 4095 bytes", sample(Kind::json, 4'095), format::lzvnMagic},
        {"state json, 4096 bytes", sample(Kind::json, 4'096), format::v2Magic},
        {"digits, 5000 bytes", sample(Kind::digits, 5'000), format::v2Magic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = lzfse::encode(c.plain);
        EXPECT_EQ(magicAt(stream, 0), c.magic);
        const Decoded d = decode(stream, c.plain.size());
        ASSERT_EQ(d.status, DecodeStatus::ok);
        EXPECT_TRUE(d.bytes == c.plain);
    }
}

TEST(LzfseEncodeTest, StateDocumentsComeWithinThreePercentOfTheReferenceEncoder) {
    struct Case {
        std::string name;
        Bytes plain;
        std::size_t referenceSize;
    };
    std::vector<Case> cases;
    for (const std::string name : {"state-100k", "state-1m", "repeat-200k"}) {
        cases.push_back({name, load(name + ".bin"), load(name + ".lzfse").size()});
    }
    // No reference stream for a generated document: the reference encoder's
    // ratio on the 1 MB state document stands in.
    const std::string strokes = strokeDocument(4'000'000);
    const double referenceRatio = double(load("state-1m.lzfse").size()) / double(load("state-1m.bin").size());
    cases.push_back(
        {"strokes-4m", Bytes(strokes.begin(), strokes.end()), std::size_t(referenceRatio * strokes.size())});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = lzfse::encode(c.plain);
        const Decoded d = decode(stream, c.plain.size());
        ASSERT_EQ(d.status, DecodeStatus::ok);
        EXPECT_TRUE(d.bytes == c.plain);
        EXPECT_LE(stream.size(), c.referenceSize * 103 / 100);
    }
}

TEST(LzfseBufferTest, SingleCallFormsKeepTheirBufferRules) {
    const Bytes plain = load("events-3k.bin");
    const Bytes stream = lzfse::encode(plain);

    Bytes dst(stream.size());
    EXPECT_EQ(lzfse::encodeBuffer(dst, plain), stream.size());
    EXPECT_TRUE(dst == stream);
    Bytes small(stream.size() - 1);
    EXPECT_EQ(lzfse::encodeBuffer(small, plain), 0u);

    Bytes out(plain.size() + 1);
    EXPECT_EQ(lzfse::decodeBuffer(out, stream), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
    Bytes exact(plain.size());
    EXPECT_EQ(lzfse::decodeBuffer(exact, stream), plain.size());  // filled: may be longer
    Bytes shortOut(plain.size() - 1);
    EXPECT_EQ(lzfse::decodeBuffer(shortOut, stream), shortOut.size());
    EXPECT_EQ(lzfse::decodeBuffer(out, Bytes(stream.begin(), stream.end() - 1)), 0u);
}

}  // namespace
}  // namespace vel::test

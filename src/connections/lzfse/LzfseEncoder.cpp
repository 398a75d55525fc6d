#include <algorithm>
#include <cstring>
#include <vector>

#include "connections/lzfse/Lzfse.h"
#include "connections/lzfse/LzfseFormat.h"

namespace vel::lzfse {

namespace {

using namespace format;

// Each block covers at most this much input; LZVN's size fields would allow
// more, but smaller blocks let incompressible stretches fall back to raw.
constexpr std::size_t blockInput = std::size_t(1) << 20;
constexpr std::size_t maxDistance = 0xffff;
constexpr std::size_t minMatch = 4;
constexpr int hashBits = 15;

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

inline std::uint32_t hash4(const std::uint8_t* p) {
    return (load32(p) * 2654435761u) >> (32 - hashBits);
}

class LzvnWriter {
public:
    explicit LzvnWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void literals(const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            std::size_t c;
            if (n >= 16) {
                c = std::min<std::size_t>(n, 271);
                out_.push_back(0xe0);
                out_.push_back(std::uint8_t(c - 16));
            } else {
                c = n;
                out_.push_back(std::uint8_t(0xe0 | c));
            }
            out_.insert(out_.end(), p, p + c);
            p += c;
            n -= c;
        }
    }

    // `n` literals at `p`, then `length` (>= 3) bytes from `distance` back.
    void match(const std::uint8_t* p, std::size_t n, std::size_t distance, std::size_t length) {
        // Up to 3 literals ride in the match opcode; the rest go first.
        const std::size_t carried = n & 3;
        literals(p, n - carried);
        p += n - carried;
        if (distance == previous_ && carried == 0) {
            repeat(length);
            return;
        }
        static constexpr std::size_t shortMax[4] = {10, 8, 6, 4};
        const auto l = std::uint8_t(carried << 6);
        std::size_t first;
        if (distance == previous_) {
            first = std::min(length, shortMax[carried]);
            out_.push_back(std::uint8_t(l | (first - 3) << 3 | 6));
        } else if (distance < 0x600) {
            first = std::min(length, shortMax[carried]);
            out_.push_back(std::uint8_t(l | (first - 3) << 3 | distance >> 8));
            out_.push_back(std::uint8_t(distance));
        } else if (distance < 0x4000) {
            first = std::min<std::size_t>(length, 34);
            out_.push_back(std::uint8_t(0xa0 | carried << 3 | (first - 3) >> 2));
            out_.push_back(std::uint8_t(((first - 3) & 3) | (distance & 0x3f) << 2));
            out_.push_back(std::uint8_t(distance >> 6));
        } else {
            first = std::min(length, shortMax[carried]);
            out_.push_back(std::uint8_t(l | (first - 3) << 3 | 7));
            out_.push_back(std::uint8_t(distance));
            out_.push_back(std::uint8_t(distance >> 8));
        }
        out_.insert(out_.end(), p, p + carried);
        previous_ = distance;
        repeat(length - first);
    }

    void end() {
        // End-of-stream opcode, padded to 8 bytes as decoders expect.
        out_.push_back(0x06);
        out_.insert(out_.end(), 7, 0);
    }

private:
    void repeat(std::size_t length) {
        while (length > 0) {
            std::size_t c;
            if (length >= 16) {
                c = std::min<std::size_t>(length, 271);
                out_.push_back(0xf0);
                out_.push_back(std::uint8_t(c - 16));
            } else {
                c = length;
                out_.push_back(std::uint8_t(0xf0 | c));
            }
            length -= c;
        }
    }

    std::vector<std::uint8_t>& out_;
    std::size_t previous_ = 0;
};

// Each hash slot remembers the last `ways` positions with that hash.
constexpr std::size_t ways = 4;

struct Match {
    std::size_t from = 0;
    std::size_t length = 0;
};

// The longest match for position i among the remembered positions, which
// then remember i too.
inline Match findMatch(const std::uint8_t* in, std::size_t n, std::size_t i, std::vector<std::int32_t>& table) {
    std::int32_t* slot = table.data() + std::size_t(hash4(in + i)) * ways;
    const std::uint32_t head = load32(in + i);
    Match best;
    for (std::size_t w = 0; w < ways; ++w) {
        const std::int32_t candidate = slot[w];
        if (candidate < 0 || i - std::size_t(candidate) > maxDistance) continue;
        const std::size_t from = std::size_t(candidate);
        if (load32(in + from) != head) continue;
        std::size_t length = minMatch;
        while (i + length < n && in[from + length] == in[i + length]) ++length;
        if (length > best.length) best = {from, length};
    }
    for (std::size_t w = ways - 1; w > 0; --w) slot[w] = slot[w - 1];
    slot[0] = std::int32_t(i);
    return best;
}

inline void remember(const std::uint8_t* in, std::size_t i, std::vector<std::int32_t>& table) {
    std::int32_t* slot = table.data() + std::size_t(hash4(in + i)) * ways;
    for (std::size_t w = ways - 1; w > 0; --w) slot[w] = slot[w - 1];
    slot[0] = std::int32_t(i);
}

// Matching over a hash of 4-byte prefixes, taking a match one byte later when
// that one is longer. Gives up (false) once the payload reaches `limit`
// bytes, where a raw block would be as small.
bool encodeLzvn(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out, std::size_t limit,
                std::vector<std::int32_t>& table) {
    std::fill(table.begin(), table.end(), -1);
    LzvnWriter w(out);
    const std::size_t start = out.size();
    std::size_t anchor = 0;
    std::size_t i = 0;
    while (n >= minMatch && i <= n - minMatch) {
        Match m = findMatch(in, n, i, table);
        if (m.length == 0) {
            ++i;
            continue;
        }
        while (i + 1 <= n - minMatch) {
            const Match later = findMatch(in, n, i + 1, table);
            if (later.length <= m.length) break;
            ++i;
            m = later;
        }
        std::size_t from = m.from;
        std::size_t at = i;
        std::size_t length = m.length;
        while (at > anchor && from > 0 && in[from - 1] == in[at - 1]) --from, --at, ++length;
        w.match(in + anchor, at - anchor, at - from, length);
        if (out.size() - start >= limit) return false;
        const std::size_t next = at + length;
        // Index the matched stretch sparsely: enough for the next match to
        // find it, cheap on long runs.
        for (std::size_t j = i + 2; j + minMatch <= n && j < next; j += (j < i + 16 ? 1 : 4)) remember(in, j, table);
        i = anchor = next;
    }
    w.literals(in + anchor, n - anchor);
    w.end();
    return out.size() - start < limit;
}

}  // namespace

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> out;
    out.reserve(input.size() / 2 + 64);
    std::vector<std::uint8_t> payload;
    std::vector<std::int32_t> table((std::size_t(1) << hashBits) * ways);
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t n = std::min(blockInput, input.size() - at);
        const std::uint8_t* block = input.data() + at;
        payload.clear();
        // LZVN only where it beats the raw block, headers included.
        const std::size_t rawCost = rawHeaderSize + n;
        if (n >= 8 && encodeLzvn(block, n, payload, rawCost - lzvnHeaderSize, table)) {
            put32(out, lzvnMagic);
            put32(out, std::uint32_t(n));
            put32(out, std::uint32_t(payload.size()));
            out.insert(out.end(), payload.begin(), payload.end());
        } else {
            put32(out, rawMagic);
            put32(out, std::uint32_t(n));
            out.insert(out.end(), block, block + n);
        }
        at += n;
    }
    put32(out, endMagic);
    return out;
}

std::size_t encodeBuffer(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src) {
    const std::vector<std::uint8_t> stream = encode(src);
    if (stream.size() > dst.size()) return 0;
    std::memcpy(dst.data(), stream.data(), stream.size());
    return stream.size();
}

}  // namespace vel::lzfse

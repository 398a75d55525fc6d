#include "connections/lzfse/LzvnEncoder.h"

#include <algorithm>

namespace vel::lzfse {

namespace {

constexpr std::size_t lzvnWindow = 0xffff;
constexpr std::size_t minMatch = MatchFinder<4, 4>::minMatch;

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

}  // namespace

// Matching over the prefix hash, taking a match one byte later when that one
// is longer.
bool encodeLzvn(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out, std::size_t limit,
                MatchFinder<4, 4>& finder) {
    finder.reset(in, n, lzvnWindow);
    LzvnWriter w(out);
    const std::size_t start = out.size();
    std::size_t anchor = 0;
    std::size_t i = 0;
    while (n >= minMatch && i <= n - minMatch) {
        MatchFinder<4, 4>::Match m = finder.find(i);
        if (m.length == 0) {
            ++i;
            continue;
        }
        while (i + 1 <= n - minMatch) {
            const MatchFinder<4, 4>::Match later = finder.find(i + 1);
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
        for (std::size_t j = i + 2; j + minMatch <= n && j < next; j += (j < i + 16 ? 1 : 4)) finder.remember(j);
        i = anchor = next;
    }
    w.literals(in + anchor, n - anchor);
    w.end();
    return out.size() - start < limit;
}

}  // namespace vel::lzfse

#include "connections/lzfse/LzvnEncoder.h"

#include <algorithm>

namespace vel::lzfse {

namespace {

constexpr std::size_t lzvnWindow = 0xffff;

class LzvnWriter {
public:
    explicit LzvnWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void literals(const std::uint8_t* p, std::size_t n) {
        runs(0xe0, n, [&](std::size_t c) {
            out_.insert(out_.end(), p, p + c);
            p += c;
        });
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
        runs(0xf0, length, [](std::size_t) {});
    }

    // `n` in runs of the opcode family `op`: one byte `op | c` below 16,
    // else `op` and c - 16 for up to 271; `after(c)` follows each opcode.
    template <typename After>
    void runs(std::uint8_t op, std::size_t n, After after) {
        while (n > 0) {
            const std::size_t c = std::min<std::size_t>(n, 271);
            if (c >= 16) {
                out_.push_back(op);
                out_.push_back(std::uint8_t(c - 16));
            } else {
                out_.push_back(std::uint8_t(op | c));
            }
            after(c);
            n -= c;
        }
    }

    std::vector<std::uint8_t>& out_;
    std::size_t previous_ = 0;
};

}  // namespace

bool encodeLzvn(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out, std::size_t limit,
                MatchFinder<4, 4>& finder) {
    finder.reset(in, n, lzvnWindow);
    LzvnWriter w(out);
    const std::size_t start = out.size();
    // Every match is worth its opcode here; matched stretches are indexed
    // densely at first, enough for the next match to find them.
    const MatchFinder<4, 4>::ParseRules rules{
        .shortMatchReach = lzvnWindow, .goodEnough = std::size_t(-1), .denseIndex = 16, .sparseStep = 4};
    const std::size_t anchor = finder.parse(
        rules, [&](const std::uint8_t* literals, std::size_t count, std::size_t length, std::size_t distance) {
            w.match(literals, count, distance, length);
            return out.size() - start < limit;
        });
    if (anchor == finder.stopped) return false;
    w.literals(in + anchor, n - anchor);
    w.end();
    return out.size() - start < limit;
}

}  // namespace vel::lzfse

#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "connections/lzfse/LzfseFormat.h"

namespace vel::lzfse {

// Earlier occurrences of the bytes at a position, found through a hash of
// their first `MinMatch` (4 or 5) bytes: each hash slot remembers the last
// `Ways` positions that had it, so a search looks at a bounded number of
// candidates, and only matches of at least MinMatch bytes come back.
template <std::size_t Ways, std::size_t MinMatch>
class MatchFinder {
    static_assert(MinMatch == 4 || MinMatch == 5);

public:
    static constexpr std::size_t minMatch = MinMatch;

    struct Match {
        std::size_t from = 0;
        std::size_t length = 0;  // 0: none
    };

    explicit MatchFinder(int maxHashBits) : maxHashBits_(maxHashBits) {}

    // Forgets every position: matches are looked for in `in`, at most
    // `window` bytes back. Positions must fit 31 bits. Small inputs get a
    // small table, so that clearing it does not outweigh the search.
    void reset(const std::uint8_t* in, std::size_t size, std::size_t window) {
        in_ = in;
        size_ = size;
        window_ = window;
        hashBits_ = 10;
        while (hashBits_ < maxHashBits_ && (std::size_t(1) << hashBits_) < size) ++hashBits_;
        table_.assign((std::size_t(1) << hashBits_) * Ways, -1);
    }

    // The longest match for position i (i + minMatch <= size) among the
    // remembered positions, which then remember i too.
    Match find(std::size_t i) {
        std::int32_t* slot = slotFor(i);
        const std::uint32_t head = format::load32(in_ + i);
        Match best;
        for (std::size_t w = 0; w < Ways; ++w) {
            const std::int32_t candidate = slot[w];
            if (candidate < 0 || i - std::size_t(candidate) > window_) continue;
            const std::size_t from = std::size_t(candidate);
            if (format::load32(in_ + from) != head) continue;
            const std::size_t length = extend(from, i);
            if (length >= MinMatch && length > best.length) best = {from, length};
        }
        push(slot, i);
        return best;
    }

    void remember(std::size_t i) { push(slotFor(i), i); }

    // How a parse trades ratio for speed.
    struct ParseRules {
        // Matches of just MinMatch bytes are taken up to this far back.
        std::size_t shortMatchReach;
        // A match this long is taken without looking one byte further.
        std::size_t goodEnough;
        // A match's first bytes are remembered each, the rest one in `sparseStep`.
        std::size_t denseIndex;
        std::size_t sparseStep;
    };

    // Greedy matching over the whole input given to `reset`, with one step of
    // lookahead: a match one byte later wins when it is longer. Every
    // position without a match is looked up, even in long stretches: skipping
    // ahead there would miss a stretch repeated far later. Calls
    // emit(literals, count, length, distance) for each match, which answers
    // whether to go on. Answers where the literals after the last match
    // start, or `stopped` when emit said no.
    static constexpr std::size_t stopped = std::size_t(-1);
    template <typename Emit>
    std::size_t parse(const ParseRules& rules, Emit&& emit) {
        const std::uint8_t* in = in_;
        const std::size_t n = size_;
        std::size_t anchor = 0;
        std::size_t i = 0;
        while (n >= MinMatch && i <= n - MinMatch) {
            if (i + 8 <= n) prefetch(i + 1);
            Match m = find(i);
            if (m.length == MinMatch && i - m.from > rules.shortMatchReach) m.length = 0;
            if (m.length == 0) {
                ++i;
                continue;
            }
            while (m.length < rules.goodEnough && i + 1 <= n - MinMatch) {
                const Match later = find(i + 1);
                if (later.length <= m.length) break;
                ++i;
                m = later;
            }
            std::size_t from = m.from;
            std::size_t at = i;
            std::size_t length = m.length;
            while (at > anchor && from > 0 && in[from - 1] == in[at - 1]) --from, --at, ++length;
            if (!emit(in + anchor, at - anchor, length, at - from)) return stopped;
            const std::size_t next = at + length;
            for (std::size_t j = i + 2; j + MinMatch <= n && j < next;
                 j += (j < i + rules.denseIndex ? 1 : rules.sparseStep)) {
                remember(j);
            }
            i = anchor = next;
        }
        return anchor;
    }

    // Starts loading the slot of a position about to be looked up: the
    // table is larger than the nearest caches.
    void prefetch(std::size_t i) { __builtin_prefetch(slotFor(i)); }

private:
    std::int32_t* slotFor(std::size_t i) {
        std::uint64_t key = format::load32(in_ + i);
        if constexpr (MinMatch == 5) key |= std::uint64_t(in_[i + 4]) << 32;
        return table_.data() + std::size_t((key * 0x9e3779b97f4a7c15ull) >> (64 - hashBits_)) * Ways;
    }

    static void push(std::int32_t* slot, std::size_t i) {
        std::int32_t kept[Ways];
        std::memcpy(kept, slot, sizeof kept);
        slot[0] = std::int32_t(i);
        std::memcpy(slot + 1, kept, sizeof kept - sizeof kept[0]);
    }

    // How far the bytes at `from` go on equalling those at `at`, given that
    // the first four do; eight at a time while both have eight left.
    std::size_t extend(std::size_t from, std::size_t at) const {
        std::size_t length = 4;
        while (at + length + 8 <= size_) {
            std::uint64_t a, b;
            std::memcpy(&a, in_ + from + length, 8);
            std::memcpy(&b, in_ + at + length, 8);
            if (a != b) return length + std::size_t(std::countr_zero(a ^ b) >> 3);
            length += 8;
        }
        while (at + length < size_ && in_[from + length] == in_[at + length]) ++length;
        return length;
    }

    int maxHashBits_;
    int hashBits_ = 0;
    std::vector<std::int32_t> table_;
    const std::uint8_t* in_ = nullptr;
    std::size_t size_ = 0;
    std::size_t window_ = 0;
};

}  // namespace vel::lzfse

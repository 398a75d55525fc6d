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

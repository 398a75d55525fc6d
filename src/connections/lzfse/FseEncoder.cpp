#include "connections/lzfse/FseEncoder.h"

#include <algorithm>
#include <bit>

namespace vel::lzfse {

void normaliseFrequencies(const std::uint32_t* counts, int symbols, int states, std::uint16_t* freq) {
    std::uint64_t total = 0;
    for (int s = 0; s < symbols; ++s) total += counts[s];
    int sum = 0;
    for (int s = 0; s < symbols; ++s) {
        const std::uint64_t c = counts[s];
        int f = 0;
        if (c > 0) f = std::max(1, int((c * std::uint64_t(states) + total / 2) / total));
        freq[s] = std::uint16_t(f);
        sum += f;
    }
    // Rounding leaves the sum a little off. Each step moves the one state
    // whose move costs the fewest coded bits: a symbol of count c with f
    // states costs about c / f bits per state it gains or loses.
    while (sum != states) {
        int best = -1;
        double bestScore = 0;
        for (int s = 0; s < symbols; ++s) {
            const int f = freq[s];
            if (f == 0 || (sum > states && f == 1)) continue;
            const double c = double(counts[s]);
            const double score = sum > states ? -c / (f - 0.5) : c / (f + 0.5);
            if (best < 0 || score > bestScore) best = s, bestScore = score;
        }
        if (sum > states) {
            --freq[best];
            --sum;
        } else {
            ++freq[best];
            ++sum;
        }
    }
}

void FseEncoder::build(const std::uint16_t* freq, int symbols, int states) {
    states_ = std::uint32_t(states);
    const int statesClz = std::countl_zero(std::uint32_t(states));
    int start = 0;
    for (int s = 0; s < symbols; ++s) {
        Entry& e = entries_[std::size_t(s)];
        const int f = freq[s];
        e = {};
        if (f == 0) continue;
        // The decoder gives the symbol's first states k bits and the rest
        // k - 1; together their next states cover all the states once.
        const int k = std::countl_zero(std::uint32_t(f)) - statesClz;
        e.start = std::uint16_t(start);
        e.freq = std::uint16_t(f);
        e.k = std::uint8_t(k);
        e.threshold = std::uint16_t((f << k) - states);
        start += f;
    }
}

}  // namespace vel::lzfse

#pragma once

#include <array>
#include <cstdint>

// The encoding side of one finite-state entropy table. It is built from the
// very frequencies the block header carries, and walks the decoder's states
// backwards: the decoder hands each symbol's states out in one run, in symbol
// order, so encoding a symbol picks the state of that run whose transition
// leads to the state the decoder must reach next.
namespace vel::lzfse {

// Scales `counts` so that they sum to `states` exactly, leaving every symbol
// that occurs at least one state (the decoder cannot reach a symbol without
// one). The total of `counts` must be positive.
void normaliseFrequencies(const std::uint32_t* counts, int symbols, int states, std::uint16_t* freq);

class FseEncoder {
public:
    // `freq` sums to `states`, a power of two of at most 1024.
    void build(const std::uint16_t* freq, int symbols, int states);

    // Moves `state` back over `symbol`: afterwards `state` is the one the
    // decoder is in before reading it, and the low `bitCount` bits of `bits`
    // are what it reads to get from there to the old state.
    struct Step {
        std::uint32_t bits;
        int bitCount;
    };
    Step encode(std::uint32_t& state, int symbol) const {
        const Entry& e = entries_[std::size_t(symbol)];
        const int n = e.k - (state < e.threshold ? 1 : 0);
        const std::uint32_t bits = state & ((std::uint32_t(1) << n) - 1);
        state = e.start + ((state + states_) >> n) - e.freq;
        return {bits, n};
    }

private:
    struct Entry {
        std::uint16_t start = 0;      // the symbol's first state
        std::uint16_t freq = 0;       // its number of states
        std::uint16_t threshold = 0;  // next states below this take one bit less
        std::uint8_t k = 0;           // bits read from its first states
    };
    std::array<Entry, 256> entries_{};
    std::uint32_t states_ = 0;
};

}  // namespace vel::lzfse

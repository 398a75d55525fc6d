#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "connections/lzfse/FseEncoder.h"

namespace vel::lzfse {

// Gathers one packed-header (bvx2) block: its literals and its L, M, D
// triples, and then writes it with the literals and the triples each coded
// by tables fitted to this block alone.
class V2BlockEncoder {
public:
    // Whether `literals` more literals and a match of `length` still fit the
    // block: the decoder refuses blocks of more literals than a block holds,
    // and the triples are kept to what the reference encoder puts in one.
    bool fits(std::size_t literals, std::size_t length) const;
    bool empty() const { return rawBytes_ == 0; }
    std::size_t rawBytes() const { return rawBytes_; }

    // `count` literals at `p`, then `length` bytes (possibly 0) from
    // `distance` back.
    void add(const std::uint8_t* p, std::size_t count, std::size_t length, std::size_t distance);

    // Appends the block, header and payloads, to `out`, and starts a new one.
    void write(std::vector<std::uint8_t>& out);
    void clear();

private:
    struct Triple {
        std::uint32_t l;
        std::uint32_t m;
        std::uint32_t d;  // 0: the previous distance of the block
    };
    void addTriple(std::uint32_t l, std::uint32_t m, std::uint32_t d);
    // `count` (1 or more) literals with no match.
    void addLiteralsOnly(std::uint32_t count);
    // The steps of write. Fits the four tables to this block's symbols and
    // fills `freq` (frequencyCount entries) with their frequencies.
    void fitTables(std::uint16_t* freq);
    // The coded literals (a whole number of fours) or triples at `start`,
    // growing `out` as needed: their size in bytes, with the coder's final
    // states and the bits of padding in the last byte.
    std::size_t writeLiterals(std::vector<std::uint8_t>& out, std::size_t start, std::array<std::uint32_t, 4>& state,
                              int& padding) const;
    std::size_t writeTriples(std::vector<std::uint8_t>& out, std::size_t start, std::array<std::uint32_t, 3>& state,
                             int& padding) const;

    std::vector<std::uint8_t> literals_;
    std::vector<Triple> triples_;
    std::size_t rawBytes_ = 0;
    std::size_t previousDistance_ = 0;
    FseEncoder literalTable_, lTable_, mTable_, dTable_;
};

}  // namespace vel::lzfse

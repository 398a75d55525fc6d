#include <algorithm>
#include <cstring>
#include <vector>

#include "connections/lzfse/Lzfse.h"
#include "connections/lzfse/LzfseFormat.h"
#include "connections/lzfse/LzvnEncoder.h"
#include "connections/lzfse/MatchFinder.h"
#include "connections/lzfse/V2BlockEncoder.h"

namespace vel::lzfse {

namespace {

using namespace format;

// Matches are looked for within segments of this size, so that positions
// fit the finder's table.
using Finder = MatchFinder<4, 5>;

constexpr std::size_t segmentSize = std::size_t(1) << 30;

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Takes the parse's literals and matches, cuts them into blocks where a
// packed-header block fills up, and writes each block in whichever kind is
// smallest: packed-header FSE, LZVN or raw.
class BlockWriter {
public:
    BlockWriter(const std::uint8_t* input, std::vector<std::uint8_t>& out) : at_(input), out_(out) {}

    // `count` literals at `p`, then `length` bytes (possibly 0) from
    // `distance` back.
    void add(const std::uint8_t* p, std::size_t count, std::size_t length, std::size_t distance) {
        while (!block_.fits(count, length)) {
            if (!block_.empty()) {
                flush();
            } else if (!block_.fits(count, 0)) {
                // Literals enough for more than a whole block.
                block_.add(p, literalsPerBlock, 0, 0);
                flush();
                p += literalsPerBlock;
                count -= literalsPerBlock;
            } else {
                // A match longer than a block's triples carry: the rest
                // goes on from the same distance in the next block.
                const std::size_t piece = std::size_t(maxMatchLength) * 1000;
                block_.add(p, count, piece, distance);
                flush();
                p += count;
                count = 0;
                length -= piece;
            }
        }
        block_.add(p, count, length, distance);
    }

    void flush() {
        if (block_.empty()) return;
        const std::size_t n = block_.rawBytes();
        v2_.clear();
        std::size_t v2Cost = std::size_t(-1);
        if (n < lzvnPreferredBelow) {
            // Below this an FSE block's tables cost the decoder more time to
            // build than its few saved bytes are worth: LZVN, or raw where
            // LZVN cannot shrink the bytes.
            block_.clear();
        } else {
            block_.write(v2_);
            v2Cost = v2_.size();
        }
        emit(n, v2Cost);
    }

    // A whole input below the FSE line: it goes out as LZVN or raw without
    // a parse for a block it would never be written as.
    void smallInput(std::size_t n) {
        if (n > 0) emit(n, std::size_t(-1));
    }

    static constexpr std::size_t lzvnPreferredBelow = 4096;

private:
    // The next `n` bytes, as the smallest of the FSE block in v2_ (when it
    // was made: `v2Cost`), LZVN and raw.
    void emit(std::size_t n, std::size_t v2Cost) {
        const std::size_t rawCost = rawHeaderSize + n;
        const std::size_t best = std::min(v2Cost, rawCost);
        lzvn_.clear();
        // LZVN reaches back into nothing before its block, so it only has a
        // chance on small blocks; it gives up as soon as it cannot win.
        if (n >= 8 && n <= lzvnTryLimit && best > lzvnHeaderSize &&
            encodeLzvn(at_, n, lzvn_, best - lzvnHeaderSize, lzvnFinder_)) {
            put32(out_, lzvnMagic);
            put32(out_, std::uint32_t(n));
            put32(out_, std::uint32_t(lzvn_.size()));
            out_.insert(out_.end(), lzvn_.begin(), lzvn_.end());
        } else if (v2Cost < rawCost) {
            out_.insert(out_.end(), v2_.begin(), v2_.end());
        } else if (rawEnd_ == out_.size() && rawSize_ + n <= 0xffffffff) {
            // Incompressible stretches run on in the raw block before.
            rawSize_ += n;
            for (int i = 0; i < 4; ++i) out_[rawAt_ + 4 + std::size_t(i)] = std::uint8_t(rawSize_ >> (8 * i));
            out_.insert(out_.end(), at_, at_ + n);
            rawEnd_ = out_.size();
        } else {
            rawAt_ = out_.size();
            rawSize_ = n;
            put32(out_, rawMagic);
            put32(out_, std::uint32_t(n));
            out_.insert(out_.end(), at_, at_ + n);
            rawEnd_ = out_.size();
        }
        at_ += n;
    }

    // Devices' own encoders draw the line between LZVN and FSE blocks at
    // lzvnPreferredBelow too, so small requests decode at LZVN speed on both
    // sides.
    static constexpr std::size_t lzvnTryLimit = 16384;

    const std::uint8_t* at_;
    std::vector<std::uint8_t>& out_;
    V2BlockEncoder block_;
    std::vector<std::uint8_t> v2_;
    std::vector<std::uint8_t> lzvn_;
    MatchFinder<4, 4> lzvnFinder_{14};
    // The last raw block written: where it starts, its size, where it ends.
    std::size_t rawAt_ = 0;
    std::size_t rawSize_ = 0;
    std::size_t rawEnd_ = std::size_t(-1);
};

// Matches start at five bytes: a four-byte one costs a triple's bits for
// about what its literals would, which in state documents are mostly digits
// of a few bits each. Past 4 KB back the extra bits of D make a five-byte
// match no gain either.
void parse(const std::uint8_t* in, std::size_t n, Finder& finder, BlockWriter& blocks) {
    const Finder::ParseRules rules{.shortMatchReach = 4096, .goodEnough = 32, .denseIndex = 4, .sparseStep = 16};
    finder.reset(in, n, maxDistance);
    const std::size_t anchor = finder.parse(
        rules, [&](const std::uint8_t* literals, std::size_t count, std::size_t length, std::size_t distance) {
            blocks.add(literals, count, length, distance);
            return true;
        });
    if (anchor < n) blocks.add(in + anchor, n - anchor, 0, 0);
}

}  // namespace

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> out;
    out.reserve(input.size() / 4 + 64);
    BlockWriter blocks(input.data(), out);
    if (input.size() < BlockWriter::lzvnPreferredBelow) {
        blocks.smallInput(input.size());
    } else {
        Finder finder(15);
        for (std::size_t at = 0; at < input.size(); at += segmentSize) {
            parse(input.data() + at, std::min(segmentSize, input.size() - at), finder, blocks);
        }
        blocks.flush();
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

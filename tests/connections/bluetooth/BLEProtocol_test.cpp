#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectBLEFailure.h"
#include "connections/bluetooth/BLEError.h"
#include "connections/bluetooth/BLEFrames.h"
#include "connections/bluetooth/BLEProtocol.h"
#include "connections/lzfse/Lzfse.h"
#include "support/TempDir.h"

namespace vel::test {
namespace {

Bytes header(std::uint32_t n) {
    return {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes filled(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
    return b;
}

TEST(BLEProtocolTest, FramesPayloadsWithinTheirBounds) {
    struct Case {
        std::size_t size;
        bool framed;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{131'072, true}, Case{131'073, false}}) {
        SCOPED_TRACE(c.size);
        const Bytes payload = filled(c.size, 3);
        if (!c.framed) {
            expectFailure(BLEError::invalid, [&] { BLEProtocol::frame(payload); });
            continue;
        }
        EXPECT_EQ(BLEProtocol::frame(payload), concat({header(std::uint32_t(c.size)), payload}));
    }
}

TEST(BLEFramesTest, WaitsForWholeFrames) {
    BLEFrames frames;
    const Bytes payload = filled(300, 1);
    const Bytes framed = BLEProtocol::frame(payload);

    EXPECT_TRUE(frames.append({framed.data(), 3}).empty());
    EXPECT_EQ(frames.buffer.size(), 3u);
    // The header is complete, the payload is not.
    EXPECT_TRUE(frames.append({framed.data() + 3, 1}).empty());
    EXPECT_TRUE(frames.append({framed.data() + 4, 299}).empty());
    const std::vector<Bytes> got = frames.append({framed.data() + 303, 1});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], payload);
    EXPECT_TRUE(frames.buffer.empty());
}

TEST(BLEFramesTest, OneWriteMayCarrySeveralFramesAndThePartOfAnother) {
    const Bytes a = filled(5, 10), b = filled(1, 20), c = filled(40, 30);
    const Bytes stream = concat({BLEProtocol::frame(a), BLEProtocol::frame(b), BLEProtocol::frame(c)});

    BLEFrames whole;
    const std::vector<Bytes> got = whole.append({stream.data(), stream.size() - 10});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], a);
    EXPECT_EQ(got[1], b);
    EXPECT_EQ(whole.buffer.size(), 4 + 40 - 10u);

    // The same bytes one at a time give the same frames in the same order.
    BLEFrames bytewise;
    std::vector<Bytes> all;
    for (const std::uint8_t byte : stream) {
        for (Bytes& f : bytewise.append({&byte, 1})) all.push_back(std::move(f));
    }
    EXPECT_EQ(all, (std::vector<Bytes>{a, b, c}));
}

TEST(BLEFramesTest, RefusesLengthsOutOfBoundsKeepingTheBytes) {
    for (const std::uint32_t length : {0u, 131'073u, 0xffffffffu}) {
        SCOPED_TRACE(length);
        BLEFrames frames;
        const Bytes good = BLEProtocol::frame(filled(8, 1));
        const Bytes bytes = concat({good, header(length), {1, 2}});
        expectFailure(BLEError::invalid, [&] { frames.append(bytes); });
        // The good frame before it was taken; the bad header and its bytes stay.
        EXPECT_EQ(frames.buffer, concat({header(length), {1, 2}}));
    }
}

TEST(BLEFramesTest, HoldsAtMostTheLargestFramePlus512Bytes) {
    const Bytes full = BLEProtocol::frame(filled(131'072, 5));
    const Bytes nextStart = concat({header(131'072), filled(508, 9)});  // 512 bytes of the next frame
    {
        BLEFrames frames;
        const std::vector<Bytes> got = frames.append(concat({full, nextStart}));  // 131,588 bytes
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(frames.buffer, nextStart);
        // With 512 pending, one more byte than the rest of the largest frame is refused.
        const Bytes tooMuch = filled(131'076 + 1, 2);
        expectFailure(BLEError::invalid, [&] { frames.append(tooMuch); });
        EXPECT_EQ(frames.buffer, nextStart);
    }
    {
        BLEFrames frames;
        Bytes bytes = concat({full, nextStart});
        bytes.push_back(0);  // 131,589
        expectFailure(BLEError::invalid, [&] { frames.append(bytes); });
        EXPECT_TRUE(frames.buffer.empty());
    }
}

std::span<const std::uint8_t> span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(BLEProtocolTest, PacksTextUpToItsLimits) {
    const std::string json = readFile(sourceDir() / "tests" / "data" / "lzfse" / "state-1m.bin");
    ASSERT_EQ(json.size(), 1'000'000u);
    // Exactly 1,000,000 bytes: packs if it fits (a repetitive text does).
    const std::string repetitive(1'000'000, 'a');
    const Bytes packed = BLEProtocol::compress(span(repetitive));
    EXPECT_LE(packed.size(), BLEProtocol::packedCapacity);
    EXPECT_EQ(BLEProtocol::decompress(packed), Bytes(repetitive.begin(), repetitive.end()));

    expectFailure(BLEError::invalid, [&] { BLEProtocol::compress(span(repetitive + "a")); });
    // 1 MB of state JSON does not fit in the packing buffer.
    expectFailure(BLEError::invalid, [&] { BLEProtocol::compress(span(json)); });
    const std::string small = json.substr(0, 100'000);
    EXPECT_EQ(BLEProtocol::decompress(BLEProtocol::compress(span(small))), Bytes(small.begin(), small.end()));
}

TEST(BLEProtocolTest, UnpacksOnlyStreamsOfOneToAMillionBytes) {
    const std::string dir = (sourceDir() / "tests" / "data" / "lzfse").string();
    const std::string reference = readFile(dir + "/state-100k.lzfse");
    EXPECT_EQ(BLEProtocol::decompress(span(reference)).size(), 100'810u);

    const Bytes million(1'000'000, '7');
    const Bytes overMillion(1'000'001, '7');
    EXPECT_EQ(BLEProtocol::decompress(lzfse::encode(million)), million);

    const Bytes endOnly = {'b', 'v', 'x', '$'};
    const Bytes tooLong(131'073, 0);
    for (const Bytes& packed : {Bytes{}, tooLong, lzfse::encode(overMillion), endOnly, Bytes{'n', 'o', 'p', 'e'},
                                Bytes(reference.begin(), reference.begin() + 300)}) {
        SCOPED_TRACE(packed.size());
        expectFailure(BLEError::invalid, [&] { BLEProtocol::decompress(packed); });
    }
}

}  // namespace
}  // namespace vel::test

#include <gtest/gtest.h>

#include "platform/linux/network/QrencodeEncoder.h"

namespace vel {
namespace {

struct VersionCase {
    std::size_t length;
    int version;
};

TEST(QrSymbol, LevelMPicksTheSmallestVersion) {
    // Byte-mode capacities at level M: version 1 holds 14 bytes, 3 holds 42,
    // 4 holds 62 and 40 holds 2331. Level L or Q would put these lengths in
    // other versions (42 bytes are version 3 at L too, but 43 stay there).
    for (const auto& c :
         std::vector<VersionCase>{{1, 1}, {14, 1}, {15, 2}, {42, 3}, {43, 4}, {62, 4}, {63, 5}, {2331, 40}}) {
        auto symbol = encodeQrSymbol(std::string(c.length, 'a'));
        ASSERT_TRUE(symbol) << c.length;
        EXPECT_EQ(symbol->version, c.version) << c.length;
        EXPECT_EQ(symbol->width, 17 + 4 * c.version) << c.length;
        EXPECT_EQ(symbol->modules.size(), static_cast<std::size_t>(symbol->width * symbol->width));
    }
}

TEST(QrSymbol, RefusesWhatNoSymbolHolds) {
    EXPECT_EQ(encodeQrSymbol(""), std::nullopt);
    EXPECT_EQ(encodeQrSymbol(std::string(2332, 'a')), std::nullopt);
}

// The 7 x 7 finder pattern: a dark ring, a light ring and a dark 3 x 3 core.
bool finderModule(int x, int y) {
    int ring = std::max(std::abs(x - 3), std::abs(y - 3));
    return ring != 2;
}

TEST(QrImage, ScaledWithAQuietZoneAndFinderPatternsInPlace) {
    const std::string link =
        "https://controller.vellora.example/#endpoint=http%3A%2F%2F192.168.1.20%3A49217&token="
        "0123456789abcdef0123456789abcdef&key=BCdE";
    auto symbol = encodeQrSymbol(link);
    ASSERT_TRUE(symbol);
    auto image = QrencodeEncoder().image(link);
    ASSERT_TRUE(image);
    constexpr int scale = QrEncoder::scale, quiet = QrEncoder::quietZone;
    ASSERT_EQ(image->width, (symbol->width + 2 * quiet) * scale);
    ASSERT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width * image->width));

    const int border = quiet * scale;
    for (int y = 0; y < image->width; ++y) {
        for (int x = 0; x < image->width; ++x) {
            bool inBorder = x < border || y < border || x >= image->width - border || y >= image->width - border;
            if (inBorder) {
                ASSERT_FALSE(image->dark(x, y)) << x << "," << y;
                continue;
            }
            // Every pixel shows its module, so each module is a solid block.
            int mx = (x - border) / scale, my = (y - border) / scale;
            ASSERT_EQ(image->dark(x, y), symbol->modules[static_cast<std::size_t>(my * symbol->width + mx)])
                << x << "," << y;
        }
    }
    // Finder patterns at the top left, top right and bottom left, none at the
    // bottom right: the image is neither mirrored nor rotated.
    const int far = symbol->width - 7;
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            auto at = [&](int ox, int oy) { return image->dark(border + (ox + x) * scale, border + (oy + y) * scale); };
            EXPECT_EQ(at(0, 0), finderModule(x, y));
            EXPECT_EQ(at(far, 0), finderModule(x, y));
            EXPECT_EQ(at(0, far), finderModule(x, y));
        }
    }
    bool bottomRightIsFinder = true;
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            if (image->dark(border + (far + x) * scale, border + (far + y) * scale) != finderModule(x, y)) {
                bottomRightIsFinder = false;
            }
        }
    }
    EXPECT_FALSE(bottomRightIsFinder);
}

TEST(QrImage, SameTextSameImage) {
    QrencodeEncoder encoder;
    EXPECT_EQ(encoder.image("http://192.168.1.20:49217/plain?t=abc"),
              encoder.image("http://192.168.1.20:49217/plain?t=abc"));
    EXPECT_NE(encoder.image("http://192.168.1.20:49217/plain?t=abc"),
              encoder.image("http://192.168.1.20:49217/plain?t=abd"));
    EXPECT_EQ(encoder.image(""), std::nullopt);
}

}  // namespace
}  // namespace vel

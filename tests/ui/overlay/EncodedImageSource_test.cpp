#include "ui/overlay/EncodedImageSource.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <map>

#include "OverlayRenderFixture.h"

namespace vel::test {
namespace {

Bytes encoded(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return Bytes(data.begin(), data.end());
}

QImage asymmetric() {
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(QColor(0, 255, 0));
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(5, 3, QColor(0, 0, 255, 128));
    return image;
}

class EncodedImageSourceTest : public ::testing::Test {
public:
    void SetUp() override { ensureGuiApplication(); }
    EncodedImageSource source{[this](std::string_view id) -> std::optional<Bytes> {
        ++fetches;
        const auto it = files.find(std::string(id));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }};
    std::map<std::string, Bytes> files;
    int fetches = 0;
};

TEST_F(EncodedImageSourceTest, DecodesUprightWithStraightAlpha) {
    files["png"] = encoded(asymmetric(), "PNG");
    const auto image = source.image("png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 6);
    EXPECT_EQ(image->height, 4);
    const std::uint8_t* first = image->at(0, 0);
    EXPECT_EQ(first[0], 255);
    EXPECT_EQ(first[1], 0);
    const std::uint8_t* last = image->at(5, 3);
    EXPECT_EQ(last[2], 255);
    EXPECT_EQ(last[3], 128);
}

TEST_F(EncodedImageSourceTest, DecodesOncePerIdAndRemembersFailures) {
    files["a"] = encoded(asymmetric(), "PNG");
    files["b"] = encoded(asymmetric(), "JPEG");
    files["junk"] = Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    struct Step {
        std::string id;
        bool decoded;
        int fetches;
    };
    for (const Step& s :
         {Step{"a", true, 1}, Step{"a", true, 1}, Step{"b", true, 2}, Step{"b", true, 2}, Step{"missing", false, 3},
          Step{"missing", false, 3}, Step{"junk", false, 4}, Step{"a", true, 5}}) {
        EXPECT_EQ(source.image(s.id) != nullptr, s.decoded) << s.id;
        EXPECT_EQ(fetches, s.fetches) << s.id;
    }
    source.forget();
    source.image("a");
    EXPECT_EQ(fetches, 6);
}

TEST_F(EncodedImageSourceTest, RefusesPicturesBeyondTheLimits) {
    const Bytes wide = encoded(QImage(300, 2, QImage::Format_ARGB32), "PNG");
    EXPECT_EQ(decodeImage(wide, 200, 1000000), nullptr);
    EXPECT_EQ(decodeImage(wide, 400, 500), nullptr);
    EXPECT_NE(decodeImage(wide, 400, 600), nullptr);
    EXPECT_EQ(decodeImage({}, 400, 600), nullptr);
}

}  // namespace
}  // namespace vel::test

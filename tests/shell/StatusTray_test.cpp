#include "shell/StatusTray.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <memory>

namespace vel {
namespace {

// Painting text needs the font system, which needs an application; the
// offscreen platform gives one without a display.
class StatusTrayPaintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance()) return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    static void TearDownTestSuite() { app_.reset(); }

    static constexpr int size = 44;
    static inline int argc_ = 1;
    static inline char name_[] = "shell_tests";
    static inline char* argv_[] = {name_, nullptr};
    static inline std::unique_ptr<QGuiApplication> app_;
};

constexpr QRgb baseBlue = 0xFF2040C0;

enum class Expect { base, red, black, cleared };

struct PixelCase {
    const char* name;
    std::size_t waiting;
    SlidesPhase phase;
    int x;
    int y;
    Expect expect;
};

TEST_F(StatusTrayPaintTest, CountDiscAndLiveDotLandWhereTheyBelong) {
    QImage base(size, size, QImage::Format_ARGB32_Premultiplied);
    base.fill(QColor::fromRgba(baseBlue));
    const PixelCase cases[] = {
        // Top-right: the red disc only when someone waits.
        {"noWaitingNoDisc", 0, SlidesPhase::idle, 25, 11, Expect::base},
        {"waitingDisc", 3, SlidesPhase::idle, 25, 11, Expect::red},
        {"manyWaitingDisc", 250, SlidesPhase::idle, 33, 20, Expect::red},
        // Bottom-right: the dot and the clear ring around it only when live.
        {"idleNoDot", 0, SlidesPhase::idle, 35, 35, Expect::base},
        {"liveDot", 0, SlidesPhase::live, 35, 35, Expect::black},
        {"liveRingIsTransparent", 0, SlidesPhase::live, 25, 35, Expect::cleared},
        // The disc and the dot do not cover the rest of the icon.
        {"liveAndWaitingKeepsLeftSide", 5, SlidesPhase::live, 5, 30, Expect::base},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StatusBadge badge = StatusBadge::make(c.waiting, StatusImage::shown, c.phase);
        const QImage image = StatusTray::paint(&base, badge, c.waiting, size).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(size, size));
        const QRgb pixel = image.pixel(c.x, c.y);
        switch (c.expect) {
            case Expect::base:
                EXPECT_EQ(pixel, baseBlue);
                break;
            case Expect::red:
                EXPECT_EQ(qAlpha(pixel), 255);
                EXPECT_GT(qRed(pixel), 200);
                EXPECT_LT(qBlue(pixel), 60);
                break;
            case Expect::black:
                EXPECT_EQ(qAlpha(pixel), 255);
                EXPECT_LT(qRed(pixel) + qGreen(pixel) + qBlue(pixel), 30);
                break;
            case Expect::cleared:
                EXPECT_LT(qAlpha(pixel), 32);
                break;
        }
    }
}

TEST_F(StatusTrayPaintTest, WithoutPictureTheInitialStillShows) {
    const StatusBadge badge = StatusBadge::make(0, StatusImage::missing, SlidesPhase::idle);
    const QImage image = StatusTray::paint(nullptr, badge, 0, size).convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) opaque += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    // An empty icon would leave the tray item invisible and unclickable.
    EXPECT_GT(opaque, 20);
}

}  // namespace
}  // namespace vel

// The overlay's shape without a compositor: exactly the pixels that carry a
// mark, faint fringes left out, whatever the rows above them held.

#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>
#include <string>
#include <vector>

#include "ui/overlay/InkOverlayWindow.h"

namespace vel {
namespace {

struct Fill {
    QRect rect;
    int alpha;
};

QImage imageOf(int width, int height, const std::vector<Fill>& fills) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (const Fill& f : fills) {
        for (int y = f.rect.top(); y <= f.rect.bottom(); ++y) {
            for (int x = f.rect.left(); x <= f.rect.right(); ++x) {
                image.setPixel(x, y, qPremultiply(qRgba(255, 0, 0, f.alpha)));
            }
        }
    }
    return image;
}

TEST(InkOverlayShapeTest, TheShapeIsExactlyTheDrawnPixels) {
    struct Case {
        const char* name;
        int width;
        int height;
        std::vector<Fill> fills;
        QRegion expected;
    };
    const std::vector<Case> cases = {
        {"nothing drawn", 40, 30, {}, QRegion()},
        {"one block", 40, 30, {{QRect(3, 4, 10, 5), 255}}, QRegion(3, 4, 10, 5)},
        {"faint fringe left out", 40, 30, {{QRect(3, 4, 10, 5), 255}, {QRect(13, 4, 2, 5), 40}}, QRegion(3, 4, 10, 5)},
        {"touching the right edge and odd widths", 37, 9, {{QRect(30, 0, 7, 9), 200}}, QRegion(30, 0, 7, 9)},
        {"a single pixel", 8, 8, {{QRect(5, 6, 1, 1), 255}}, QRegion(5, 6, 1, 1)},
        {"two marks on shared rows",
         60,
         20,
         {{QRect(2, 2, 5, 10), 255}, {QRect(40, 5, 6, 10), 255}},
         QRegion(2, 2, 5, 10).united(QRegion(40, 5, 6, 10))},
        {"same colour rows apart",
         20,
         20,
         {{QRect(0, 0, 20, 2), 255}, {QRect(0, 10, 20, 2), 255}},
         QRegion(0, 0, 20, 2).united(QRegion(0, 10, 20, 2))},
        {"a dimmed frame", 30, 30, {{QRect(0, 0, 30, 30), 150}}, QRegion(0, 0, 30, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRegion shape = InkOverlayWindow::drawnRegion(imageOf(c.width, c.height, c.fills));
        EXPECT_EQ(shape, c.expected) << shape.rectCount() << " rectangles";
    }

    // A clear hole in the middle of a dimmed frame stays open.
    QImage dimmed = imageOf(30, 30, {{QRect(0, 0, 30, 30), 150}});
    for (int y = 10; y < 20; ++y) {
        for (int x = 10; x < 20; ++x) dimmed.setPixel(x, y, 0);
    }
    EXPECT_EQ(InkOverlayWindow::drawnRegion(dimmed), QRegion(0, 0, 30, 30).subtracted(QRegion(10, 10, 10, 10)));
}

// A changed part is read where it lies in the frame: its shape is the whole
// frame's within it, wherever it starts (inside a mark, past the frame's
// edge, at an offset that is no multiple of four) and whatever lies beside it.
TEST(InkOverlayShapeTest, APartOfTheFrameHasTheWholeFramesShapeWithinIt) {
    QImage frame = imageOf(61, 40,
                           {{QRect(2, 2, 5, 10), 255},
                            {QRect(40, 5, 6, 10), 255},
                            {QRect(13, 20, 30, 3), 180},
                            {QRect(13, 23, 30, 2), 40},
                            {QRect(0, 30, 61, 10), 150}});
    for (int y = 33; y < 37; ++y) {
        for (int x = 20; x < 27; ++x) frame.setPixel(x, y, 0);
    }
    const QRegion whole = InkOverlayWindow::drawnRegion(frame, 96);
    const std::vector<QRect> parts = {
        frame.rect(),          QRect(3, 3, 1, 1),     QRect(5, 0, 38, 21), QRect(41, 7, 3, 30), QRect(1, 19, 17, 5),
        QRect(50, 25, 40, 40), QRect(-5, -5, 12, 12), QRect(21, 31, 9, 9), QRect(0, 13, 61, 6), QRect(70, 70, 5, 5),
    };
    for (const QRect& part : parts) {
        SCOPED_TRACE(::testing::Message()
                     << part.x() << "," << part.y() << " " << part.width() << "x" << part.height());
        const QRegion shape = InkOverlayWindow::drawnRegion(frame, part, 96);
        const QRegion expected = whole.intersected(part);
        EXPECT_TRUE(shape.xored(expected).isEmpty())
            << "differs by " << shape.xored(expected).boundingRect().width() << "x"
            << shape.xored(expected).boundingRect().height() << " at " << shape.xored(expected).boundingRect().x()
            << "," << shape.xored(expected).boundingRect().y();
    }
}

}  // namespace
}  // namespace vel

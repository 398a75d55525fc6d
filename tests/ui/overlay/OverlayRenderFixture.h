#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "drawing/DrawingModel.h"
#include "drawing/ImageSource.h"
#include "drawing/OverlayGeometry.h"
#include "drawing/Tool.h"
#include "support/DrawnStrokes.h"
#include "support/InkCommands.h"
#include "support/OffscreenGui.h"
#include "ui/overlay/InkRenderer.h"

namespace vel::test {

// Text needs Qt's font database, which needs a GUI application; the offscreen
// platform gives one without a display.
inline void ensureGuiApplication() {
    offscreenGuiApp();
}

// Library images by id, as the image library would hand them out.
class MapImageSource : public ImageSource {
public:
    std::shared_ptr<const RgbaImage> image(std::string_view id) override {
        ++requests;
        const auto it = images.find(std::string(id));
        return it == images.end() ? nullptr : it->second;
    }
    std::map<std::string, std::shared_ptr<const RgbaImage>> images;
    int requests = 0;
};

struct Rgba {
    int r, g, b, a;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

class OverlayRenderTest : public ::testing::Test {
public:
    static constexpr double W = 1440;
    static constexpr double H = 900;

    void SetUp() override {
        ensureGuiApplication();
        renderer.setModel(&model);
        renderer.setImageSource(&images);
    }

    QImage frame(double dpr = 1) {
        image = renderer.paintImage(QSizeF(W, H), dpr).convertToFormat(QImage::Format_ARGB32);
        return image;
    }

    // Straight (not premultiplied) colour of the last frame at view point x, y.
    Rgba at(double x, double y) const {
        const double dpr = image.devicePixelRatio();
        const QColor c = image.pixelColor(static_cast<int>(x * dpr), static_cast<int>(y * dpr));
        return {c.red(), c.green(), c.blue(), c.alpha()};
    }

    static ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 3) {
        const bool ok = std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
                        std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance;
        if (ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << actual << " is not " << expected;
    }
    static ::testing::AssertionResult clear(const Rgba& actual) {
        if (actual.a == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << actual << " is not transparent";
    }

    InkStroke stroke(std::string tool, std::string color, double width, std::vector<InkPoint> points) {
        InkStroke s;
        s.id = "s" + std::to_string(++strokeCount);
        s.tool = std::move(tool);
        s.color = std::move(color);
        s.width = width;
        s.points = std::move(points);
        // A device always names a text's size; the overlay's own default.
        if (tool::shapeOf(s.tool) == ToolShape::textBox) s.fontSize = defaultFontSize;
        return s;
    }
    // Puts a finished mark on the drawing as a device would (see draw()).
    void add(const InkStroke& s) { ASSERT_TRUE(draw(model, clock, s)) << s.id; }
    // Takes every mark away, as "clear" does.
    void clearDrawing() { model.apply(ink::command("clear"), "test"); }
    // Only the marks of `tool`'s group fade, after `seconds`.
    void fadeOnly(const std::string& tool, double seconds) {
        const std::string group = DrawingModel::fadeGroup(tool);
        setFading(model, {.fadeTools = {group}, .timeoutSeconds = 5, .fadeSeconds = {{group, seconds}}});
    }

    ManualClock clock;
    DrawingModel model{clock};
    MapImageSource images;
    InkRenderer renderer{clock};
    QImage image;
    int strokeCount = 0;
};

// The test view's size and the plain colours the renderer tests paint with.
inline constexpr double W = OverlayRenderTest::W;
inline constexpr double H = OverlayRenderTest::H;
inline const Rgba red{255, 0, 0, 255};
inline const Rgba green{0, 255, 0, 255};
inline const Rgba blue{0, 0, 255, 255};
inline const Rgba yellow{255, 255, 0, 255};

// A point given in view pixels, in the model's coordinates.
inline InkPoint px(double x, double y, double pressure = 1) {
    return {x / OverlayRenderTest::W, y / OverlayRenderTest::H, pressure};
}

}  // namespace vel::test

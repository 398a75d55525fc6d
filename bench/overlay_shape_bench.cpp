// The overlay's shape without a compositor is recomputed for every frame it
// paints, up to 60 a second while lasers fade: one full-screen scan of the
// frame's alpha. Frames of a 1080p and a 4K screen, empty, with a few pen
// lines, and under a dimming spotlight that covers nearly everything. Then
// what a whole frame costs to put on the screen's own kind of window: the
// shape and the frame alone (as marks were shown before, see-through ones
// dark), or the shape with faint pixels too and the frame laid over the
// picture of what lies beneath (as the spotlight and the highlighter show
// now).

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "ui/overlay/InkOverlayWindow.h"

namespace {

enum Content { empty = 0, lines = 1, spotlight = 2 };

QImage frame(int width, int height, int content) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (content == lines) {
        painter.setPen(QPen(QColor(255, 59, 48), 6, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 12; ++i) {
            QPainterPath path;
            path.moveTo(width * 0.1, height * (0.1 + i * 0.07));
            path.cubicTo(width * 0.3, height * (0.05 + i * 0.07), width * 0.6, height * (0.2 + i * 0.07), width * 0.9,
                         height * (0.1 + i * 0.07));
            painter.drawPath(path);
        }
    } else if (content == spotlight) {
        QPainterPath dim;
        dim.addRect(0, 0, width, height);
        dim.addEllipse(QPointF(width / 2.0, height / 2.0), height * 0.16, height * 0.16);
        painter.fillPath(dim, QColor(0, 0, 0, 150));
    }
    return image;
}

void shape(benchmark::State& state) {
    const QImage image =
        frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    for (auto _ : state) {
        QRegion region = vel::InkOverlayWindow::drawnRegion(image);
        benchmark::DoNotOptimize(region);
    }
}

// A 1080p frame shown on a window without alpha: 0 the frame alone, 1 over
// the picture of what lies beneath.
void shownFrame(benchmark::State& state) {
    const QImage image = frame(1920, 1080, static_cast<int>(state.range(0)));
    const bool beneath = state.range(1) != 0;
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(QColor(40, 90, 160));
    QImage window(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        QRegion region = vel::InkOverlayWindow::drawnRegion(image, beneath ? 8 : 96);
        QPainter painter(&window);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (beneath) {
            painter.drawImage(0, 0, screen);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        painter.drawImage(0, 0, image);
        painter.end();
        benchmark::DoNotOptimize(region);
        benchmark::DoNotOptimize(window.constBits());
    }
}

}  // namespace

BENCHMARK(shownFrame)
    ->ArgNames({"content", "beneath"})
    ->Args({lines, 0})
    ->Args({lines, 1})
    ->Args({spotlight, 0})
    ->Args({spotlight, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(shape)
    ->ArgNames({"w", "h", "content"})
    ->Args({1920, 1080, empty})
    ->Args({1920, 1080, lines})
    ->Args({1920, 1080, spotlight})
    ->Args({3840, 2160, lines})
    ->Unit(benchmark::kMillisecond);

// The overlay's shape without a compositor is recomputed for every frame it
// paints, up to 60 a second while lasers fade: one full-screen scan of the
// frame's alpha. Frames of a 1080p and a 4K screen, empty, with a few pen
// lines, and under a dimming spotlight that covers nearly everything.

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

}  // namespace

BENCHMARK(shape)
    ->ArgNames({"w", "h", "content"})
    ->Args({1920, 1080, empty})
    ->Args({1920, 1080, lines})
    ->Args({1920, 1080, spotlight})
    ->Args({3840, 2160, lines})
    ->Unit(benchmark::kMillisecond);

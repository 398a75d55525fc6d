#include "ui/overlay/ConnectCodesPanel.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace vel {

namespace {

constexpr int cornerRadius = 14;
// Nothing to scan still leaves room for the close control and a line.
constexpr int emptyWidth = 240;
constexpr int emptyHeight = 96;

}  // namespace

ConnectCodesPanel::ConnectCodesPanel(OverlayWindowSystem* system) : system_(system) {
    // Past the window manager like the overlay, so that the overlay, kept
    // above every managed window, does not end up over the card.
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
             Qt::BypassWindowManagerHint);
    QSurfaceFormat format;
    format.setAlphaBufferSize(8);
    setFormat(format);
    setTitle(QStringLiteral("Vellora connection codes"));
}

QSize ConnectCodesPanel::fittingSize(const std::vector<Code>& codes) {
    if (codes.empty()) return {emptyWidth, emptyHeight};
    int width = padding * 2 + gap * static_cast<int>(codes.size() - 1);
    int tallest = 0;
    for (const Code& code : codes) {
        width += code.image.width;
        tallest = std::max(tallest, code.image.width);
    }
    return {std::max(width, emptyWidth), padding * 2 + closeSize + tallest + captionHeight};
}

QRect ConnectCodesPanel::closeRect(int width) {
    return {width - padding / 2 - closeSize, padding / 2, closeSize, closeSize};
}

void ConnectCodesPanel::show(const Screen& screen) {
    shownCodes_ = codes ? codes() : std::vector<Code>{};
    const QSize size = fittingSize(shownCodes_);
    const ScreenRect& frame = screen.frame;
    // Centred on the whole frame, panels included.
    setGeometry(static_cast<int>(frame.x + frame.width / 2 - size.width() / 2.0),
                static_cast<int>(frame.y + frame.height / 2 - size.height() / 2.0), size.width(), size.height());
    // Without a compositor the card's round corners would show black; the
    // window is cut to the card's shape instead.
    if (system_ && !system_->compositing()) {
        QImage shape(size, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter painter(&shape);
        QPainterPath card;
        card.addRoundedRect(QRectF(0, 0, size.width(), size.height()), cornerRadius, cornerRadius);
        painter.fillPath(card, Qt::black);
        painter.end();
        setMask(QRegion(QBitmap::fromImage(shape.createAlphaMask())));
    } else {
        setMask(QRegion());
    }
    shown_ = true;
    QRasterWindow::show();
    raise();
    if (system_) system_->keepOnTop(winId(), OverlayWindowSystem::Layer::companion);
    update();
}

void ConnectCodesPanel::hide() {
    if (!shown_) return;
    shown_ = false;
    if (system_) system_->release(winId());
    QRasterWindow::hide();
}

ConnectCodesPanel::~ConnectCodesPanel() {
    if (system_ && handle()) system_->release(winId());
}

void ConnectCodesPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, 0, width(), height()), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, width(), height()), cornerRadius, cornerRadius);
    painter.fillPath(card, QColor(28, 28, 32, 240));

    const QRect close = closeRect(width());
    painter.setPen(QPen(QColor(255, 255, 255, 200), 2, Qt::SolidLine, Qt::RoundCap));
    const QRect cross = close.adjusted(7, 7, -7, -7);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());

    int x = padding;
    const int top = padding + closeSize;
    for (const Code& code : shownCodes_) {
        QImage image(code.image.width, code.image.width, QImage::Format_RGB32);
        for (int row = 0; row < code.image.width; ++row) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int column = 0; column < code.image.width; ++column) {
                line[column] = code.image.dark(column, row) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            }
        }
        painter.drawImage(QPoint(x, top), image);
        painter.setPen(Qt::white);
        painter.drawText(QRect(x, top + code.image.width, code.image.width, captionHeight),
                         Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(code.caption));
        x += code.image.width + gap;
    }
}

void ConnectCodesPanel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && closeRect(width()).contains(event->position().toPoint()) && onClose) {
        onClose();
    }
}

}  // namespace vel

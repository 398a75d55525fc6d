#include "ui/overlay/BoardCloseButton.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace vel {

namespace {

class CloseButtonAccessible final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit CloseButtonAccessible(BoardCloseButton* button) : QAccessibleObject(button), button_(button) {}

    QWindow* window() const override { return button_; }
    QAccessibleInterface* parent() const override { return nullptr; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? QStringLiteral("Close whiteboard") : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !button_->showing();
        return state;
    }
    QRect rect() const override { return button_->geometry(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) button_->press();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    BoardCloseButton* button_;
};

}  // namespace

BoardCloseButton::BoardCloseButton(OverlayWindowSystem* system, std::function<void()> close)
    : system_(system), close_(std::move(close)) {
    // Past the window manager like the overlay, so that the overlay, kept
    // above every managed window, does not end up over the button.
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
             Qt::NoDropShadowWindowHint | Qt::BypassWindowManagerHint);
    QSurfaceFormat format;
    format.setAlphaBufferSize(8);
    setFormat(format);
    setTitle(QStringLiteral("Close whiteboard"));
    resize(size, size);
    // The round shape, so no square corners show where nothing blends them.
    setMask(QRegion(0, 0, size, size, QRegion::Ellipse));
    setCursor(Qt::PointingHandCursor);
}

QAccessibleInterface* BoardCloseButton::accessibleRoot() const {
    if (accessibleId_ != 0) {
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(accessibleId_)) return known;
    }
    auto* made = new CloseButtonAccessible(const_cast<BoardCloseButton*>(this));
    accessibleId_ = QAccessible::registerAccessibleInterface(made);
    return made;
}

void BoardCloseButton::show(int left, int top) {
    setPosition(left + margin, top + margin);
    if (showing_) return;
    showing_ = true;
    QRasterWindow::show();
    raise();
    if (system_) system_->keepOnTop(winId(), OverlayWindowSystem::Layer::companion);
}

void BoardCloseButton::hide() {
    if (!showing_) return;
    showing_ = false;
    if (system_) system_->release(winId());
    QRasterWindow::hide();
}

BoardCloseButton::~BoardCloseButton() {
    if (system_ && handle()) system_->release(winId());
}

void BoardCloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, 0, width(), height()), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF circle = QRectF(0, 0, width(), height()).adjusted(2, 2, -2, -2);
    QColor red = QColor::fromRgbF(0.86f, 0.19f, 0.17f);
    red.setAlphaF(hovering_ ? 1.0f : 0.9f);
    painter.setBrush(red);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.85f), 1.5));
    painter.drawEllipse(circle);
    const double inset = width() * 0.34;
    QPainterPath cross;
    cross.moveTo(inset, inset);
    cross.lineTo(width() - inset, height() - inset);
    cross.moveTo(width() - inset, inset);
    cross.lineTo(inset, height() - inset);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(cross);
}

void BoardCloseButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void BoardCloseButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (!QRectF(0, 0, width(), height()).contains(event->position())) return;
    press();
}

void BoardCloseButton::press() {
    if (close_) close_();
}

bool BoardCloseButton::event(QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        hovering_ = event->type() == QEvent::Enter;
        requestUpdate();
    }
    return QRasterWindow::event(event);
}

}  // namespace vel

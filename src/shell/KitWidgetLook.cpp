#include "shell/KitWidgetLook.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <algorithm>

#include "ui/kit/ButtonLook.h"
#include "ui/kit/qml/QmlTheme.h"

namespace vel {
namespace {

QString colour(kit::Swatch swatch) {
    return QString::fromStdString(kit::QmlTheme::table()[swatch].hex());
}

QString buttonRules(const QString& selector, kit::ButtonKind kind) {
    const auto face = [&](bool hovering, bool pressed, bool enabled) {
        const kit::ButtonLook look =
            kit::look({.kind = kind, .enabled = enabled, .hovering = hovering, .pressed = pressed});
        return QStringLiteral("background: %1; color: %2; border: 1px solid %3;")
            .arg(colour(look.fill), colour(look.text), colour(look.border));
    };
    return QStringLiteral(
               "%1 { %2 border-radius: 12px; min-height: 42px; padding: 0 16px; "
               "font-family: Quicksand; font-size: 13px; font-weight: 600; }"
               "%1:hover { %3 }"
               "%1:pressed { %4 }"
               "%1:disabled { %5 }"
               // The ring of the keyboard's place: the kit's focus blue, as wide as
               // the main window's, in place of the face's own outline.
               "%1:focus { border: 2px solid %6; }")
        .arg(selector, face(false, false, true), face(true, false, true), face(true, true, true),
             face(false, false, false), colour(kit::Swatch::focus));
}

}  // namespace

void KitWidgetLook::apply(QWidget& window) {
    const QString sheet =
        QStringLiteral(
            "QWidget#%1 { background: %2; }"
            "QLabel { color: %3; font-family: Inter; font-size: 13px; background: transparent; }"
            "QLabel[role=\"title\"] { font-family: Quicksand; font-size: 17px; font-weight: 700; }"
            "QLabel[role=\"muted\"] { color: %4; font-size: 12px; }"
            "QLabel[role=\"note\"] { color: %4; font-size: 11px; }"
            // The code to compare, in a monospaced face so 0 and O, 1 and l differ.
            "QLabel[role=\"code\"] { font-family: monospace; font-size: 24px; font-weight: 600; }"
            "QLabel[role=\"warning\"] { color: %5; font-size: 12px; font-weight: 500; }"
            "QCheckBox { color: %3; font-family: Inter; font-size: 13px; spacing: 8px; padding: 4px; "
            "border: 2px solid transparent; border-radius: 6px; }"
            "QCheckBox:focus { border: 2px solid %6; }")
            .arg(window.objectName(), colour(kit::Swatch::paper), colour(kit::Swatch::ink), colour(kit::Swatch::muted),
                 colour(kit::Swatch::coralInk), colour(kit::Swatch::focus)) +
        buttonRules(QStringLiteral("QPushButton"), kit::ButtonKind::plain) +
        buttonRules(QStringLiteral("QPushButton[primary=\"true\"]"), kit::ButtonKind::primary);
    window.setStyleSheet(sheet);
}

void KitWidgetLook::placeInWorkArea(QWidget& window) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    window.adjustSize();
    const QRect area = screen->availableGeometry();
    // The frame the manager adds is known only once the window has been
    // shown; before that a title bar's worth is kept free.
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    const int extraWidth = std::max(0, frame.width() - inside.width());
    const int extraHeight = std::max(frame.height() - inside.height(), window.isVisible() ? 0 : 32);
    const int width = std::min(window.width() + extraWidth, area.width());
    const int height = std::min(window.height() + extraHeight, area.height());
    const int left = area.left() + (area.width() - width) / 2;
    const int top = area.top() + (area.height() - height) / 2;
    window.move(left, top);
}

}  // namespace vel

#pragma once

#include <QRasterWindow>
#include <functional>

#include "app/ports/OverlayWindowSystem.h"

namespace vel {

// The round red button that closes the whiteboard: a small frameless window
// one step above the overlay, so it stays clickable while the overlay lets
// clicks through. It never takes focus; a press released outside it does
// nothing. Main thread only.
class BoardCloseButton final : public QRasterWindow {
public:
    static constexpr int size = 34;
    // Distance from the screen's left edge and below its top inset.
    static constexpr int margin = 16;

    // `close` runs when the presenter presses it, by the mouse or through
    // its press action.
    BoardCloseButton(OverlayWindowSystem* system, std::function<void()> close);
    ~BoardCloseButton() override;

    // Moves to the top left of the screen area at (left, top) and shows
    // itself once; every call moves it.
    void show(int left, int top);
    void hide();
    bool showing() const { return showing_; }
    // What a click on it does; its press action for assistive tools too.
    void press();

    // A button named "Close whiteboard" whose press action closes the board,
    // for screen readers and other assistive tools.
    QAccessibleInterface* accessibleRoot() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    OverlayWindowSystem* system_;
    std::function<void()> close_;
    bool showing_ = false;
    bool hovering_ = false;
    mutable unsigned accessibleId_ = 0;
};

}  // namespace vel

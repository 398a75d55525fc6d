#pragma once

class QWidget;

namespace vel {

// The shell's own small windows (a device's request, the quit question, the
// note after the first close) are widgets, not Qt Quick: this gives them the
// kit's look, so they read as part of the same program as the main window.
// Main thread only; needs a QApplication.
struct KitWidgetLook {
    // The kit's colours, fonts, button faces and keyboard focus ring on
    // `window` and everything in it. A button whose "primary" property is
    // true gets the primary face.
    static void apply(QWidget& window);

    // Moves a shown or about to be shown window fully inside the work area of
    // the screen under the pointer (the desktop's _NET_WORKAREA, which leaves
    // out panels and docks), centred there, frame included as far as the
    // window manager has told it.
    static void placeInWorkArea(QWidget& window);
};

}  // namespace vel

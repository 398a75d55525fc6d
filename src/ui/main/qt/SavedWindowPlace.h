#pragma once

#include <QRect>

#include <optional>
#include <string>
#include <vector>

namespace vel::ui {

// A window's place as it is kept between runs: the window's rectangle and
// the rectangle of the screen it was on, both in desktop coordinates, stored
// as eight numbers ("x y width height screenX screenY screenWidth
// screenHeight").
struct SavedWindowPlace {
    // The settings key of the main window's frame.
    static constexpr const char* mainWindowKey = "NSWindow Frame VelloraMain";

    QRect window;
    QRect screen;

    // Nullopt for text that is not eight whole numbers with a window and a
    // screen of some size.
    static std::optional<SavedWindowPlace> parse(const std::string& text);
    std::string text() const;

    // Where the window goes among the screens there are now: its saved place
    // when its screen is still one of them (moved inside that screen where it
    // would stick out), nullopt when that screen has gone.
    std::optional<QRect> placeAmong(const std::vector<QRect>& screens) const;
};

}  // namespace vel::ui

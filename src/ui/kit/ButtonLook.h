#pragma once

#include "ui/kit/Theme.h"

namespace vel::kit {

enum class ButtonKind { plain, primary };
enum class ButtonIntent { ordinary, destructive };

struct ButtonState {
    ButtonKind kind = ButtonKind::plain;
    ButtonIntent intent = ButtonIntent::ordinary;
    bool enabled = true;
    bool hovering = false;
    bool pressed = false;
    bool reduceMotion = false;
};

// Everything a button is drawn with in one state. Durations are those of the
// animation into this state, in milliseconds; 0 means the change is instant.
struct ButtonLook {
    Swatch fill = Swatch::surface;
    Swatch text = Swatch::ink;
    Swatch border = Swatch::control;
    double shadowOpacity = 0.035;
    double shadowRadius = 4;
    double shadowOffsetY = 2;
    double scale = 1;
    double opacity = 1;
    int pressDurationMs = 0;
    int hoverDurationMs = 0;

    friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

ButtonLook look(const ButtonState& state);

// Fixed measures of the kit, in logical pixels.
namespace metrics {
inline constexpr double buttonFontSize = 13;
inline constexpr double buttonInset = 16;
inline constexpr double buttonMinHeight = 44;
inline constexpr double buttonRadius = 12;
inline constexpr double borderWidth = 1;
inline constexpr double labelIconWidth = 18;
inline constexpr double labelSpacing = 9;
inline constexpr double brandDefaultWidth = 224;
inline constexpr double brandFallbackFontSize = 26;
// The press curve's control points, cubic Bézier from (0,0) to (1,1).
inline constexpr double pressCurve[4] = {0.22, 0.8, 0.24, 1};
}  // namespace metrics

// The logo's frame: its width and width × 128 / 625.
double brandHeight(double width);

}  // namespace vel::kit

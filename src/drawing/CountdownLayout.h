#pragma once

#include <optional>
#include <string>

#include "drawing/ColorParsing.h"
#include "drawing/DrawingRecords.h"
#include "drawing/OverlayGeometry.h"
#include "drawing/TextMeasurer.h"

namespace vel {

// The countdown pill stays this long after the end, reading "Time's up".
inline constexpr double timesUpFor = 6;
// While a countdown exists the pill is redrawn this often.
inline constexpr double countdownTick = 0.25;

// "m:ss" rounded up, so the last second reads 0:01; "Time's up" at and after
// the end. Nothing once the pill has stayed its time after the end.
std::optional<std::string> countdownText(double remaining);
// The font follows the screen width within 22...40.
double countdownFontSize(double boundsWidth);

struct CountdownPill {
    std::string text;
    InterfaceFont font;
    OverlayRect rect;
    double cornerRadius = 0;
    SrgbColor fill;  // alpha included
    // The coral ring of the last ten seconds.
    std::optional<OverlayRect> ring;
    double ringRadius = 0;
    double ringWidth = 3;
    OverlayPoint textOrigin;
};

inline constexpr SrgbColor countdownCoral{1, 0.384, 0.341, 1};

struct CountdownInsets {
    double top = 0;
    double bottom = 0;
};

// The pill for the model's countdown at wall time `now`; nothing when there
// is no countdown or its time after the end is over.
std::optional<CountdownPill> countdownPill(const std::optional<CountdownTimer>& timer, double now, OverlaySize bounds,
                                           CountdownInsets insets, const TextMeasurer& measurer);

}  // namespace vel

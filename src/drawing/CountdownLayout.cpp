#include "drawing/CountdownLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "drawing/OverlayHints.h"

namespace vel {

std::optional<std::string> countdownText(double remaining) {
    if (std::isnan(remaining) || remaining <= -timesUpFor) return std::nullopt;
    if (remaining <= 0) return std::string("Time's up");
    // Countdowns are at most 99 minutes; the bound only keeps the cast defined.
    const double n = std::min(std::ceil(remaining), 1e9);
    const long long seconds = static_cast<long long>(n);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return std::string(text);
}

double countdownFontSize(double boundsWidth) {
    return std::min(std::max(boundsWidth / 48, 22.0), 40.0);
}

std::optional<CountdownPill> countdownPill(const std::optional<CountdownTimer>& timer, double now, OverlaySize bounds,
                                           CountdownInsets insets, const TextMeasurer& measurer) {
    if (!timer) return std::nullopt;
    const double remaining = timer->endsAt - now;
    std::optional<std::string> text = countdownText(remaining);
    if (!text) return std::nullopt;

    CountdownPill pill;
    const double f = countdownFontSize(bounds.width);
    pill.font = {f, FontWeight::semibold, DigitWidth::tabular};
    const OverlaySize size = measurer.measure(*text, pill.font);
    pill.text = std::move(*text);
    const double width = size.width + 1.4 * f;
    const double height = size.height + 0.8 * f;

    double x = bounds.width - width - 24;
    double y = bounds.height - insets.bottom - height - 24;
    if (timer->x && timer->y) {
        x = std::min(std::max(*timer->x * bounds.width - width / 2, 8.0), bounds.width - width - 8);
        y = std::min(std::max(*timer->y * bounds.height - height / 2, insets.top + 8),
                     bounds.height - insets.bottom - height - 8);
    }
    pill.rect = {x, y, width, height};
    pill.cornerRadius = height / 2;

    if (remaining <= 0) {
        pill.fill = countdownCoral;
        // One pulse a second, between half and full strength.
        pill.fill.alpha = 0.75 + 0.25 * std::cos(2 * std::numbers::pi * now);
    } else {
        pill.fill = {panelGray, panelGray, panelGray, 0.86};
        if (std::ceil(remaining) <= 10) {
            pill.ring = pill.rect.inset(1.5, 1.5);
            pill.ringRadius = height / 2 - 1.5;
        }
    }
    pill.textOrigin = {x + 0.7 * f, y + 0.4 * f};
    return pill;
}

}  // namespace vel

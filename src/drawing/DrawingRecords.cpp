#include "drawing/DrawingRecords.h"

#include <algorithm>
#include <cmath>

namespace vel {

void PresentationZoom::update(double newScale, double newX, double newY) {
    if (!std::isfinite(newScale) || !std::isfinite(newX) || !std::isfinite(newY)) return;
    scale = std::clamp(newScale, 1.0, 4.0);
    const double h = 0.5 / scale;
    x = std::clamp(newX, h, 1.0 - h);
    y = std::clamp(newY, h, 1.0 - h);
}

}  // namespace vel

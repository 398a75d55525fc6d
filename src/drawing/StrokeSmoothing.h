#pragma once

#include <optional>
#include <vector>

#include "drawing/DrawingRecords.h"

namespace vel {

// Takes the tremor of a hand or finger out of a stroke for drawing: resamples
// the polyline at an even spacing along its length, then runs three passes of
// a triangular moving average whose radius (2...20 samples) follows the
// strength (absent: a medium radius). Pressure travels with x and y but plays
// no part in distances. The first and last input points are kept exactly.
// Pure; the stored stroke is never changed.
std::vector<InkPoint> stabilizedPoints(const std::vector<InkPoint>& points, std::optional<double> strength);

}  // namespace vel

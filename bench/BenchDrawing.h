#pragma once
// Drawing input for the benchmarks: what devices send, at full precision.

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "drawing/DrawingRecords.h"
#include "support/InkCommands.h"

namespace vel::bench {

// Full-precision coordinates and pressures, as a finger on glass produces them.
inline std::vector<InkPoint> randomPoints(std::size_t count, std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<InkPoint> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) points.push_back({unit(random), unit(random), 0.1 + 0.9 * unit(random)});
    return points;
}

// A hand's path: short steps from a random start, within the screen.
inline std::vector<InkPoint> handPath(std::size_t count, std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<InkPoint> points;
    double x = 0.1 + 0.8 * unit(random);
    double y = 0.1 + 0.8 * unit(random);
    double heading = 6.283 * unit(random);
    for (std::size_t i = 0; i < count; ++i) {
        heading += 0.6 * (unit(random) - 0.5);
        x = std::clamp(x + 0.002 * std::cos(heading), 0.0, 1.0);
        y = std::clamp(y + 0.003 * std::sin(heading), 0.0, 1.0);
        points.push_back({x, y, 0.3 + 0.7 * unit(random)});
    }
    return points;
}

// A smoothed pen stroke starting with `points`.
inline InkCommand beginCommand(const std::string& id, std::vector<InkPoint> points) {
    InkStroke s = test::ink::stroke(id, "pen", "#ff5a54", 4, std::move(points));
    s.smooth = true;
    s.smoothing = 4;
    return test::ink::begin(std::move(s));
}

}  // namespace vel::bench

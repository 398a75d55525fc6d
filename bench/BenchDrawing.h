#pragma once
// Drawing input for the benchmarks: what devices send, at full precision.

#include <random>
#include <string>
#include <vector>

#include "drawing/DrawingRecords.h"

namespace vel::bench {

// Full-precision coordinates and pressures, as a finger on glass produces them.
inline std::vector<InkPoint> randomPoints(std::size_t count, std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<InkPoint> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) points.push_back({unit(random), unit(random), 0.1 + 0.9 * unit(random)});
    return points;
}

// A smoothed pen stroke starting with `points`.
inline InkCommand beginCommand(const std::string& id, std::vector<InkPoint> points) {
    InkCommand c;
    c.kind = "begin";
    InkStroke s;
    s.id = id;
    s.tool = "pen";
    s.color = "#ff5a54";
    s.width = 4;
    s.smooth = true;
    s.smoothing = 4;
    s.points = std::move(points);
    c.stroke = std::move(s);
    return c;
}

inline InkCommand endCommand(const std::string& id) {
    InkCommand c;
    c.kind = "end";
    c.strokeID = id;
    return c;
}

}  // namespace vel::bench

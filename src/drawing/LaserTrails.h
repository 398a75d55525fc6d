#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "drawing/DrawingRecords.h"

namespace vel {

// The fading glow behind each laser pointer. The model keeps only the latest
// points of a laser stroke in progress; this remembers when each point was
// first seen so the renderer can fade it out, keeps a dot at the pointer, and
// lets the dot fade once the stroke is no longer in progress.
//
// Every "now" is monotonic uptime in seconds (Clock::uptime).
// Main thread only.
class LaserTrails {
public:
    // How long a trail point lives after it was first seen; the renderer fades
    // each segment over the same time.
    static constexpr double fade = 0.45;
    // How long the dot lasts after the stroke was seen to have ended.
    static constexpr double dotFade = 0.3;

    struct TrailPoint {
        InkPoint point;
        double at = 0;  // uptime at which the point was first seen
    };

    struct Trail {
        std::vector<TrailPoint> points;  // drawing order, none older than `fade`
        InkPoint dot{0.5, 0.5, 1};       // the pointer's latest position
        std::optional<double> endedAt;   // when the stroke was first found no longer in progress
        std::string color = "#ff6257";
        double width = 5;
    };

    // Ordered by stroke id so that overlapping trails draw in a stable order.
    using Trails = std::map<std::string, Trail>;

    LaserTrails() = default;

    // Adds the stroke's points that arrived since the last update and moves
    // the dot. Anything but a "laser" stroke with points is ignored.
    void update(const InkStroke& stroke, double now);

    // Drops faded points; starts the dot's fade for trails whose stroke is no
    // longer among `activeIds` and removes them once dot and points are gone.
    void retain(const std::unordered_set<std::string>& activeIds, double now);

    bool isEmpty() const { return trails_.empty(); }
    void clear() { trails_.clear(); }
    const Trails& trails() const { return trails_; }

private:
    Trails trails_;
};

}  // namespace vel

#include "drawing/LaserTrails.h"

#include <cstddef>

#include "drawing/Tool.h"

namespace vel {
namespace {

// Uptime values are sums of binary fractions: a point stamped 2.0 and looked
// at 2.45 computes as 0.45000000000000018 s old. An age within a microsecond
// of a limit counts as exactly at the limit, so a point exactly `fade` old
// stays whatever the clock's magnitude; a microsecond is far below a frame.
constexpr double trailTimeTolerance = 1e-6;

bool olderThan(double now, double at, double limit) {
    return now - at > limit + trailTimeTolerance;
}

void pruneFaded(LaserTrails::Trail& trail, double now) {
    std::erase_if(trail.points,
                  [now](const LaserTrails::TrailPoint& p) { return olderThan(now, p.at, LaserTrails::fade); });
}

// Index of the first point that arrived since the trail last saw the stroke.
// The model keeps only the latest points of a laser stroke, so the trail
// finds its place by the dot, the last point it saw; pressure is not compared
// because the position alone identifies where the pointer was.
std::size_t firstNewPoint(const LaserTrails::Trail& trail, const std::vector<InkPoint>& points) {
    for (std::size_t i = points.size(); i-- > 0;) {
        if (points[i].x == trail.dot.x && points[i].y == trail.dot.y) return i + 1;
    }
    // The dot's position has left the model's window: everything is new.
    return 0;
}

}  // namespace

void LaserTrails::update(const InkStroke& stroke, double now) {
    if (!tool::leavesTrail(stroke.tool) || stroke.points.empty()) return;

    const auto [it, created] = trails_.try_emplace(stroke.id);
    Trail& trail = it->second;
    const std::size_t first = created ? 0 : firstNewPoint(trail, stroke.points);
    for (std::size_t i = first; i < stroke.points.size(); ++i)
        trail.points.push_back(TrailPoint{stroke.points[i], now});
    pruneFaded(trail, now);

    trail.dot = stroke.points.back();
    trail.color = stroke.color;
    trail.width = stroke.width;
    trail.endedAt.reset();
}

void LaserTrails::retain(const std::unordered_set<std::string>& activeIds, double now) {
    for (auto it = trails_.begin(); it != trails_.end();) {
        Trail& trail = it->second;
        pruneFaded(trail, now);
        if (!activeIds.contains(it->first)) {
            if (!trail.endedAt) {
                trail.endedAt = now;
            } else if (olderThan(now, *trail.endedAt, dotFade) && trail.points.empty()) {
                it = trails_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

}  // namespace vel

#include "drawing/RemoteInkPlayback.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "drawing/Tool.h"

namespace vel {
namespace {

// A new stroke's first burst is revealed over this long.
constexpr double firstRevealSeconds = 0.06;
// Later bursts take half the time since the previous reveal began, within
// these bounds: short enough to keep up with the pen, long enough to be seen.
constexpr double shortestRevealSeconds = 0.04;
constexpr double longestRevealSeconds = 0.12;

// Uptime values are sums of binary fractions, so a reveal that has just ended
// can compute as a hair short of its end. Within a microsecond (far below a
// frame, far above the rounding of any uptime) a reveal counts as over, so
// the stroke is handed back whole and the redraw timer stops on the same frame.
constexpr double playbackTimeTolerance = 1e-6;
// Likewise a reveal position within a hair of a whole point counts as that
// point, so no needless in-between point is added.
constexpr double indexTolerance = 1e-9;

constexpr double clampDuration(double seconds) {
    // Written so that a NaN falls to the shortest reveal instead of poisoning the track.
    if (seconds > longestRevealSeconds) return longestRevealSeconds;
    if (seconds >= shortestRevealSeconds) return seconds;
    return shortestRevealSeconds;
}

InkPoint between(const InkPoint& a, const InkPoint& b, double t) {
    return InkPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.pressure + (b.pressure - a.pressure) * t};
}

}  // namespace

double RemoteInkPlayback::position(const Track& track, double now) {
    const double last = static_cast<double>(track.count) - 1;
    const double elapsed = now - track.start;
    // Exactly the last point once the reveal is over; from + (last - from) × 1
    // can round below it and would keep cutting a finished stroke.
    if (elapsed >= track.duration - playbackTimeTolerance) return last;
    double f = elapsed / track.duration;
    if (!(f > 0)) f = 0;  // before the start, or NaN
    return track.from + (last - track.from) * f;
}

void RemoteInkPlayback::receive(const InkStroke& stroke, double now) {
    const Tool* owner = tool::ofStroke(stroke.tool);
    if (!owner || owner->reveal != ToolReveal::gradual) return;
    const std::size_t n = stroke.points.size();
    if (n == 0) return;

    double p = 0;
    double d = firstRevealSeconds;
    const auto it = tracks_.find(stroke.id);
    if (it != tracks_.end()) {
        // The same state again: let the running reveal go on undisturbed.
        if (it->second.count == n) return;
        // Continue from where the drawing is on screen now.
        p = position(it->second, now);
        d = 0.5 * (now - it->second.start);
    }
    const Track track{n, std::min(p, static_cast<double>(n) - 1), now, clampDuration(d)};
    if (it != tracks_.end()) {
        it->second = track;
    } else {
        tracks_.emplace(stroke.id, track);
    }
}

RemoteInkPlayback::Displayed RemoteInkPlayback::displayed(const InkStroke& stroke, double now) const {
    const auto it = tracks_.find(stroke.id);
    const std::size_t n = stroke.points.size();
    // Without a track, or when the model holds another state than the one last
    // received, there is nothing sensible to cut: show the stroke as it is.
    if (it == tracks_.end() || it->second.count != n) return Displayed(stroke);

    const double b = position(it->second, now);
    double whole = std::floor(b);
    double fraction = b - whole;
    if (fraction > 1 - indexTolerance) {
        whole += 1;
        fraction = 0;
    } else if (fraction < indexTolerance) {
        fraction = 0;
    }
    const auto e = static_cast<std::size_t>(whole);
    if (e + 1 >= n) return Displayed(stroke);

    // Copy only the revealed prefix, never the whole point list.
    InkStroke cut;
    cut.id = stroke.id;
    cut.tool = stroke.tool;
    cut.color = stroke.color;
    cut.width = stroke.width;
    cut.smooth = stroke.smooth;
    cut.smoothing = stroke.smoothing;
    cut.text = stroke.text;
    cut.fontName = stroke.fontName;
    cut.fontSize = stroke.fontSize;
    cut.bold = stroke.bold;
    cut.italic = stroke.italic;
    cut.underline = stroke.underline;
    cut.expiresAt = stroke.expiresAt;
    cut.points.reserve(e + 2);
    cut.points.assign(stroke.points.begin(), stroke.points.begin() + static_cast<std::ptrdiff_t>(e + 1));
    if (fraction > 0) cut.points.push_back(between(stroke.points[e], stroke.points[e + 1], fraction));
    return Displayed(stroke, std::move(cut));
}

bool RemoteInkPlayback::isAnimating(double now) const {
    for (const auto& [id, track] : tracks_) {
        const double last = static_cast<double>(track.count) - 1;
        if (track.from < last && now - track.start < track.duration - playbackTimeTolerance) return true;
    }
    return false;
}

void RemoteInkPlayback::retain(const std::unordered_set<std::string>& ids) {
    std::erase_if(tracks_, [&](const auto& entry) { return !ids.contains(entry.first); });
}

}  // namespace vel

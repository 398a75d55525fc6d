#include "drawing/StrokeSmoothing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vel {

namespace {

// Plain sqrt where the squares are safe: hypot is several times slower and
// this runs for every point of every smoothed stroke on every redraw. Squares
// that underflow or overflow would turn a real distance into 0 or infinity.
double distance(const InkPoint& a, const InkPoint& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double squared = dx * dx + dy * dy;
    if (squared >= std::numeric_limits<double>::min() && squared <= std::numeric_limits<double>::max())
        return std::sqrt(squared);
    return std::hypot(dx, dy);
}

int smoothingRadius(std::optional<double> strength) {
    if (!strength || !std::isfinite(*strength)) return 8;
    if (*strength < 1) return 2;
    return static_cast<int>(2 * std::min(*strength, 10.0));
}

std::vector<InkPoint> resampled(const std::vector<InkPoint>& points, const std::vector<double>& segments,
                                double length) {
    // The floor keeps short strokes coarse; the L/4000 term bounds the
    // smoothing work of long ones whatever their input point count.
    const double spacing = std::max(length / 4000, 0.004);
    std::vector<InkPoint> out;
    const double estimate = length / spacing;  // NaN when the length is infinite
    out.reserve((estimate < 4100 ? static_cast<std::size_t>(estimate) : 4100) + 2);
    out.push_back(points.front());
    double covered = 0;
    // Grown by repeated addition, not recomputed as k * spacing: the two differ
    // in the last bits, and that decides whether a sample just short of a
    // segment's end is emitted, so the drawn shape depends on it.
    double next = spacing;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const InkPoint& a = points[i - 1];
        const InkPoint& b = points[i];
        const double d = segments[i - 1];
        if (d > 0) {
            while (next < covered + d) {
                const double f = (next - covered) / d;
                out.push_back(
                    {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.pressure + (b.pressure - a.pressure) * f});
                next += spacing;
            }
        }
        covered += d;
    }
    out.push_back(points.back());
    return out;
}

// One triangular pass: weights R+1-|k| over k = -R...R, indices past either
// end repeating the end point. Reads only `in`, so no output feeds back.
void smoothPass(const std::vector<InkPoint>& in, std::vector<InkPoint>& out, int radius) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(in.size());
    const std::ptrdiff_t r = radius;
    const double weightSum = static_cast<double>(radius + 1) * (radius + 1);
    out.front() = in.front();
    out.back() = in.back();
    for (std::ptrdiff_t j = 1; j < n - 1; ++j) {
        double x = 0, y = 0, p = 0;
        if (j - r >= 0 && j + r <= n - 1) {
            const InkPoint* centre = in.data() + j;
            for (std::ptrdiff_t k = -r; k <= r; ++k) {
                const double w = static_cast<double>(r + 1 - (k < 0 ? -k : k));
                x += centre[k].x * w;
                y += centre[k].y * w;
                p += centre[k].pressure * w;
            }
        } else {
            for (std::ptrdiff_t k = -r; k <= r; ++k) {
                const InkPoint& q = in[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(j + k, 0, n - 1))];
                const double w = static_cast<double>(r + 1 - (k < 0 ? -k : k));
                x += q.x * w;
                y += q.y * w;
                p += q.pressure * w;
            }
        }
        out[static_cast<std::size_t>(j)] = {x / weightSum, y / weightSum, p / weightSum};
    }
}

}  // namespace

std::vector<InkPoint> stabilizedPoints(const std::vector<InkPoint>& points, std::optional<double> strength) {
    if (points.size() < 3) return points;

    std::vector<double> segments(points.size() - 1);
    double length = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        segments[i - 1] = distance(points[i - 1], points[i]);
        length += segments[i - 1];
    }
    // Also catches NaN coordinates, which leave nothing to measure along.
    if (!(length > 0)) return {points.front()};

    std::vector<InkPoint> current = resampled(points, segments, length);
    if (current.size() <= 2) return current;

    const int radius = smoothingRadius(strength);
    std::vector<InkPoint> next(current.size());
    for (int pass = 0; pass < 3; ++pass) {
        smoothPass(current, next, radius);
        current.swap(next);
    }
    return current;
}

}  // namespace vel

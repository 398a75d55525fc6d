#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "drawing/DrawingRecords.h"

namespace vel {

// Device pen strokes arrive in bursts, one per request or Bluetooth message.
// Drawn as they arrive they would grow in visible jumps; this smooths each
// burst into a short, steady reveal paced by the rhythm of the bursts. It only
// shapes what is drawn: the model always holds every point.
//
// Every "now" is monotonic uptime in seconds (Clock::uptime), never wall time,
// so a change of the system clock cannot freeze or skip a reveal.
// Main thread only.
class RemoteInkPlayback {
public:
    // What to draw for one stroke at one moment. While the stroke is fully
    // revealed (the common case on every frame) it refers to the caller's
    // stroke without copying it; only a running reveal holds a cut copy. It
    // therefore must not outlive the stroke given to displayed().
    class Displayed {
    public:
        const InkStroke& stroke() const { return cut_ ? *cut_ : *whole_; }
        const InkStroke& operator*() const { return stroke(); }
        const InkStroke* operator->() const { return &stroke(); }
        // True when only part of the stroke is shown.
        bool isCut() const { return cut_.has_value(); }

    private:
        friend class RemoteInkPlayback;
        explicit Displayed(const InkStroke& whole) : whole_(&whole) {}
        Displayed(const InkStroke& whole, InkStroke cut) : whole_(&whole), cut_(std::move(cut)) {}

        const InkStroke* whole_;
        std::optional<InkStroke> cut_;
    };

    RemoteInkPlayback() = default;

    // Records the stroke's latest state and starts (or continues) its reveal.
    // Only "pen" strokes with points are revealed gradually.
    void receive(const InkStroke& stroke, double now);

    // The stroke as it should be drawn at `now`.
    [[nodiscard]] Displayed displayed(const InkStroke& stroke, double now) const;
    // A temporary would leave the result dangling.
    Displayed displayed(InkStroke&&, double) const = delete;

    // True while at least one reveal is still running; drives the redraw timer.
    bool isAnimating(double now) const;

    // Forgets every stroke whose id is not in `ids` (the strokes still in the
    // model), so tracks live exactly as long as their strokes.
    void retain(const std::unordered_set<std::string>& ids);

    // Number of strokes being tracked.
    std::size_t size() const { return tracks_.size(); }

private:
    struct Track {
        std::size_t count = 0;  // points of the stroke when last received
        double from = 0;        // reveal position where the current reveal began
        double start = 0;       // uptime at which it began
        double duration = 0;    // its length in seconds
    };

    static double position(const Track& track, double now);

    std::unordered_map<std::string, Track> tracks_;
};

}  // namespace vel

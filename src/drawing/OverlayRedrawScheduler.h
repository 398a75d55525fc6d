#pragma once

#include <functional>
#include <optional>

#include "base/MainQueue.h"

namespace vel {

// The overlay's own redraws that no model change asks for: the end of a top
// hint and the 4 Hz countdown. Each purpose has at most one pending task,
// whatever the frame rate: a frame that wants the hint redraw again moves the
// one task instead of queueing another, so a hint shown during a 60 Hz laser
// animation does not leave hundreds of one-shots behind. Main thread only.
class OverlayRedrawScheduler {
public:
    // `redraw` asks the view for a frame; the queue must outlive this object.
    OverlayRedrawScheduler(MainQueue& queue, std::function<void()> redraw);
    ~OverlayRedrawScheduler();
    OverlayRedrawScheduler(const OverlayRedrawScheduler&) = delete;
    OverlayRedrawScheduler& operator=(const OverlayRedrawScheduler&) = delete;

    // What one painted frame needs next.
    struct FrameNeeds {
        // Seconds until a visible top hint wants the redraw that removes it.
        std::optional<double> hintRedrawAfter;
        // A countdown exists in the model.
        bool countdown = false;
    };
    void framePainted(const FrameNeeds& needs);

    // The model changed: a countdown that went away stops its tick now, even
    // while the overlay is hidden and paints nothing.
    void modelChanged(bool hasCountdown);

    bool hintRedrawPending() const { return hintTask_ != 0; }
    bool countdownTicking() const { return tickTask_ != 0; }

private:
    void scheduleHint(double seconds);
    void setTicking(bool ticking);

    MainQueue& queue_;
    std::function<void()> redraw_;
    MainQueue::TaskId hintTask_ = 0;
    MainQueue::TaskId tickTask_ = 0;
};

}  // namespace vel

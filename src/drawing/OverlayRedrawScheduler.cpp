#include "drawing/OverlayRedrawScheduler.h"

#include <utility>

#include "drawing/CountdownLayout.h"

namespace vel {

OverlayRedrawScheduler::OverlayRedrawScheduler(MainQueue& queue, std::function<void()> redraw)
    : queue_(queue), redraw_(std::move(redraw)) {}

OverlayRedrawScheduler::~OverlayRedrawScheduler() {
    queue_.cancel(hintTask_);
    queue_.cancel(tickTask_);
}

void OverlayRedrawScheduler::framePainted(const FrameNeeds& needs) {
    if (needs.hintRedrawAfter) scheduleHint(*needs.hintRedrawAfter);
    setTicking(needs.countdown);
}

void OverlayRedrawScheduler::modelChanged(bool hasCountdown) {
    if (!hasCountdown) setTicking(false);
}

void OverlayRedrawScheduler::scheduleHint(double seconds) {
    // The latest frame knows the current end dates best, so its delay wins.
    queue_.cancel(hintTask_);
    hintTask_ = queue_.postAfter(seconds, [this] {
        hintTask_ = 0;
        if (redraw_) redraw_();
    });
}

void OverlayRedrawScheduler::setTicking(bool ticking) {
    if (ticking == (tickTask_ != 0)) return;
    if (!ticking) {
        queue_.cancel(tickTask_);
        tickTask_ = 0;
        return;
    }
    tickTask_ = queue_.repeating(countdownTick, [this] {
        if (redraw_) redraw_();
    });
}

}  // namespace vel

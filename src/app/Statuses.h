#pragma once

#include <optional>

#include "app/ports/LiveViewPort.h"

namespace vel {

// Where the listener stands, as the program acts on it; the status line says
// userText() of it (StatusTexts.h).
enum class ServerStatus { starting, ready, failed };

// Where Live view stands, as the program acts on it. The sentences the
// presenter and the devices read of it are made where they are shown
// (StatusTexts.h).
struct LiveViewStatus {
    // `choosing`: the desktop's own dialog is open for the presenter to
    // choose the screen.
    enum class Phase { off, starting, choosing, running, didNotStart, stopped, needsPermission };
    Phase phase = Phase::off;
    // Running in the detailed quality.
    bool detailed = false;
    // Why it did not start or stopped.
    std::optional<ScreenPreviewError> error;
    // Screen Recording was asked for by someone at this computer, who sees
    // the system's dialog, rather than by a device.
    bool askedHere = false;

    // Something went wrong that the presenter and the devices are told.
    bool problem() const {
        return phase == Phase::didNotStart || phase == Phase::stopped || phase == Phase::needsPermission;
    }

    bool operator==(const LiveViewStatus&) const = default;
};

}  // namespace vel

#include "app/StatusTexts.h"

namespace vel {

std::string_view statusText(const LiveViewStatus& status) {
    using Phase = LiveViewStatus::Phase;
    switch (status.phase) {
        case Phase::off:
            break;
        case Phase::starting:
            return "Starting Live view…";
        case Phase::choosing:
            return "Waiting for a screen to be chosen on the computer…";
        case Phase::running:
            return status.detailed ? "Live view is on (detailed)" : "Live view is on";
        case Phase::didNotStart:
            return "Live view didn't start";
        case Phase::stopped:
            return "Live view stopped";
        case Phase::needsPermission:
            return "Allow Screen Recording on your computer to use Live view";
    }
    return "Live view is off";
}

std::string issueText(const LiveViewStatus& status) {
    using Phase = LiveViewStatus::Phase;
    switch (status.phase) {
        case Phase::needsPermission:
            // Someone at a device cannot answer the dialog, so is told where.
            if (status.askedHere)
                return std::string(userText(ScreenPreviewError::permissionDenied)) + " " +
                       std::string(screenRecordingHint);
            return "Allow Screen Recording on your computer to use Live view. On the computer, open Vellora and "
                   "click Open Screen Recording Settings.";
        case Phase::didNotStart:
        case Phase::stopped:
            return std::string(userText(status.error.value_or(ScreenPreviewError::stopped)));
        case Phase::off:
        case Phase::starting:
        case Phase::choosing:
        case Phase::running:
            return {};
    }
    return {};
}

std::string connectionSummary(const std::vector<ControllerParticipant>& connected) {
    if (connected.empty()) return "No devices connected";
    std::string text;
    for (const ControllerParticipant& person : connected) {
        if (!text.empty()) text += '\n';
        text += person.name + " · " + person.connectionDescription() + " active";
    }
    return text;
}

}  // namespace vel

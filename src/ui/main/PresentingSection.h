#pragma once

#include <optional>
#include <string>

#include "ui/main/Controls.h"
#include "ui/main/HubSnapshot.h"
#include "ui/main/SectionCard.h"
#include "ui/main/SlidesBlock.h"

namespace vel::ui {

// The Live view service's words for a missing screen-capture permission.
inline constexpr std::string_view screenRecordingMessage =
    "Vellora needs Screen Recording to show your screen on your devices.";
inline constexpr std::string_view screenRecordingHint = "After you allow it, quit and reopen Vellora.";

// In place of the status lines while Live view lacks the permission.
struct ScreenRecordingHelp {
    std::string message;
    Button openSettings;
    std::string hint;
    Button quitAndReopen;
    // Where this desktop has no settings page to open: what to do instead.
    std::optional<std::string> settingsNote;

    bool operator==(const ScreenRecordingHelp&) const = default;
};

struct PresentingSection {
    SectionCard card;
    Toggle liveView;
    std::optional<ScreenRecordingHelp> help;
    // Otherwise: how Live view is doing, while on or after a problem,
    std::optional<Label> status;
    // and the problem itself, in coral ink.
    std::optional<std::string> issue;
    // Below a rule.
    SlidesBlock slides;

    bool operator==(const PresentingSection&) const = default;
};

PresentingSection makePresentingSection(const HubSnapshot& hub);

}  // namespace vel::ui

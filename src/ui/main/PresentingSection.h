#pragma once

#include <optional>
#include <string>

#include "ui/main/Controls.h"
#include "ui/main/HubSnapshot.h"
#include "ui/main/SectionCard.h"
#include "ui/main/SlidesBlock.h"

namespace vel::ui {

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

#pragma once

#include <cstddef>
#include <string>

namespace vel {

// Whether the tray item has its picture or has to make do with text.
enum class StatusImage { shown, missing };

// Whether the slides remote is presenting right now.
enum class SlidesPhase { idle, live };

// What the tray item shows for the hub's current state: the text beside the
// icon, the sentence screen readers speak, and whether the icon wears the
// dot that says the slides remote is live.
struct StatusBadge {
    std::string title;
    std::string accessibilityLabel;
    bool dot = false;

    bool operator==(const StatusBadge&) const = default;

    // `waiting` is the number of devices waiting for the presenter's approval.
    static StatusBadge make(std::size_t waiting, StatusImage image, SlidesPhase phase);
};

}  // namespace vel

#include "shell/StatusBadge.h"

namespace vel {

StatusBadge StatusBadge::make(std::size_t waiting, StatusImage image, SlidesPhase phase) {
    StatusBadge badge;
    // Without a picture the name is the item's only mark, so it stays even
    // when a count joins it.
    const std::string base = image == StatusImage::shown ? "" : "Vellora";
    badge.title = waiting > 0 ? base + " " + std::to_string(waiting) : base;
    badge.accessibilityLabel = "Vellora";
    if (waiting > 0) badge.accessibilityLabel += ", " + std::to_string(waiting) + " waiting to draw";
    const bool live = phase == SlidesPhase::live;
    if (live) badge.accessibilityLabel += ", Slides remote live";
    badge.dot = live && image == StatusImage::shown;
    return badge;
}

}  // namespace vel

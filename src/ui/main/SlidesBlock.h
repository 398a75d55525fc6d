#pragma once

#include <optional>
#include <string>

#include "ui/main/Controls.h"
#include "ui/main/HubSnapshot.h"
#include "ui/main/StatusStrip.h"

namespace vel::ui {

// What the slides remote says it drives here, under its switch.
inline constexpr std::string_view slidesSubtitle = "LibreOffice Impress or Google Slides in Chrome";

// Whether a slideshow was found and what to do next, in the phase's colours.
struct SlidesBanner {
    SlidesStyle style;
    std::string headline;
    // The second line, at most one of the two: a warning in amber ink with
    // its own symbol, or a line in the banner's ink.
    std::optional<Label> warning;
    std::optional<std::string> note;

    bool operator==(const SlidesBanner&) const = default;
};

// The one permission step still missing, with a line saying why.
struct PermissionRow {
    Button button;
    std::string text;

    bool operator==(const PermissionRow&) const = default;
};

struct SlidesBlock {
    Toggle remote;
    // The rest shows only while the remote is on.
    std::optional<SlidesBanner> banner;
    std::optional<PermissionRow> permission;
    std::optional<Toggle> bringForward;
    std::optional<Button> permissions;

    bool operator==(const SlidesBlock&) const = default;
};

SlidesBlock makeSlidesBlock(const HubSnapshot& hub);

}  // namespace vel::ui

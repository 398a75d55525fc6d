#include "ui/main/StatusStrip.h"

#include <cmath>
#include <limits>

namespace vel::ui {

SlidesStyle slidesStyle(SlidesPort::Phase phase) {
    // The fill carries the state; neither the green nor the amber ink is dark
    // enough to read on its own fill, so title and symbol take ink.
    switch (phase) {
        case SlidesPort::Phase::live:
            return {"play.circle.fill", "mint", "ink"};
        case SlidesPort::Phase::waiting:
            return {"hourglass.circle.fill", "amber", "ink"};
        case SlidesPort::Phase::off:
            break;
    }
    return {"pause.circle", "paper-2", "muted"};
}

std::optional<std::int64_t> zoomPercent(double scale) {
    if (!(scale > 1)) return std::nullopt;
    const double percent = std::round(scale * 100);
    // Converting a value past the integer's range is undefined; an infinite
    // or absurd scale reads as the largest percentage instead, and the row
    // still offers Reset Zoom.
    constexpr double limit = 9007199254740992.0;  // 2^53: every integer below is exact
    if (!(percent < limit)) return static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(percent);
}

StatusStrip makeStatusStrip(const HubSnapshot& hub, const StatusStripState& state) {
    StatusStrip strip;
    if (hub.slidesEnabled) strip.slides = SlidesChip{hub.slidesShortTitle, slidesStyle(hub.slidesPhase)};
    strip.drawingsVisible = hub.drawingsVisible;
    strip.toggleVisibility = intent::SetDrawingsVisible{!hub.drawingsVisible};

    if (!hub.board.empty()) {
        WhiteboardRow row;
        row.title = hub.board == "dark" ? "Dark whiteboard is on" : "Whiteboard is on";
        row.close = intent::SendCommand{{.kind = "board", .name = "off"}};
        strip.whiteboard = std::move(row);
    }

    if (hub.screens.size() >= 2) {
        ScreenPicker picker;
        picker.options.reserve(hub.screens.size());
        for (const Screen& screen : hub.screens) {
            if (!picker.selected && screen.id == hub.targetID) picker.selected = picker.options.size();
            picker.options.push_back({screen.id, screen.name});
        }
        picker.open = state.expandedPicker == picker.title;
        strip.screenPicker = std::move(picker);
    }

    if (const std::optional<std::int64_t> percent = zoomPercent(hub.zoomScale)) {
        ZoomRow row;
        row.percent = *percent;
        row.title = "Zoomed " + std::to_string(*percent) + "%";
        strip.zoom = std::move(row);
    }
    return strip;
}

}  // namespace vel::ui

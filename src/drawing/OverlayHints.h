#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/OverlayGeometry.h"
#include "drawing/TextMeasurer.h"

// The presenter's information drawn over the canvas: the two top hints, the
// zoom hint and the card of connected devices. None of it zooms or grows
// with the screen. Times are wall-clock Unix seconds; a hint shows while
// now < its end.

namespace vel {

// The near-black of every pill and card.
inline constexpr double panelGray = 0.08;

struct HintPill {
    std::string text;
    InterfaceFont font;
    OverlayRect rect;
    double cornerRadius = 0;
    double fillAlpha = 0;
    OverlayPoint textOrigin;  // top left of the text
};

std::string boardHintText();
std::string mouseHintText(std::string_view tool);

// A capsule centred at the top, below the desktop's top panel.
HintPill topHintPill(std::string text, double boundsWidth, double topInset, const TextMeasurer& measurer);
// A capsule centred near the bottom.
HintPill zoomHintPill(std::string text, OverlaySize bounds, const TextMeasurer& measurer);

// What the view shows at `now`; the mouse hint is the last drawn, so it
// covers the board hint at the same place.
struct OverlayHintState {
    std::string board;  // the model's board, empty when off
    std::optional<std::string> mouseTool;
    double boardHintUntil = -1e300;
    double mouseHintUntil = -1e300;
    std::string zoomHint;
    double zoomScale = 1;
    bool showsParticipants = false;
    double participantsShownUntil = -1e300;
    std::vector<std::string> participantLines;
};

std::optional<HintPill> boardHint(const OverlayHintState& state, double now, double boundsWidth, double topInset,
                                  const TextMeasurer& measurer);
std::optional<HintPill> mouseHint(const OverlayHintState& state, double now, double boundsWidth, double topInset,
                                  const TextMeasurer& measurer);
std::optional<HintPill> zoomHint(const OverlayHintState& state, OverlaySize bounds, const TextMeasurer& measurer);

// When a visible top hint wants the next redraw: at its end, but never
// sooner than 0.05 s from now. Nothing when neither top hint shows.
std::optional<double> topHintRedrawDelay(const OverlayHintState& state, double now);

struct DeviceCard {
    std::string text;
    InterfaceFont font;
    double lineSpacing = 4;
    OverlayRect rect;
    double cornerRadius = 12;
    double fillAlpha = 0.9;
    OverlayRect textRect;  // where the wrapped text is laid out
};
inline constexpr double deviceCardTextWidth = 300;
inline constexpr double deviceCardTextHeight = 500;
std::string deviceCardText(const std::vector<std::string>& lines);
std::optional<DeviceCard> deviceCard(const OverlayHintState& state, double now, double boundsWidth, double topInset,
                                     const TextMeasurer& measurer);

}  // namespace vel

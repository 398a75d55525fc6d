#include "drawing/OverlayHints.h"

#include <algorithm>
#include <utility>

namespace vel {

std::string boardHintText() {
    return "Whiteboard \u00B7 press Esc or click \u2715 to close";
}

std::string mouseHintText(std::string_view tool) {
    std::string what = "with the pen";
    if (tool == "arrow") what = "arrows";
    if (tool == "rectangle") what = "rectangles";
    return "Drawing " + what + " \u00B7 press Esc to stop";
}

HintPill topHintPill(std::string text, double boundsWidth, double topInset, const TextMeasurer& measurer) {
    HintPill pill;
    pill.font = {13, FontWeight::semibold, DigitWidth::proportional};
    const OverlaySize size = measurer.measure(text, pill.font);
    pill.text = std::move(text);
    pill.rect = {(boundsWidth - size.width) / 2 - 14, topInset + 16, size.width + 28, size.height + 14};
    pill.cornerRadius = pill.rect.height / 2;
    pill.fillAlpha = 0.82;
    pill.textOrigin = {pill.rect.x + 14, pill.rect.y + 7};
    return pill;
}

HintPill zoomHintPill(std::string text, OverlaySize bounds, const TextMeasurer& measurer) {
    HintPill pill;
    pill.font = {12, FontWeight::semibold, DigitWidth::proportional};
    const OverlaySize size = measurer.measure(text, pill.font);
    pill.text = std::move(text);
    pill.rect = {(bounds.width - size.width) / 2 - 12, bounds.height - size.height - 40, size.width + 24,
                 size.height + 12};
    pill.cornerRadius = pill.rect.height / 2;
    pill.fillAlpha = 0.82;
    pill.textOrigin = {pill.rect.x + 12, pill.rect.y + 6};
    return pill;
}

namespace {

bool boardHintShows(const OverlayHintState& state, double now) {
    return !state.board.empty() && now < state.boardHintUntil;
}

bool mouseHintShows(const OverlayHintState& state, double now) {
    return state.mouseTool.has_value() && now < state.mouseHintUntil;
}

}  // namespace

std::optional<HintPill> boardHint(const OverlayHintState& state, double now, double boundsWidth, double topInset,
                                  const TextMeasurer& measurer) {
    if (!boardHintShows(state, now)) return std::nullopt;
    return topHintPill(boardHintText(), boundsWidth, topInset, measurer);
}

std::optional<HintPill> mouseHint(const OverlayHintState& state, double now, double boundsWidth, double topInset,
                                  const TextMeasurer& measurer) {
    if (!mouseHintShows(state, now)) return std::nullopt;
    return topHintPill(mouseHintText(*state.mouseTool), boundsWidth, topInset, measurer);
}

std::optional<HintPill> zoomHint(const OverlayHintState& state, OverlaySize bounds, const TextMeasurer& measurer) {
    if (state.zoomHint.empty() || !(state.zoomScale > 1)) return std::nullopt;
    return zoomHintPill(state.zoomHint, bounds, measurer);
}

std::optional<double> topHintRedrawDelay(const OverlayHintState& state, double now) {
    std::optional<double> delay;
    auto consider = [&](bool shows, double until) {
        if (!shows) return;
        const double d = std::max(until - now, 0.05);
        delay = delay ? std::min(*delay, d) : d;
    };
    consider(boardHintShows(state, now), state.boardHintUntil);
    consider(mouseHintShows(state, now), state.mouseHintUntil);
    return delay;
}

std::string deviceCardText(const std::vector<std::string>& lines) {
    std::string text = "Connected devices \u00B7 " + std::to_string(lines.size());
    for (const std::string& line : lines) text += "\n" + line;
    return text;
}

std::optional<DeviceCard> deviceCard(const OverlayHintState& state, double now, double boundsWidth, double topInset,
                                     const TextMeasurer& measurer) {
    if (!state.showsParticipants || !(now < state.participantsShownUntil) || state.participantLines.empty())
        return std::nullopt;
    DeviceCard card;
    card.font = {12, FontWeight::medium, DigitWidth::proportional};
    card.text = deviceCardText(state.participantLines);
    const OverlaySize size =
        measurer.measureWrapped(card.text, card.font, deviceCardTextWidth, deviceCardTextHeight, card.lineSpacing);
    const double width = std::min(size.width + 24, 324.0);
    card.rect = {std::max(boundsWidth - width - 16, 12.0), topInset + 12, width, size.height + 20};
    card.textRect = card.rect.inset(12, 10);
    return card;
}

}  // namespace vel

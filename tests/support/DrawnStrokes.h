#pragma once

// Finished marks put on a drawing the way a device puts them there, for
// tests and benchmarks that need a scene rather than the commands that made
// it.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "drawing/DrawingModel.h"
#include "drawing/DrawingRecords.h"
#include "drawing/StrokeJson.h"
#include "drawing/Tool.h"
#include "support/InkCommands.h"

namespace vel::test {

// A stroke in progress as a device leaves it between "points" and "end":
// begun, with every point sent, and not ended.
inline void drawInProgress(DrawingModel& model, const InkStroke& stroke, const std::string& client = "test") {
    InkStroke head = stroke;
    const std::size_t examined = std::min(stroke.points.size(), DrawingModel::pointsExamined);
    head.points.resize(examined);
    model.apply(ink::begin(std::move(head)), client);
    for (std::size_t start = examined; start < stroke.points.size(); start += DrawingModel::pointsExamined) {
        const auto from = stroke.points.begin() + static_cast<std::ptrdiff_t>(start);
        const auto to = stroke.points.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                    start + DrawingModel::pointsExamined, stroke.points.size()));
        model.apply(ink::points(stroke.id, std::vector<InkPoint>(from, to)), client);
    }
}

// Draws `stroke` through the model's commands as `client`: a text by
// "textUpsert", any other mark from "begin" through "points" to "end" (a
// laser is left in progress), so it meets the same checks as a device's. A
// stroke with an expiry is drawn while its tool alone fades after just that
// long, so it keeps that expiry; one without, while its tool does not fade;
// the fade settings are put back after. A kind no tool leaves is refused, as
// a device's would be. Returns whether the model took it.
inline bool draw(DrawingModel& model, const Clock& clock, const InkStroke& stroke, const std::string& client = "test") {
    if (!tool::ofMark(stroke.tool)) return false;
    const DrawingModel::FadePreferences kept = model.fadePreferences();
    DrawingModel::FadePreferences fading = kept;
    const std::string group = DrawingModel::fadeGroup(stroke.tool);
    if (stroke.expiresAt) {
        fading.fadeTools.insert(group);
        fading.fadeSeconds[group] = *stroke.expiresAt - clock.now();
    } else {
        fading.fadeTools.erase(group);
    }
    if (!(fading == kept)) model.restoreFadePreferences(fading);
    const auto before = model.revision();
    if (tool::shapeOf(stroke.tool) == ToolShape::textBox) {
        InkCommand upsert = ink::command("textUpsert");
        upsert.stroke = stroke;
        model.apply(upsert, client);
    } else {
        drawInProgress(model, stroke, client);
        // A laser is never committed: it stays a stroke in progress.
        if (!tool::leavesTrail(stroke.tool)) model.apply(ink::end(stroke.id), client);
    }
    if (!(fading == kept)) model.restoreFadePreferences(kept);
    const auto& strokes = model.strokes();
    if (tool::leavesTrail(stroke.tool)) return model.drafts().count(client) != 0;
    return model.revision() != before &&
           std::any_of(strokes.begin(), strokes.end(), [&](const InkStroke& s) { return s.id == stroke.id; });
}

// What the strokes take in the state document, written from scratch: each
// committed stroke and stroke in progress with its comma, and each stroke in
// progress's id in "drafts". The size a drawing may not outgrow.
inline std::size_t writtenStrokeSize(const DrawingModel& model) {
    std::size_t total = 0;
    for (const InkStroke& stroke : model.strokes()) total += strokejson::strokeSize(stroke) + 1;
    for (const auto& [client, stroke] : model.drafts()) {
        std::string id;
        strokejson::appendString(id, stroke.id);
        total += strokejson::strokeSize(stroke) + 1 + id.size() + 1;
    }
    return total;
}

// The model's object as one JSON text, joined from the pieces a device's
// reply is written from.
inline std::string objectText(const DrawingModel& model) {
    std::string out = "{";
    model.objectMembers().appendTo(out);
    out.push_back('}');
    return out;
}

// Takes `client`'s stroke in progress away, as its "cancel" does.
inline void cancelInProgress(DrawingModel& model, const std::string& client = "test") {
    model.apply(ink::command("cancel"), client);
}

// The presenter's magnification, as a device's "screenZoom" sets it.
inline void show(DrawingModel& model, const PresentationZoom& zoom) {
    InkCommand c = ink::command("screenZoom");
    c.value = zoom.scale;
    c.x = zoom.x;
    c.y = zoom.y;
    model.apply(c, "test");
}

// The spotlight, every field of it, as a device's "spotlight" sets it.
inline void show(DrawingModel& model, const Spotlight& light) {
    InkCommand c = ink::command("spotlight");
    c.enabled = light.enabled;
    c.value = light.radius;
    c.x = light.x;
    c.y = light.y;
    c.shape = light.shape;
    c.effect = light.effect;
    c.areaWidth = light.rectWidth;
    c.areaHeight = light.rectHeight;
    model.apply(c, "test");
}

// A library image shown, then moved, zoomed and turned as a device does it;
// observers hear of it once.
inline void show(DrawingModel& model, const ImagePlacement& image) {
    const DrawingModel::OneChange once(model);
    model.showImage(image.id);
    InkCommand c = ink::command("imageTransform");
    c.x = image.x;
    c.y = image.y;
    c.value = image.zoom;
    c.rotation = image.rotation;
    model.apply(c, "test");
}

// "" for the screen, or one of the boards, as a device's "board" picks it.
inline void showBoard(DrawingModel& model, const std::string& board) {
    InkCommand c = ink::command("board");
    c.name = board.empty() ? "off" : board;
    model.apply(c, "test");
}

// A countdown of `duration` seconds started now, where a device moved it (or
// where a countdown stands by default); observers hear of it once.
inline void startCountdown(DrawingModel& model, double duration, std::optional<DrawingModel::Position> at = {}) {
    const DrawingModel::OneChange once(model);
    if (at) {
        InkCommand move = ink::command("timerMove");
        move.x = at->x;
        move.y = at->y;
        model.apply(move, "test");
    }
    InkCommand c = ink::command("timer");
    c.value = duration;
    model.apply(c, "test");
}

// Fade settings put in place as the stored ones are at start, then
// announced as one change: strokes already drawn keep the expiry they have
// (the "timeout" command that switches a group off takes theirs away).
inline void setFading(DrawingModel& model, DrawingModel::FadePreferences wanted) {
    model.restoreFadePreferences(std::move(wanted));
    model.changed();
}

}  // namespace vel::test

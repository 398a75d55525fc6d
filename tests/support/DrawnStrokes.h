#pragma once

// Finished marks put on a drawing the way a device puts them there, for
// tests and benchmarks that need a scene rather than the commands that made
// it.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "drawing/DrawingModel.h"
#include "drawing/Tool.h"
#include "support/InkCommands.h"

namespace vel::test {

// Draws `stroke` through the model's commands as `client`: a text by
// "textUpsert", any other mark from "begin" through "points" to "end" (a
// laser is left in progress), so it meets the same checks as a device's. A
// stroke with an expiry is drawn while its tool alone fades after just that
// long, so it keeps that expiry; one without, while its tool does not fade;
// the fade settings are put back after. A kind no tool leaves can only be
// put there as a stroke in progress, as it is. Returns whether the model
// took it.
inline bool draw(DrawingModel& model, const Clock& clock, const InkStroke& stroke, const std::string& client = "test") {
    if (!tool::ofMark(stroke.tool)) {
        model.setDraft(stroke, client);
        return true;
    }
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
        // A laser is never committed: it stays a stroke in progress.
        if (!tool::leavesTrail(stroke.tool)) model.apply(ink::end(stroke.id), client);
    }
    if (!(fading == kept)) model.restoreFadePreferences(kept);
    const auto& strokes = model.strokes();
    if (tool::leavesTrail(stroke.tool)) return model.drafts().count(client) != 0;
    return model.revision() != before &&
           std::any_of(strokes.begin(), strokes.end(), [&](const InkStroke& s) { return s.id == stroke.id; });
}

}  // namespace vel::test

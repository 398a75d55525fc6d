#include "app/DrawingPreferencesController.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/Settings.h"
#include "connections/protocol/Wire.h"
#include "drawing/CommandKinds.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

bool isFadeGroup(std::string_view name) {
    return std::find(DrawingModel::fadeGroups.begin(), DrawingModel::fadeGroups.end(), name) !=
           DrawingModel::fadeGroups.end();
}

// Fade times outside 1...60 s are either invisible or never end.
double clampFadeSeconds(double seconds) {
    return std::clamp(seconds, 1.0, 60.0);
}

}  // namespace

DrawingPreferencesController::DrawingPreferencesController(const ControllerContext& context) : context_(context) {
    if (context.servicesOn()) applyDrawingPreferences();
}

std::span<const std::string_view> DrawingPreferencesController::commandKinds() const {
    return ownedCommandKinds<CommandOwner::drawingPreferences>;
}

void DrawingPreferencesController::handleCommand(const InkCommand& command, const std::string&) {
    // Fading is the presenter's setting for the whole canvas, whoever asks.
    context_.model.apply(command, std::string(wire::client::local));
    if (context_.servicesOn()) storeFadeSettings();
}

void DrawingPreferencesController::applyDrawingPreferences() {
    Settings& settings = context_.settings;
    DrawingModel::FadePreferences preferences = context_.model.fadePreferences();
    if (auto enabled = settings::boolValue(settings, Keys::drawingTimeoutEnabled)) preferences.setAllFade(*enabled);

    // Applied after the switch, so with both stored this list decides.
    if (auto tools = settings::stringList(settings, Keys::drawingFadeTools)) {
        std::set<std::string> groups;
        for (const auto& tool : *tools) {
            if (isFadeGroup(tool)) groups.insert(tool);
        }
        preferences.fadeTools = std::move(groups);
    }

    if (auto stored = settings.value(Keys::drawingFadeSeconds); stored && stored->is_object()) {
        const bool allNumbers =
            std::all_of(stored->begin(), stored->end(), [](const Json& value) { return value.is_number(); });
        if (allNumbers) {
            std::map<std::string, double> seconds;
            for (auto it = stored->begin(); it != stored->end(); ++it) {
                const double value = it.value().get<double>();
                if (isFadeGroup(it.key()) && std::isfinite(value)) seconds[it.key()] = clampFadeSeconds(value);
            }
            preferences.fadeSeconds = std::move(seconds);
        }
    }

    if (auto seconds = settings::numberValue(settings, Keys::drawingTimeoutSeconds)) {
        preferences.timeoutSeconds = clampFadeSeconds(*seconds);
    }
    // Read at start, before any device has seen the drawing.
    context_.model.restoreFadePreferences(std::move(preferences));
}

void DrawingPreferencesController::storeFadeSettings() {
    const DrawingModel& model = context_.model;
    Settings& settings = context_.settings;
    Json groups = Json::array();
    for (std::string_view group : DrawingModel::fadeGroups) {
        if (model.fadeTools().contains(std::string(group))) groups.push_back(std::string(group));
    }
    Json seconds = Json::object();
    for (const auto& [group, delay] : model.fadeSeconds()) seconds[group] = delay;

    const std::array<std::optional<SettingsError>, 4> outcomes = {
        settings.setValue(Keys::drawingTimeoutEnabled, Json(model.timeoutEnabled())),
        settings.setValue(Keys::drawingFadeTools, groups),
        settings.setValue(Keys::drawingFadeSeconds, seconds),
        settings.setValue(Keys::drawingTimeoutSeconds, Json(model.timeoutSeconds())),
    };
    for (const auto& error : outcomes) {
        if (error) {
            context_.notices.showPresenterNotice(Notice::failed(*error));
            return;
        }
    }
}

}  // namespace vel

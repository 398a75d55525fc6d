// The hub's command handler: every InkCommand, from a device or from the
// computer itself, passes through handleCommand. A kind a feature handles goes
// to that feature; the other kinds that concern the computer (fade settings,
// slides) are handled here; every other kind goes to the drawing model
// untouched.

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "app/Hub.h"

namespace vel {

namespace {

using Handler = void (*)(Hub& hub, const InkCommand& command, const std::string& client);

// Writes the fade settings as they now stand in the model, so the next start
// finds them. Reports a refused write once.
void storeFadeSettings(Hub& hub) {
    const DrawingModel& model = hub.model;
    Json groups = Json::array();
    for (std::string_view group : DrawingModel::fadeGroups) {
        if (model.fadeTools.contains(std::string(group))) groups.push_back(std::string(group));
    }
    Json seconds = Json::object();
    for (const auto& [group, delay] : model.fadeSeconds) seconds[group] = delay;

    const std::array<std::optional<SettingsError>, 4> outcomes = {
        hub.settings.setValue(Hub::Keys::drawingTimeoutEnabled, Json(model.timeoutEnabled())),
        hub.settings.setValue(Hub::Keys::drawingFadeTools, groups),
        hub.settings.setValue(Hub::Keys::drawingFadeSeconds, seconds),
        hub.settings.setValue(Hub::Keys::drawingTimeoutSeconds, Json(model.timeoutSeconds)),
    };
    for (const auto& error : outcomes) {
        if (error) {
            hub.showNotice(std::string(userText(*error)));
            return;
        }
    }
}

// ---- Kinds the hub handles ------------------------------------------------

void fadeSettings(Hub& hub, const InkCommand& command, const std::string&) {
    // Fading is the presenter's setting for the whole canvas, whoever asks.
    hub.model.apply(command, std::string(Hub::localClient));
    if (hub.servicesOn) storeFadeSettings(hub);
}

void slideStep(Hub& hub, const InkCommand& command, const std::string& client) {
    if (!hub.slides) return;
    // A send time that is no time cannot be compared with the clock.
    std::optional<double> sentAt = command.value;
    if (sentAt && !std::isfinite(*sentAt)) sentAt.reset();
    hub.slides->step(command.kind, command.name.value_or(""), sentAt, client);
}

struct Route {
    std::string_view kind;
    Handler handle;
};

constexpr std::array<Route, 3> routes = {{
    {"timeout", fadeSettings},
    {"slideNext", slideStep},
    {"slidePrevious", slideStep},
}};

}  // namespace

void Hub::handleCommand(const InkCommand& command, const std::string& client) {
    if (FeatureController* feature = featureFor(command.kind)) {
        feature->handleCommand(command, client);
        return;
    }
    for (const Route& route : routes) {
        if (route.kind == command.kind) {
            route.handle(*this, command, client);
            return;
        }
    }
    model.apply(command, client);
}

}  // namespace vel

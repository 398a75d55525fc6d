// The hub's command handler: every InkCommand, from a device or from the
// computer itself, passes through handleCommand. A kind a feature handles goes
// to that feature; the other kinds that concern the computer (slides) are
// handled here; every other kind goes to the drawing model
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

constexpr std::array<Route, 2> routes = {{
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

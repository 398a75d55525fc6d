#include "app/CommandRouter.h"

#include <array>
#include <cmath>
#include <optional>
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

void CommandRouter::handleCommand(const InkCommand& command, const std::string& client) {
    if (FeatureController* feature = hub_.featureFor(command.kind)) {
        feature->handleCommand(command, client);
        return;
    }
    for (const Route& route : routes) {
        if (route.kind == command.kind) {
            route.handle(hub_, command, client);
            return;
        }
    }
    hub_.model.apply(command, client);
}

}  // namespace vel

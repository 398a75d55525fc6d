#include "app/CommandRouter.h"

#include "app/Hub.h"

namespace vel {

void CommandRouter::handleCommand(const InkCommand& command, const std::string& client) {
    if (FeatureController* feature = hub_.featureFor(command.kind)) {
        feature->handleCommand(command, client);
        return;
    }
    hub_.model.apply(command, client);
}

}  // namespace vel

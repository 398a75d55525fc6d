#include "app/CommandRouter.h"

#include "app/FeatureController.h"
#include "drawing/DrawingModel.h"

namespace vel {

void CommandRouter::handleCommand(const InkCommand& command, const std::string& client) {
    if (FeatureController* feature = features_.featureFor(command.kind)) {
        feature->handleCommand(command, client);
        return;
    }
    model_.apply(command, client);
}

}  // namespace vel

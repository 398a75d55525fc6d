#include "app/ControllerContext.h"

#include "connections/participants/ControllerParticipant.h"
#include "connections/participants/ParticipantRegistry.h"
#include "connections/protocol/Wire.h"

namespace vel {

bool ControllerContext::isOnThisComputer(const std::string& client) const {
    if (client == wire::client::local) return true;
    const ControllerParticipant* entry = participants.find(client);
    return entry && entry->channel == Channel::local;
}

}  // namespace vel

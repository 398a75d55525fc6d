#include <cmath>
#include <string>
#include <string_view>

#include "app/ConnectionsController.h"
#include "app/Hub.h"
#include "app/PairingController.h"
#include "connections/protocol/Wire.h"

namespace vel {

// ---- Builders -----------------------------------------------------------------

Json Hub::documentKeys(const std::string& knownImage, std::int64_t knownPreview) const {
    Json keys = Json::object();
    keys["instance"] = instance;
    keys["hostName"] = pairingController().nearbyName.get();

    keys["connections"] = connectionsController().connectionSummary.get();

    const double now = clock.now();
    Json people = Json::array();
    for (const ControllerParticipant& participant : participants.active(now)) {
        people.push_back(participant.object(now));
    }
    keys["participants"] = std::move(people);

    keys["notice"] = libraryNotice.get();
    const DocumentContext context{knownImage, knownPreview};
    for (const FeatureController* feature : features_) feature->addDocumentKeys(keys, context);
    return keys;
}

}  // namespace vel

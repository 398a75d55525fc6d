#include <cmath>
#include <string>
#include <string_view>

#include "app/ConnectionsController.h"
#include "app/Hub.h"
#include "app/PairingController.h"
#include "app/StatusTexts.h"
#include "connections/protocol/Wire.h"

namespace vel {

// ---- Builders -----------------------------------------------------------------

Json Hub::documentKeys(const std::string& knownImage, std::int64_t knownPreview) const {
    Json keys = Json::object();
    keys[std::string(wire::key::instance)] = instance;
    keys[std::string(wire::key::hostName)] = pairingController().nearbyName.get();

    keys[std::string(wire::key::connections)] = connectionSummary(connectionsController().connectedPeople.get());

    const double now = clock.now();
    Json people = Json::array();
    for (const ControllerParticipant& participant : participants_.active(now)) {
        people.push_back(participant.object(now));
    }
    keys[std::string(wire::key::participants)] = std::move(people);

    keys[std::string(wire::key::notice)] = noticeText(libraryNotice.get());
    const DocumentContext context{knownImage, knownPreview};
    for (const FeatureController* feature : features_) feature->addDocumentKeys(keys, context);
    return keys;
}

}  // namespace vel

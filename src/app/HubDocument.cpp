#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ConnectionsController.h"
#include "app/Hub.h"
#include "app/PairingController.h"
#include "app/StatusTexts.h"
#include "connections/protocol/Wire.h"

namespace vel {

// ---- Builders -----------------------------------------------------------------

Json Hub::documentKeys(const std::string& knownImage, std::int64_t knownPreview) const {
    StateDocument document;
    writeDocumentKeys(document, knownImage, knownPreview);
    Json keys = std::move(document.keys);
    for (const auto& [key, text] : document.written) {
        if (!keys.contains(key)) keys[key] = json::parse(*text).value_or(Json(nullptr));
    }
    return keys;
}

void Hub::writeDocumentKeys(StateDocument& document, const std::string& knownImage, std::int64_t knownPreview) const {
    Json& keys = document.keys;
    keys[std::string(wire::key::instance)] = instance;
    keys[std::string(wire::key::hostName)] = pairingController().nearbyName.get();

    // Every device's document says who is in the room: written once for
    // all of them, not once per poll of each.
    const std::vector<ControllerParticipant>& connected = connectionsController().connectedPeople.get();
    if (!summaryText_ || connected != summarized_) {
        summarized_ = connected;
        summaryText_ = std::make_shared<const std::string>(json::dump(Json(connectionSummary(connected))));
    }
    document.written[std::string(wire::key::connections)] = summaryText_;
    document.written[std::string(wire::key::participants)] = participants_.activeText(clock.now());

    keys[std::string(wire::key::notice)] = noticeText(libraryNotice.get());
    const DocumentContext context{knownImage, knownPreview};
    for (const FeatureController* feature : features_) {
        feature->addDocumentKeys(keys, context);
        feature->addWrittenKeys(document.written);
    }
}

}  // namespace vel

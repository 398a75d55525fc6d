#include <cmath>
#include <exception>
#include <string>
#include <string_view>

#include "app/Hub.h"
#include "connections/lan/Base64.h"
#include "connections/protocol/Wire.h"

namespace vel {

namespace {

// What devices see while no slides remote exists: the remote switched off.
Json slidesOff() {
    return Json{{"enabled", false},
                {"ready", false},
                {"status", "Slides remote is off."},
                {"session", ""},
                {"app", "Google Slides"}};
}

Json entryList(const std::vector<LibraryEntry>& entries) {
    Json list = Json::array();
    for (const LibraryEntry& entry : entries) list.push_back(Json{{"id", entry.id}, {"name", entry.name}});
    return list;
}

}  // namespace

// ---- Builders -----------------------------------------------------------------

Json Hub::documentKeys(const std::string& knownImage, std::int64_t knownPreview) const {
    Json keys = Json::object();
    keys["slides"] = slides ? slides->object() : slidesOff();

    keys["instance"] = instance;
    keys["hostName"] = nearbyName.get();

    keys["connections"] = connectionSummary.get();

    const double now = clock.now();
    Json people = Json::array();
    for (const ControllerParticipant& participant : participants.active(now)) {
        people.push_back(participant.object(now));
    }
    keys["participants"] = std::move(people);

    keys["library"] = library ? entryList(library->images()) : Json::array();
    keys["projects"] = library ? entryList(library->projects()) : Json::array();
    keys["notice"] = libraryNotice.get();

    if (model.image && model.image->id != knownImage && library) {
        try {
            const Bytes png = library->data(model.image->id);
            keys["imageSource"] = "data:image/png;base64," + base64::encode(png);
        } catch (const std::exception&) {
            // The device keeps asking with its old knownImage and gets the
            // image once the library can read it again.
        }
    }
    const DocumentContext context{knownImage, knownPreview};
    for (const FeatureController* feature : features_) feature->addDocumentKeys(keys, context);
    return keys;
}

}  // namespace vel

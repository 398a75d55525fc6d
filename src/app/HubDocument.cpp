#include <cmath>
#include <exception>
#include <string>
#include <string_view>

#include "app/Hub.h"
#include "connections/lan/Base64.h"
#include "connections/protocol/Wire.h"

namespace vel {

namespace {

constexpr double fallbackWidth = 16;
constexpr double fallbackHeight = 10;
constexpr std::string_view fallbackDisplayName = "Mac screen";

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

    const std::optional<Screen> screen = target();
    double width = fallbackWidth;
    double height = fallbackHeight;
    if (screen) {
        width = screen->frame.width;
        height = screen->frame.height;
    }
    double aspect = width / height;
    // A screen that reports no size would make the ratio infinite or NaN,
    // which JSON cannot carry and which would break the device's layout.
    if (!std::isfinite(aspect) || aspect <= 0) aspect = fallbackWidth / fallbackHeight;
    keys["aspect"] = aspect;
    keys["display"] = screen ? screen->name : std::string(fallbackDisplayName);

    keys["visible"] = visible.get();
    keys["connections"] = connectionSummary.get();

    const double now = clock.now();
    Json people = Json::array();
    for (const ControllerParticipant& participant : participants.active(now)) {
        people.push_back(participant.object(now));
    }
    keys["participants"] = std::move(people);

    keys["displayID"] = std::to_string(targetID.get());
    Json screenList = Json::array();
    for (const Screen& each : screens.get()) {
        screenList.push_back(Json{{"id", std::to_string(each.id)}, {"name", each.name}});
    }
    keys["screens"] = std::move(screenList);

    keys["blurReady"] = overlay != nullptr && overlay->hasScreenFrame();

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

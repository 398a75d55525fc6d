#include <array>
#include <cmath>
#include <exception>
#include <string>
#include <string_view>

#include "app/Hub.h"
#include "connections/lan/Base64.h"
#include "connections/protocol/Wire.h"

namespace vel {

namespace {

// The keys DrawingModel writes; a hub key of the same name must replace the
// model's value rather than appear twice in one object.
constexpr std::array<std::string_view, 13> modelKeys = {
    "strokes",     "drafts",         "revision",   "board",     "timer", "timeoutEnabled", "fadeTools",
    "fadeSeconds", "timeoutSeconds", "serverTime", "spotlight", "zoom",  "image"};

bool isModelKey(std::string_view key) {
    for (std::string_view name : modelKeys) {
        if (name == key) return true;
    }
    return false;
}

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

// ---- The document as text ---------------------------------------------------

std::string Hub::StateDocument::text() const {
    std::string out;
    appendTo(out);
    return out;
}

void Hub::StateDocument::appendTo(std::string& out) const {
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        // Rare: only a caller overriding a model key gets here, and the
        // merged value is the only correct answer.
        if (isModelKey(it.key())) {
            out.append(json::dump(object()));
            return;
        }
    }
    out.reserve(out.size() + model.size() + 4096);
    out.push_back('{');
    model.appendTo(out);
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        out.push_back(',');
        out.append(json::dump(Json(it.key())));
        out.push_back(':');
        out.append(json::dump(it.value()));
    }
    out.push_back('}');
}

Json Hub::StateDocument::object() const {
    std::string modelText;
    modelText.reserve(model.size() + 2);
    modelText.push_back('{');
    model.appendTo(modelText);
    modelText.push_back('}');
    Json document = json::parse(modelText).value_or(Json::object());
    for (auto it = keys.begin(); it != keys.end(); ++it) document[it.key()] = it.value();
    return document;
}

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

Hub::StateDocument Hub::stateDocument(const std::string& knownImage, std::int64_t knownPreview) const {
    return StateDocument{model.objectMembers(), documentKeys(knownImage, knownPreview)};
}

Hub::StateDocument Hub::remoteDocument(const std::string& knownImage, std::int64_t knownPreview) const {
    StateDocument document = stateDocument(knownImage, knownPreview);
    document.keys[std::string(wire::key::admission)] = wire::admission::approved;
    return document;
}

Json Hub::stateObject(const std::string& knownImage, std::int64_t knownPreview) const {
    Json document = model.object();
    Json keys = documentKeys(knownImage, knownPreview);
    for (auto it = keys.begin(); it != keys.end(); ++it) document[it.key()] = std::move(it.value());
    return document;
}

Json Hub::remoteState(const std::string& knownImage, std::int64_t knownPreview) const {
    Json document = stateObject(knownImage, knownPreview);
    document[std::string(wire::key::admission)] = wire::admission::approved;
    return document;
}

Json Hub::withoutStrokes(const StateDocument& document) const {
    // The pieces are the head, the committed strokes with commas between,
    // then the tail, which goes on with a comma when strokes in progress
    // follow in the same list.
    const DrawingModel::MembersText& members = document.model;
    std::string_view tail = members.tail;
    if (!members.strokes.empty() && !tail.empty() && tail.front() == ',') tail.remove_prefix(1);
    std::string text;
    text.reserve(members.head.size() + tail.size() + 2);
    text.push_back('{');
    text.append(members.head);
    text.append(tail);
    text.push_back('}');
    std::optional<Json> parsed = json::parse(text);
    Json out = parsed && parsed->is_object() ? std::move(*parsed) : model.object();
    out.erase("strokes");
    for (auto it = document.keys.begin(); it != document.keys.end(); ++it) out[it.key()] = it.value();
    return out;
}

}  // namespace vel

#include "app/ChannelDocuments.h"

#include <algorithm>

#include "app/DeviceServing.h"
#include "app/LiveViewController.h"
#include "app/StatusTexts.h"
#include "connections/protocol/Wire.h"
#include "drawing/DrawingModel.h"

namespace vel {

ChannelDocuments::ChannelDocuments(const ControllerContext& context, const DeviceServing& serving,
                                   LiveViewController& liveView, const std::set<std::string>& browserGuests)
    : context_(context), serving_(serving), liveView_(liveView), browserGuests_(browserGuests) {}

void ChannelDocuments::guestFeatures(Json& document, const std::string& client) const {
    if (!browserGuests_.contains(client)) return;
    static constexpr std::string_view screenshot[] = {"screenshot"};
    withholdFeatures(document, screenshot);
}

void ChannelDocuments::ownNotice(Json& document, const std::string& client) const {
    const std::optional<Notice> notice = serving_.noticeFor(client);
    if (notice && document.is_object()) document[std::string(wire::key::notice)] = noticeText(*notice);
}

void ChannelDocuments::withholdFeatures(Json& document, std::span<const std::string_view> withheld) {
    if (withheld.empty() || !document.is_object()) return;
    auto features = document.find(std::string(wire::key::features));
    if (features == document.end() || !features->is_array()) return;
    if (!std::all_of(features->begin(), features->end(), [](const Json& f) { return f.is_string(); })) return;
    Json kept = Json::array();
    for (const Json& feature : *features) {
        if (std::find(withheld.begin(), withheld.end(), feature.get_ref<const std::string&>()) == withheld.end())
            kept.push_back(feature);
    }
    *features = std::move(kept);
}

StateDocument ChannelDocuments::stateDocument(const std::string& knownImage, std::int64_t knownPreview) const {
    StateDocument document;
    document.model = context_.model.objectMembers();
    serving_.writeDocumentKeys(document, knownImage, knownPreview);
    return document;
}

StateDocument ChannelDocuments::documentFor(const ChannelPolicy& channel, const std::string& knownImage,
                                            std::int64_t knownPreview) const {
    const DocumentShape& shape = channel.document;
    StateDocument document;
    if (shape.media) {
        liveView_.noteViewer(knownPreview);
        document = stateDocument(knownImage, knownPreview);
    } else {
        // The narrow link never carries the placed image or a frame: the
        // device is told it already has both.
        document = stateDocument(context_.model.image() ? context_.model.image()->id : std::string(),
                                 liveView_.previewRevision());
    }
    Json& keys = document.keys;
    if (shape.admitted) keys[std::string(wire::key::admission)] = wire::admission::approved;
    for (std::string_view key : shape.withheldKeys) document.eraseKey(key);
    withholdFeatures(keys, shape.withheldFeatures);
    if (!shape.libraryCaption && serving_.noticeIsLibraryCaption()) {
        if (auto notice = keys.find(std::string(wire::key::notice)); notice != keys.end()) *notice = "";
    }
    if (!shape.mark.empty()) keys[std::string(shape.mark)] = true;
    document.order = shape.order;
    return document;
}

StateDocument ChannelDocuments::remoteDocument(const std::string& knownImage, std::int64_t knownPreview) const {
    StateDocument document = stateDocument(knownImage, knownPreview);
    document.keys[std::string(wire::key::admission)] = wire::admission::approved;
    return document;
}

Json ChannelDocuments::stateObject(const std::string& knownImage, std::int64_t knownPreview) const {
    Json document = context_.model.object();
    Json keys = serving_.documentKeys(knownImage, knownPreview);
    for (auto it = keys.begin(); it != keys.end(); ++it) document[it.key()] = std::move(it.value());
    return document;
}

Json ChannelDocuments::remoteState(const std::string& knownImage, std::int64_t knownPreview) const {
    Json document = stateObject(knownImage, knownPreview);
    document[std::string(wire::key::admission)] = wire::admission::approved;
    return document;
}

}  // namespace vel

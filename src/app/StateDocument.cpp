#include "app/StateDocument.h"

#include <array>
#include <string_view>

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

}  // namespace

std::string StateDocument::text() const {
    std::string out;
    appendTo(out);
    return out;
}

void StateDocument::appendTo(std::string& out) const {
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        // Rare: only a caller overriding a model key gets here, and the
        // merged value is the only correct answer.
        if (isModelKey(it.key())) {
            out.append(json::dump(object()));
            return;
        }
    }
    // Room for the hub's keys too (about 5 KB with a full room and every
    // tool), so a drawing of megabytes is never copied to grow the string.
    out.reserve(out.size() + model.size() + 16384);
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

Json StateDocument::object() const {
    std::string modelText;
    modelText.reserve(model.size() + 2);
    modelText.push_back('{');
    model.appendTo(modelText);
    modelText.push_back('}');
    Json document = json::parse(modelText).value_or(Json::object());
    for (auto it = keys.begin(); it != keys.end(); ++it) document[it.key()] = it.value();
    return document;
}

}  // namespace vel

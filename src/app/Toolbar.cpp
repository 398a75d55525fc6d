#include "app/Toolbar.h"

#include <algorithm>

namespace vel {
namespace toolbar {

namespace {

constexpr std::array<std::string_view, 7> kPresenting{"pen",   "laser",       "spotlight", "zoom",
                                                      "arrow", "highlighter", "timer"};
constexpr std::array<std::string_view, 7> kTeaching{"pen", "highlighter", "shapes", "text", "eraser", "board", "timer"};
constexpr std::array<std::string_view, 8> kDemos{"step", "arrow",     "shapes", "highlighter",
                                                 "text", "spotlight", "zoom",   "screenshot"};
constexpr std::array<std::string_view, 8> kDrawing{"pen",  "highlighter", "eraser", "shapes",
                                                   "text", "image",       "board",  "laser"};

const std::array<UseCase, 4> kUseCases{{
    {"presenting", "Presenting", "Talks, slides and meetings", kPresenting, "play.rectangle"},
    {"teaching", "Teaching", "Lessons, tutoring and whiteboards", kTeaching, "graduationcap"},
    {"demos", "Demos and reviews", "Walkthroughs, design and code review", kDemos, "list.number"},
    {"drawing", "Drawing and streaming", "Sketching, OBS and live streams", kDrawing, "paintbrush.pointed"},
}};

// The controls this computer offers, in the order devices have always been
// sent them; a tool's feature missing here is added after them, so that a new
// gated tool is offered as soon as it has its row.
constexpr std::array<std::string_view, 10> kNamedFeatures{
    "highlighter", "eraser", "laser", "step", "board", "timer", "timerMove", "fadeTools", "screenshot", "toolbar"};

constexpr bool isNamedFeature(std::string_view feature) {
    return std::find(kNamedFeatures.begin(), kNamedFeatures.end(), feature) != kNamedFeatures.end();
}

// Whether `row` is the first row that waits for a feature the list above
// lacks.
constexpr bool addsFeature(std::size_t row) {
    const std::string_view feature = tool::table[row].feature;
    if (feature.empty() || isNamedFeature(feature)) return false;
    for (std::size_t earlier = 0; earlier < row; ++earlier)
        if (tool::table[earlier].feature == feature) return false;
    return true;
}

constexpr std::size_t addedFeatureCount() {
    std::size_t n = 0;
    for (std::size_t row = 0; row < tool::table.size(); ++row) n += addsFeature(row) ? 1 : 0;
    return n;
}

constexpr auto kFeatures = [] {
    std::array<std::string_view, kNamedFeatures.size() + addedFeatureCount()> out{};
    std::size_t i = 0;
    for (std::string_view feature : kNamedFeatures) out[i++] = feature;
    for (std::size_t row = 0; row < tool::table.size(); ++row)
        if (addsFeature(row)) out[i++] = tool::table[row].feature;
    return out;
}();

constexpr std::array<std::string_view, 7> kTroubleshooting{
    "Keep Vellora open on this computer and on the other device.",
    "Check both devices show the same Wi-Fi name.",
    "Turn off any VPN app, on this computer and on the other device.",
    "Scan the newest code. Codes change if Vellora restarts.",
    "School, office or café Wi-Fi often blocks this. Turn on a phone hotspot and join it on both devices.",
    "Browser won't connect? Turn on Let any browser draw (Connections → Browser) and scan the code under it.",
    "Still stuck? Plug in a USB cable: on your iPhone or iPad, tap Connect, then Use a USB cable. It works on any "
    "network.",
};

}  // namespace

std::span<const Tool> toolItems() {
    return tool::table;
}
std::span<const UseCase> useCases() {
    return kUseCases;
}
std::span<const std::string_view> features() {
    return kFeatures;
}
std::span<const std::string_view> troubleshootingSteps() {
    return kTroubleshooting;
}

std::optional<std::string_view> useCaseSymbol(std::string_view useCaseID) {
    for (const auto& useCase : kUseCases) {
        if (useCase.id == useCaseID) return useCase.symbol;
    }
    return std::nullopt;
}

const Json& pageTable() {
    static const Json table = [] {
        Json out = Json::object();
        for (const Tool& row : tool::table) {
            Json entry = {{"title", row.title}};
            if (!row.strokes.empty())
                entry["strokeKinds"] = Json(std::vector<std::string>(row.strokes.begin(), row.strokes.end()));
            if (!row.feature.empty()) entry["feature"] = row.feature;
            if (row.reach == ToolReach::secureOnly) entry["secure"] = true;
            if (row.control == ToolControl::action) entry["action"] = true;
            out[std::string(row.id)] = std::move(entry);
        }
        return out;
    }();
    return table;
}

bool isToolID(std::string_view id) {
    return tool::find(id) != nullptr;
}

std::vector<std::string> allTools() {
    std::vector<std::string> out;
    out.reserve(tool::table.size());
    for (const Tool& row : tool::table) out.emplace_back(row.id);
    return out;
}

}  // namespace toolbar

namespace {

// The tools of a set, in canonical order.
std::vector<std::string> canonicalTools(const std::set<std::string_view>& members) {
    std::vector<std::string> out;
    for (const auto& tool : toolbar::toolItems()) {
        if (members.contains(tool.id)) out.emplace_back(tool.id);
    }
    return out;
}

}  // namespace

Toolbar Toolbar::stored(const Settings& store) {
    Toolbar result;
    if (auto ids = settings::stringList(store, toolbar::itemsKey)) {
        std::vector<std::string> known;
        for (auto& id : *ids) {
            if (toolbar::isToolID(id)) known.push_back(std::move(id));
        }
        if (!known.empty()) result.tools = std::move(known);
    }
    result.chosen = settings::boolValue(store, toolbar::chosenKey).value_or(false);
    return result;
}

ToolbarOutcome Toolbar::set(const std::vector<std::string>& ids, Settings* store) {
    std::vector<std::string> kept;
    for (const auto& id : ids) {
        if (toolbar::isToolID(id) && std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
    }
    if (kept.empty()) kept.emplace_back("pen");
    tools = std::move(kept);
    ToolbarOutcome outcome{ToolbarUpdate::set, std::nullopt};
    if (store) outcome.saveError = store->setValue(toolbar::itemsKey, Json(tools));
    return outcome;
}

ToolbarOutcome Toolbar::toggle(std::string_view id, Settings* store) {
    std::vector<std::string> next = tools;
    if (std::find(next.begin(), next.end(), id) != next.end()) {
        std::erase(next, id);
    } else {
        next.emplace_back(id);
    }
    return set(next, store);
}

ToolbarOutcome Toolbar::move(std::string_view id, int offset, Settings* store) {
    auto found = std::find(tools.begin(), tools.end(), id);
    if (found == tools.end()) return {};
    const long count = static_cast<long>(tools.size());
    const long from = found - tools.begin();
    // Widened so that an offset near the int limits cannot overflow.
    const long to = std::clamp(from + static_cast<long>(offset), 0L, count - 1);
    std::vector<std::string> next = tools;
    std::string moving = std::move(next[static_cast<std::size_t>(from)]);
    next.erase(next.begin() + from);
    next.insert(next.begin() + to, std::move(moving));
    return set(next, store);
}

ToolbarOutcome Toolbar::chooseUseCases(const std::set<std::string, std::less<>>& useCaseIDs, Settings* store) {
    std::set<std::string_view> members;
    for (const auto& useCase : toolbar::useCases()) {
        if (useCaseIDs.contains(useCase.id)) members.insert(useCase.tools.begin(), useCase.tools.end());
    }
    ToolbarOutcome outcome = set(members.empty() ? toolbar::allTools() : canonicalTools(members), store);
    ToolbarOutcome finished = finishChoice(store);
    if (!outcome.saveError) outcome.saveError = finished.saveError;
    return outcome;
}

ToolbarOutcome Toolbar::finishChoice(Settings* store) {
    chosen = true;
    ToolbarOutcome outcome;
    if (store) outcome.saveError = store->setValue(toolbar::chosenKey, Json(true));
    return outcome;
}

std::optional<std::string_view> Toolbar::currentUseCase() const {
    if (tools == toolbar::allTools()) return toolbar::everyUseCase;
    for (const auto& useCase : toolbar::useCases()) {
        std::set<std::string_view> members(useCase.tools.begin(), useCase.tools.end());
        if (tools == canonicalTools(members)) return useCase.id;
    }
    return std::nullopt;
}

}  // namespace vel

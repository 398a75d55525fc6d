#include "drawing/DrawingModel.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "drawing/StrokeJson.h"
#include "drawing/TextRules.h"

namespace vel {

namespace {

bool isFinite(const std::optional<double>& value) {
    return value && std::isfinite(*value);
}

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Keeps the last `count` points.
void keepLast(std::vector<InkPoint>& points, std::size_t count) {
    if (points.size() > count) points.erase(points.begin(), points.end() - static_cast<std::ptrdiff_t>(count));
}

}  // namespace

DrawingModel::DrawingModel(const Clock& clock, std::size_t strokeTextBudget)
    : clock_(clock), strokeTextBudget_(strokeTextBudget) {}

// --- notification and bookkeeping ------------------------------------------

void DrawingModel::notify() {
    if (holds_ > 0) {
        held_ = true;
        return;
    }
    ++revision_;
    onChange();
}

void DrawingModel::changed() {
    notify();
}

DrawingModel::OneChange::OneChange(DrawingModel& model) : model_(model) {
    ++model_.holds_;
}

DrawingModel::OneChange::~OneChange() {
    if (--model_.holds_ > 0 || !std::exchange(model_.held_, false)) return;
    model_.notify();
}

// --- the owner's intents ----------------------------------------------------------

void DrawingModel::cancelAll() {
    drafts_.clear();
    notify();
}

void DrawingModel::resetZoom() {
    zoom_ = PresentationZoom{};
    notify();
}

void DrawingModel::hideSpotlight() {
    spotlight_.enabled = false;
    notify();
}

void DrawingModel::resetZoomAndSpotlight() {
    zoom_ = PresentationZoom{};
    spotlight_.enabled = false;
    notify();
}

void DrawingModel::moveSpotlight(double x, double y) {
    spotlight_.x = std::clamp(x, 0.0, 1.0);
    spotlight_.y = std::clamp(y, 0.0, 1.0);
    notify();
}

void DrawingModel::resizeSpotlight(double factor) {
    spotlight_.radius = std::clamp(spotlight_.radius * factor, 0.025, 0.5);
    spotlight_.rectWidth = std::clamp(spotlight_.rectWidth * factor, 0.02, 1.0);
    spotlight_.rectHeight = std::clamp(spotlight_.rectHeight * factor, 0.02, 1.0);
    notify();
}

void DrawingModel::dropImage() {
    image_.reset();
    notify();
}

void DrawingModel::endTimer() {
    timer_.reset();
    notify();
}

void DrawingModel::restoreFadePreferences(FadePreferences preferences) {
    fade_ = std::move(preferences);
}

void DrawingModel::record(bool added) {
    history_.push_back(!added);
    while (history_.size() > maxHistory) history_.pop_front();
}

void DrawingModel::committed() {
    redoSteps_.clear();
    clearUndo_.reset();
}

// --- committed strokes and their written form -------------------------------

void DrawingModel::insertStroke(std::size_t index, InkStroke stroke) {
    syncStrokeCache();
    index = std::min(index, strokes_.size());
    strokes_.insert(strokes_.begin() + static_cast<std::ptrdiff_t>(index), std::move(stroke));
    strokeCache_.insert(strokeCache_.begin() + static_cast<std::ptrdiff_t>(index), freshCache());
}

void DrawingModel::eraseStroke(std::size_t index) {
    syncStrokeCache();
    strokes_.erase(strokes_.begin() + static_cast<std::ptrdiff_t>(index));
    strokeCache_.erase(strokeCache_.begin() + static_cast<std::ptrdiff_t>(index));
}

void DrawingModel::replaceStroke(std::size_t index, InkStroke stroke) {
    strokes_[index] = std::move(stroke);
    touchStroke(index);
}

void DrawingModel::touchStroke(std::size_t index) {
    syncStrokeCache();
    strokeCache_[index] = freshCache();
}

void DrawingModel::setStrokes(std::vector<InkStroke> strokes) {
    strokes_ = std::move(strokes);
    strokeCacheStale_ = true;
    syncStrokeCache();
}

void DrawingModel::syncStrokeCache() const {
    if (strokeCacheStale_ || strokeCache_.size() != strokes_.size()) {
        strokeCache_.clear();
        strokeCache_.reserve(strokes_.size());
        for (std::size_t i = 0; i < strokes_.size(); ++i) strokeCache_.push_back(freshCache());
        strokeCacheStale_ = false;
    }
}

std::uint64_t DrawingModel::strokeStamp(std::size_t index) const {
    syncStrokeCache();
    return index < strokeCache_.size() ? strokeCache_[index].stamp : 0;
}

// --- the size of the drawing as devices receive it ---------------------------

std::size_t DrawingModel::draftTextSize(const InkStroke& stroke) {
    std::string id;
    strokejson::appendString(id, stroke.id);
    // The stroke in "strokes" and its id in "drafts", each with a comma.
    return strokejson::strokeSize(stroke) + 1 + id.size() + 1;
}

std::size_t DrawingModel::draftSize(const std::string& client, const InkStroke& stroke) const {
    DraftSize& entry = draftSizes_[client];
    if (entry.bytes == 0 || entry.id != stroke.id || entry.points != stroke.points.size()) {
        entry = DraftSize{stroke.id, stroke.points.size(), draftTextSize(stroke)};
    }
    return entry.bytes;
}

std::size_t DrawingModel::committedTextSize() const {
    // The written form is what the next reply sends anyway, and it stays in
    // the cache, so measuring costs only the strokes committed since.
    writePendingStrokes();
    std::size_t total = 0;
    for (const auto& cached : strokeCache_) {
        if (cached.text) total += cached.text->size() + 1;
    }
    return total;
}

std::size_t DrawingModel::sizeWithout(const std::string* client) const {
    std::size_t total = committedTextSize();
    for (const auto& [owner, stroke] : drafts_) {
        if (!client || owner != *client) total += draftSize(owner, stroke);
    }
    if (draftSizes_.size() > drafts_.size() + 1) {
        std::erase_if(draftSizes_, [&](const auto& entry) { return !drafts_.contains(entry.first); });
    }
    return total;
}

bool DrawingModel::makeRoom(std::size_t& others, std::size_t wanted) {
    if (others + wanted <= strokeTextBudget_) return true;
    if (!restoring_) return false;
    // A project keeps its newest strokes, as it keeps its last 300.
    while (others + wanted > strokeTextBudget_ && !strokes_.empty()) {
        syncStrokeCache();
        const std::size_t freed = strokeCache_.front().text ? strokeCache_.front().text->size() + 1 : 0;
        eraseStroke(0);
        if (!history_.empty()) history_.pop_front();
        others -= std::min(others, freed);
        ++leftOut_;
    }
    return others + wanted <= strokeTextBudget_;
}

void DrawingModel::full() {
    if (restoring_) {
        ++leftOut_;
        return;
    }
    onFull();
}

// --- points and fading --------------------------------------------------------

std::vector<InkPoint> DrawingModel::valid(const std::vector<InkPoint>& points) {
    const std::size_t examined = std::min(points.size(), pointsExamined);
    std::vector<InkPoint> out;
    out.reserve(examined);
    for (std::size_t i = 0; i < examined; ++i) {
        const InkPoint& p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.pressure)) continue;
        out.push_back({std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0), std::clamp(p.pressure, 0.1, 1.0)});
    }
    return out;
}

std::string DrawingModel::fadeGroup(std::string_view strokeKind) {
    const Tool* owner = tool::ofStroke(strokeKind);
    return std::string(owner ? owner->id : strokeKind);
}

bool DrawingModel::fades(std::string_view tool) const {
    return fade_.fadeTools.count(fadeGroup(tool)) != 0;
}

double DrawingModel::fadeAfter(std::string_view tool) const {
    auto it = fade_.fadeSeconds.find(fadeGroup(tool));
    return it != fade_.fadeSeconds.end() ? it->second : fade_.timeoutSeconds;
}

InkStroke DrawingModel::renewed(InkStroke stroke) const {
    if (fades(stroke.tool))
        stroke.expiresAt = clock_.now() + fadeAfter(stroke.tool);
    else
        stroke.expiresAt.reset();
    return stroke;
}

void DrawingModel::FadePreferences::setAllFade(bool on) {
    fadeTools.clear();
    if (on)
        for (auto group : fadeGroups) fadeTools.emplace(group);
}

void DrawingModel::expire(double now) {
    std::size_t kept = 0;
    bool removed = false;
    for (std::size_t i = 0; i < strokes_.size(); ++i) {
        if (strokes_[i].expiresAt && *strokes_[i].expiresAt <= now) {
            removed = true;
            continue;
        }
        kept++;
    }
    if (removed) {
        syncStrokeCache();
        std::vector<InkStroke> remaining;
        std::vector<CachedStroke> cache;
        remaining.reserve(kept);
        cache.reserve(kept);
        for (std::size_t i = 0; i < strokes_.size(); ++i) {
            if (strokes_[i].expiresAt && *strokes_[i].expiresAt <= now) continue;
            remaining.push_back(std::move(strokes_[i]));
            cache.push_back(std::move(strokeCache_[i]));
        }
        strokes_ = std::move(remaining);
        strokeCache_ = std::move(cache);
        notify();
        return;
    }
    for (const auto& stroke : strokes_) {
        if (stroke.expiresAt && *stroke.expiresAt - now < 0.6) {
            notify();
            return;
        }
    }
}

// --- drafts ----------------------------------------------------------------------

std::vector<InkStroke> DrawingModel::allDrafts() const {
    std::vector<InkStroke> out;
    out.reserve(drafts_.size());
    // std::map keeps client ids in byte order already.
    for (const auto& [client, stroke] : drafts_) out.push_back(stroke);
    return out;
}

// --- dispatch ----------------------------------------------------------------------

void DrawingModel::apply(const InkCommand& command, const std::string& client) {
    const std::string& kind = command.kind;
    if (kind == "timeout") return applyTimeout(command);
    if (kind == "textUpsert") return applyTextUpsert(command);
    if (kind == "textPosition") return applyTextPosition(command);
    if (kind == "screenZoom") return applyScreenZoom(command);
    if (kind == "spotlight") return applySpotlight(command);
    if (kind == "imagePosition") return applyImagePosition(command);
    if (kind == "imageZoom") return applyImageZoom(command);
    if (kind == "imageTransform") return applyImageTransform(command);
    if (kind == "hideImage") return applyHideImage();
    if (kind == "begin") return applyBegin(command, client);
    if (kind == "points") return applyPoints(command, client);
    if (kind == "end") return applyEnd(command, client);
    if (kind == "cancel") return applyCancel(client);
    if (kind == "erase") return applyErase(command);
    if (kind == "undo") return applyUndo();
    if (kind == "redo") return applyRedo();
    if (kind == "board") return applyBoard(command);
    if (kind == "timer") return applyTimer(command);
    if (kind == "timerMove") return applyTimerMove(command);
    if (kind == "clear") return applyClear();
}

// --- stroke commands ------------------------------------------------------------------

void DrawingModel::applyBegin(const InkCommand& command, const std::string& client) {
    if (!command.stroke) return;
    const InkStroke& in = *command.stroke;
    if (!oneOf(tools, in.tool)) return;
    if (text::longerThan(in.id, maxIdLength)) return;
    if (!text::isHexColor(in.color) || !std::isfinite(in.width)) return;

    InkStroke stroke;
    stroke.id = in.id;
    stroke.tool = in.tool;
    stroke.color = in.color;
    stroke.expiresAt = in.expiresAt;
    if (tool::shapeOf(in.tool) == ToolShape::badge) {
        if (!in.text || !text::isStepLabel(*in.text)) return;
        stroke.text = in.text;
    } else {
        stroke.smooth = in.smooth;
        if (in.smooth == true && isFinite(in.smoothing))
            stroke.smoothing = std::clamp(std::round(*in.smoothing), 1.0, 10.0);
    }
    stroke.width = std::clamp(in.width, 1.0, 24.0);
    stroke.points = valid(in.points);
    if (tool::leavesTrail(in.tool)) keepLast(stroke.points, laserPoints);
    if (stroke.points.empty()) return;

    std::size_t others = sizeWithout(&client);
    const std::size_t size = draftTextSize(stroke);
    if (!makeRoom(others, size)) return full();
    draftSizes_[client] = DraftSize{stroke.id, stroke.points.size(), size};
    drafts_[client] = std::move(stroke);
    notify();
}

void DrawingModel::applyPoints(const InkCommand& command, const std::string& client) {
    if (!command.strokeID) return;
    auto it = drafts_.find(client);
    if (it == drafts_.end() || it->second.id != *command.strokeID) return;
    if (!command.points) return;
    InkStroke& draft = it->second;
    bool refused = false;
    if (tool::leavesTrail(draft.tool)) {
        std::vector<InkPoint> before = draft.points;
        auto added = valid(*command.points);
        // Only the newest points of a laser matter; skip copying the rest.
        if (added.size() >= laserPoints) {
            keepLast(added, laserPoints);
            draft.points = std::move(added);
        } else {
            draft.points.insert(draft.points.end(), added.begin(), added.end());
            keepLast(draft.points, laserPoints);
        }
        std::size_t others = sizeWithout(&client);
        const std::size_t size = draftTextSize(draft);
        if (makeRoom(others, size)) {
            draftSizes_[client] = DraftSize{draft.id, draft.points.size(), size};
        } else {
            draft.points = std::move(before);
            refused = true;
        }
    } else if (draft.points.size() < draftPointStop) {
        std::size_t others = sizeWithout(&client);
        std::size_t size = draftSize(client, draft);
        const std::size_t examined = std::min(command.points->size(), pointsExamined);
        draft.points.reserve(draft.points.size() + examined);
        for (std::size_t i = 0; i < examined; ++i) {
            const InkPoint& p = (*command.points)[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.pressure)) continue;
            const InkPoint point{std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0),
                                 std::clamp(p.pressure, 0.1, 1.0)};
            const std::size_t pointBytes = strokejson::pointSize(point);
            if (!makeRoom(others, size + pointBytes)) {
                refused = true;
                break;
            }
            draft.points.push_back(point);
            size += pointBytes;
        }
        draftSizes_[client] = DraftSize{draft.id, draft.points.size(), size};
    }
    notify();
    if (refused) full();
}

void DrawingModel::applyEnd(const InkCommand& command, const std::string& client) {
    auto it = drafts_.find(client);
    if (it == drafts_.end() || !command.strokeID || it->second.id != *command.strokeID) return;
    InkStroke stroke = std::move(it->second);
    drafts_.erase(it);
    if (tool::leavesTrail(stroke.tool)) {
        notify();
        return;
    }
    if (tool::shapeOf(stroke.tool) == ToolShape::badge && !stroke.points.empty()) keepLast(stroke.points, 1);
    if (strokes_.size() >= maxStrokes) eraseStroke(0);
    insertStroke(strokes_.size(), renewed(std::move(stroke)));
    record(true);
    committed();
    notify();
}

void DrawingModel::applyCancel(const std::string& client) {
    drafts_.erase(client);
    notify();
}

void DrawingModel::applyErase(const InkCommand& command) {
    if (!command.strokeID) return;
    auto it =
        std::find_if(strokes_.begin(), strokes_.end(), [&](const InkStroke& s) { return s.id == *command.strokeID; });
    if (it == strokes_.end()) return;
    const auto index = static_cast<std::size_t>(it - strokes_.begin());
    erasedStack_.push_back({std::move(*it), index});
    eraseStroke(index);
    if (erasedStack_.size() > maxErased) {
        erasedStack_.pop_front();
        auto oldestErase = std::find(history_.begin(), history_.end(), true);
        if (oldestErase != history_.end()) history_.erase(oldestErase);
    }
    record(false);
    committed();
    notify();
}

void DrawingModel::applyUndo() {
    drafts_.clear();
    if (clearUndo_) {
        std::vector<InkStroke> restored;
        restored.reserve(clearUndo_->strokes.size());
        for (auto& stroke : clearUndo_->strokes) restored.push_back(renewed(std::move(stroke)));
        setStrokes(std::move(restored));
        image_ = std::move(clearUndo_->image);
        spotlight_ = std::move(clearUndo_->spotlight);
        clearUndo_.reset();
        notify();
        return;
    }
    if (!history_.empty() && history_.back() && !erasedStack_.empty()) {
        ErasedStroke entry = std::move(erasedStack_.back());
        erasedStack_.pop_back();
        history_.pop_back();
        InkStroke back = renewed(entry.stroke);
        std::size_t others = sizeWithout(nullptr);
        // Texts replaced since the erase may have taken its room; the step
        // is used up either way, so the next undo goes on further back.
        if (!makeRoom(others, strokejson::strokeSize(back) + 1)) {
            notify();
            return full();
        }
        insertStroke(std::min(entry.index, strokes_.size()), std::move(back));
        redoSteps_.push_back({Step::Kind::erased, std::move(entry.stroke), entry.index});
        notify();
        return;
    }
    if (!strokes_.empty()) {
        InkStroke newest = std::move(strokes_.back());
        eraseStroke(strokes_.size() - 1);
        if (!history_.empty() && !history_.back()) history_.pop_back();
        redoSteps_.push_back({Step::Kind::added, std::move(newest), 0});
    }
    notify();
}

void DrawingModel::applyRedo() {
    drafts_.clear();
    if (redoSteps_.empty()) {
        notify();
        return;
    }
    Step step = std::move(redoSteps_.back());
    redoSteps_.pop_back();
    if (step.kind == Step::Kind::added) {
        insertStroke(strokes_.size(), renewed(std::move(step.stroke)));
        record(true);
        notify();
        return;
    }
    auto it =
        std::find_if(strokes_.begin(), strokes_.end(), [&](const InkStroke& s) { return s.id == step.stroke.id; });
    if (it != strokes_.end()) {
        const auto index = static_cast<std::size_t>(it - strokes_.begin());
        eraseStroke(index);
        erasedStack_.push_back({std::move(step.stroke), index});
        record(false);
    }
    notify();
}

void DrawingModel::applyClear() {
    drafts_.clear();
    if (!strokes_.empty() || image_ || spotlight_.enabled) clearUndo_ = ClearedState{strokes_, image_, spotlight_};
    setStrokes({});
    image_.reset();
    spotlight_.enabled = false;
    redoSteps_.clear();
    history_.clear();
    erasedStack_.clear();
    notify();
}

// --- overlay commands ------------------------------------------------------------------

void DrawingModel::applyTimeout(const InkCommand& command) {
    if (isFinite(command.value)) {
        const double v = std::clamp(*command.value, 1.0, 60.0);
        if (command.name) {
            if (oneOf(fadeGroups, *command.name)) fade_.fadeSeconds[*command.name] = v;
        } else {
            fade_.timeoutSeconds = v;
            fade_.fadeSeconds.clear();
        }
    }
    if (command.enabled) {
        std::vector<std::string> groups;
        if (command.name) {
            if (oneOf(fadeGroups, *command.name)) groups.push_back(*command.name);
        } else {
            groups.assign(fadeGroups.begin(), fadeGroups.end());
        }
        if (*command.enabled) {
            fade_.fadeTools.insert(groups.begin(), groups.end());
        } else {
            for (const auto& group : groups) fade_.fadeTools.erase(group);
            for (std::size_t i = 0; i < strokes_.size(); ++i) {
                InkStroke& stroke = strokes_[i];
                if (!stroke.expiresAt) continue;
                if (std::find(groups.begin(), groups.end(), fadeGroup(stroke.tool)) == groups.end()) continue;
                stroke.expiresAt.reset();
                touchStroke(i);
            }
        }
    }
    notify();
}

void DrawingModel::applyTextUpsert(const InkCommand& command) {
    if (!command.stroke || !command.stroke->text) return;
    const InkStroke& in = *command.stroke;
    // Bounded before anything else reads the text.
    if (!text::fitsWithin(*in.text, {maxTextLength, maxTextBytes, maxMarksPerCharacter}) ||
        text::longerThan(in.id, maxIdLength) || !text::hasVisibleText(*in.text))
        return;
    if (!text::isHexColor(in.color) || !isFinite(in.fontSize)) return;
    if (!oneOf(fontNames, in.fontName.value_or("Helvetica"))) return;

    InkStroke stroke = in;
    stroke.tool = "text";
    stroke.width = 5;
    stroke.fontSize = std::clamp(*in.fontSize, 8.0, 144.0);
    // Only the first usable point places a text.
    stroke.points.clear();
    const std::size_t examined = std::min(in.points.size(), pointsExamined);
    for (std::size_t i = 0; i < examined; ++i) {
        const InkPoint& p = in.points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.pressure)) continue;
        stroke.points.push_back(
            {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0), std::clamp(p.pressure, 0.1, 1.0)});
        break;
    }
    if (stroke.points.empty()) return;
    stroke = renewed(std::move(stroke));

    auto existing = std::find_if(strokes_.begin(), strokes_.end(), [&](const InkStroke& s) {
        return s.id == in.id && tool::shapeOf(s.tool) == ToolShape::textBox;
    });
    std::size_t others = sizeWithout(nullptr);
    if (existing != strokes_.end()) {
        const auto& cached = strokeCache_[static_cast<std::size_t>(existing - strokes_.begin())];
        others -= std::min(others, cached.text ? cached.text->size() + 1 : 0);
    }
    if (!makeRoom(others, strokejson::strokeSize(stroke) + 1)) return full();
    // Making room may have moved the strokes.
    existing = std::find_if(strokes_.begin(), strokes_.end(), [&](const InkStroke& s) {
        return s.id == in.id && tool::shapeOf(s.tool) == ToolShape::textBox;
    });
    if (existing != strokes_.end()) {
        replaceStroke(static_cast<std::size_t>(existing - strokes_.begin()), std::move(stroke));
    } else {
        if (strokes_.size() >= maxStrokes) eraseStroke(0);
        insertStroke(strokes_.size(), std::move(stroke));
        record(true);
    }
    committed();
    notify();
}

void DrawingModel::applyTextPosition(const InkCommand& command) {
    if (!command.strokeID) return;
    auto it = std::find_if(strokes_.begin(), strokes_.end(), [&](const InkStroke& s) {
        return s.id == *command.strokeID && tool::shapeOf(s.tool) == ToolShape::textBox;
    });
    if (it == strokes_.end()) return;
    if (!isFinite(command.x) || !isFinite(command.y)) return;
    it->points = {InkPoint{std::clamp(*command.x, 0.0, 1.0), std::clamp(*command.y, 0.0, 1.0), 1.0}};
    touchStroke(static_cast<std::size_t>(it - strokes_.begin()));
    notify();
}

void DrawingModel::applyScreenZoom(const InkCommand& command) {
    zoom_.update(command.value.value_or(zoom_.scale), command.x.value_or(zoom_.x), command.y.value_or(zoom_.y));
    notify();
}

void DrawingModel::applySpotlight(const InkCommand& command) {
    if (command.shape && (*command.shape == "circle" || *command.shape == "square" || *command.shape == "rectangle"))
        spotlight_.shape = *command.shape;
    if (command.effect && (*command.effect == "dim" || *command.effect == "blur")) spotlight_.effect = *command.effect;
    if (isFinite(command.areaWidth)) spotlight_.rectWidth = std::clamp(*command.areaWidth, 0.02, 1.0);
    if (isFinite(command.areaHeight)) spotlight_.rectHeight = std::clamp(*command.areaHeight, 0.02, 1.0);
    if (command.enabled) spotlight_.enabled = *command.enabled;
    if (isFinite(command.value)) spotlight_.radius = std::clamp(*command.value, 0.025, 0.5);
    if (isFinite(command.x) && isFinite(command.y)) {
        spotlight_.x = std::clamp(*command.x, 0.0, 1.0);
        spotlight_.y = std::clamp(*command.y, 0.0, 1.0);
    }
    notify();
}

void DrawingModel::applyImagePosition(const InkCommand& command) {
    if (!isFinite(command.x) || !isFinite(command.y) || !image_) return;
    image_->x = std::clamp(*command.x, 0.0, 1.0);
    image_->y = std::clamp(*command.y, 0.0, 1.0);
    notify();
}

void DrawingModel::applyImageZoom(const InkCommand& command) {
    if (!isFinite(command.value) || !image_) return;
    image_->zoom = std::clamp(*command.value, 0.1, 4.0);
    notify();
}

void DrawingModel::applyImageTransform(const InkCommand& command) {
    if (!image_) return;
    const double newZoom = command.value.value_or(image_->zoom);
    const double rotation = command.rotation.value_or(image_->rotation);
    const double x = command.x.value_or(image_->x);
    const double y = command.y.value_or(image_->y);
    if (!std::isfinite(newZoom) || !std::isfinite(rotation) || !std::isfinite(x) || !std::isfinite(y)) return;
    image_->x = std::clamp(x, 0.0, 1.0);
    image_->y = std::clamp(y, 0.0, 1.0);
    image_->zoom = std::clamp(newZoom, 0.1, 4.0);
    double r = std::fmod(rotation, 360.0);
    if (r > 180) r -= 360;
    if (r < -180) r += 360;
    image_->rotation = r;
    notify();
}

void DrawingModel::applyHideImage() {
    image_.reset();
    notify();
}

void DrawingModel::applyBoard(const InkCommand& command) {
    if (!command.name) return;
    if (*command.name == "off")
        board_.clear();
    else if (oneOf(boards, *command.name))
        board_ = *command.name;
    else
        return;
    notify();
}

void DrawingModel::applyTimer(const InkCommand& command) {
    if (command.enabled == false) {
        timer_.reset();
        notify();
        return;
    }
    if (!isFinite(command.value) || *command.value < 1) return;
    const double duration = std::min(std::round(*command.value), longestTimer);
    CountdownTimer countdown;
    countdown.endsAt = clock_.now() + duration;
    countdown.duration = duration;
    if (timerPosition_) {
        countdown.x = timerPosition_->x;
        countdown.y = timerPosition_->y;
    }
    timer_ = countdown;
    notify();
}

void DrawingModel::applyTimerMove(const InkCommand& command) {
    if (!isFinite(command.x) || !isFinite(command.y)) return;
    timerPosition_ = Position{std::clamp(*command.x, 0.0, 1.0), std::clamp(*command.y, 0.0, 1.0)};
    if (timer_) {
        timer_->x = timerPosition_->x;
        timer_->y = timerPosition_->y;
    }
    notify();
}

}  // namespace vel

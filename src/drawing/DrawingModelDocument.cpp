// The model as data: its keys of the state document, and projects.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

#include "drawing/DrawingModel.h"
#include "drawing/StrokeJson.h"

namespace vel {

namespace {

bool finite(const std::optional<double>& value) {
    return !value || std::isfinite(*value);
}

bool encodable(const Spotlight& s) {
    return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.radius) && std::isfinite(s.rectWidth) &&
           std::isfinite(s.rectHeight);
}
bool encodable(const PresentationZoom& z) {
    return std::isfinite(z.scale) && std::isfinite(z.x) && std::isfinite(z.y);
}
bool encodable(const ImagePlacement& i) {
    return std::isfinite(i.x) && std::isfinite(i.y) && std::isfinite(i.zoom) && std::isfinite(i.rotation);
}
bool encodable(const CountdownTimer& t) {
    return std::isfinite(t.endsAt) && std::isfinite(t.duration) && finite(t.x) && finite(t.y);
}

// A record's key holds null when the record has no JSON form, so one bad value
// cannot turn into a document that devices fail to read.
template <typename Record>
Json recordOrNull(const Record& record) {
    return encodable(record) ? toJson(record) : Json(nullptr);
}
template <typename Record>
Json recordOrNull(const std::optional<Record>& record) {
    return record ? recordOrNull(*record) : Json(nullptr);
}

void appendNumberOrNull(std::string& out, double value) {
    if (std::isfinite(value))
        strokejson::appendNumber(out, value);
    else
        out.append("null");
}

template <typename Record>
void appendRecord(std::string& out, const Record& record) {
    if (encodable(record))
        out.append(json::dump(toJson(record)));
    else
        out.append("null");
}

// Written again only when the record is not the one the text was written
// from; a record that cannot be compared equal to itself (a NaN inside) is
// simply written every time.
template <typename Record, typename Written>
void appendWritten(std::string& out, const Record& record, Written& written) {
    if (!written.record || !(*written.record == record)) {
        written.text.clear();
        appendRecord(written.text, record);
        written.record = record;
    }
    out.append(written.text);
}

template <typename Record>
void appendRecord(std::string& out, const std::optional<Record>& record) {
    if (record)
        appendRecord(out, *record);
    else
        out.append("null");
}

// Bit for bit, so that a stroke that reads equal but writes differently (a
// zero's sign) is never taken for the one already written.
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool sameBits(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || sameBits(*a, *b));
}

// Every field appendStroke writes.
bool writtenAlike(const InkStroke& a, const InkStroke& b) {
    // Points are compared as their bytes, which holds no padding.
    static_assert(sizeof(InkPoint) == 3 * sizeof(double));
    return a.id == b.id && a.tool == b.tool && a.color == b.color && sameBits(a.width, b.width) &&
           a.points.size() == b.points.size() &&
           (a.points.empty() ||
            std::memcmp(a.points.data(), b.points.data(), a.points.size() * sizeof(InkPoint)) == 0) &&
           a.smooth == b.smooth && sameBits(a.smoothing, b.smoothing) && a.text == b.text && a.fontName == b.fontName &&
           sameBits(a.fontSize, b.fontSize) && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
           sameBits(a.expiresAt, b.expiresAt);
}

}  // namespace

const DrawingModel::WrittenDraft& DrawingModel::writtenDraft(const std::string& client, const InkStroke& stroke) const {
    if (writtenDrafts_.size() > drafts_.size()) {
        std::erase_if(writtenDrafts_, [&](const auto& entry) { return !drafts_.contains(entry.first); });
    }
    auto [it, added] = writtenDrafts_.try_emplace(client);
    WrittenDraft& written = it->second;
    if (!added && writtenAlike(written.stroke, stroke)) return written;
    written.stroke = stroke;
    written.text.clear();
    written.encodable = strokejson::appendStroke(written.text, stroke);
    return written;
}

Json DrawingModel::object() const {
    Json document = Json::object();
    bool strokesEncodable = true;
    Json strokes = Json::array();
    for (const auto& stroke : strokes_) {
        strokesEncodable = strokesEncodable && strokejson::encodable(stroke);
        if (strokesEncodable) strokes.push_back(toJson(stroke));
    }
    Json draftIds = Json::array();
    for (const auto& [client, stroke] : drafts_) {
        strokesEncodable = strokesEncodable && strokejson::encodable(stroke);
        if (strokesEncodable) strokes.push_back(toJson(stroke));
        draftIds.push_back(stroke.id);
    }
    document["strokes"] = strokesEncodable ? std::move(strokes) : Json(nullptr);
    document["drafts"] = std::move(draftIds);
    document["revision"] = revision_;
    document["board"] = board_;
    document["timer"] = recordOrNull(timer_);
    document["timeoutEnabled"] = timeoutEnabled();
    Json tools = Json::array();
    Json seconds = Json::object();
    for (auto group : fadeGroups) {
        if (fade_.fadeTools.count(std::string(group))) tools.push_back(group);
        seconds[std::string(group)] = fadeAfter(group);
    }
    document["fadeTools"] = std::move(tools);
    document["fadeSeconds"] = std::move(seconds);
    document["timeoutSeconds"] = fade_.timeoutSeconds;
    document["serverTime"] = clock_.now();
    document["spotlight"] = recordOrNull(spotlight_);
    document["zoom"] = recordOrNull(zoom_);
    document["image"] = recordOrNull(image_);
    return document;
}

void DrawingModel::writePendingStrokes() const {
    syncStrokeCache();
    std::vector<std::size_t> pending;
    std::size_t pendingPoints = 0;
    for (std::size_t i = 0; i < strokes_.size(); ++i) {
        if (strokeCache_[i].text || !strokeCache_[i].encodable) continue;
        pending.push_back(i);
        pendingPoints += strokes_[i].points.size() + 1;
    }
    if (pending.empty()) return;

    auto write = [this](const std::size_t* first, const std::size_t* last) {
        for (; first != last; ++first) {
            CachedStroke& cached = strokeCache_[*first];
            auto text = std::make_shared<std::string>();
            cached.encodable = strokejson::appendStroke(*text, strokes_[*first]);
            if (cached.encodable) cached.text = std::move(text);
        }
    };
    // Writing a full drawing from scratch (the first request, after a restore)
    // is hundreds of thousands of numbers; the strokes are independent, so a
    // few threads share them while the caller waits. Each writes only its
    // own cache entries.
    constexpr std::size_t kPointsWorthAThread = 50000;
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers =
        std::min({hardware, std::size_t{8}, pending.size(), pendingPoints / kPointsWorthAThread + 1});
    if (workers <= 1) {
        write(pending.data(), pending.data() + pending.size());
        return;
    }
    // Contiguous runs of about equal numbers of points.
    std::vector<std::size_t> bounds = {0};
    std::size_t sum = 0;
    for (std::size_t k = 0; k < pending.size() && bounds.size() < workers; ++k) {
        sum += strokes_[pending[k]].points.size() + 1;
        if (sum * workers >= pendingPoints * bounds.size()) bounds.push_back(k + 1);
    }
    bounds.push_back(pending.size());
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w + 1 < bounds.size(); ++w) {
        const std::size_t* first = pending.data() + bounds[w];
        const std::size_t* last = pending.data() + bounds[w + 1];
        try {
            threads.emplace_back(write, first, last);
        } catch (const std::system_error&) {
            write(first, last);  // no thread to be had: do it here
        }
    }
    write(pending.data() + bounds[0], pending.data() + bounds[1]);
    for (auto& thread : threads) thread.join();
}

std::size_t DrawingModel::MembersText::size() const {
    return head.size() + strokes->size() + tail.size();
}

std::shared_ptr<const std::string> DrawingModel::joinedStrokes() const {
    const bool same = joinedStrokes_ && joinedList_ && joinedList_->size() == strokeCache_.size() &&
                      std::equal(joinedList_->begin(), joinedList_->end(), strokeCache_.begin(),
                                 [](const CommittedText& joined, const CachedStroke& cached) {
                                     return joined.stamp == cached.stamp;
                                 });
    if (same) return joinedStrokes_;
    std::size_t size = strokeCache_.empty() ? 0 : strokeCache_.size() - 1;
    for (const auto& cached : strokeCache_) size += cached.text->size();
    auto joined = std::make_shared<std::string>();
    joined->reserve(size);
    auto list = std::make_shared<std::vector<CommittedText>>();
    list->reserve(strokeCache_.size());
    for (const auto& cached : strokeCache_) {
        if (!joined->empty()) joined->push_back(',');
        joined->append(*cached.text);
        list->push_back({cached.stamp, cached.text});
    }
    joinedStrokes_ = std::move(joined);
    joinedList_ = std::move(list);
    // Counted across every model, so two models' texts never share a number.
    static std::atomic<std::uint64_t> serials{0};
    joinedSerial_ = ++serials;
    return joinedStrokes_;
}

void DrawingModel::MembersText::withoutCommitted() {
    // The strokes in progress follow the committed ones after a comma.
    if (!strokes->empty() && !tail.empty() && tail.front() == ',') tail.erase(0, 1);
    strokes = std::make_shared<const std::string>();
    strokesSerial = 0;
}

void DrawingModel::MembersText::appendTo(std::string& out) const {
    out.reserve(out.size() + size());
    forEachPiece([&](std::string_view piece) { out.append(piece); });
}

DrawingModel::MembersText DrawingModel::objectMembers() const {
    writePendingStrokes();
    bool strokesEncodable = true;
    for (const auto& cached : strokeCache_) strokesEncodable = strokesEncodable && cached.encodable;
    std::string draftText;
    for (const auto& [client, stroke] : drafts_) {
        if (!strokesEncodable) break;
        if (!draftText.empty() || !strokes_.empty()) draftText.push_back(',');
        const WrittenDraft& written = writtenDraft(client, stroke);
        strokesEncodable = written.encodable;
        draftText.append(written.text);
    }

    MembersText members;
    std::string& out = members.head;
    // Keys in sorted order, as json::dump writes the same document.
    out.append("\"board\":");
    strokejson::appendString(out, board_);
    out.append(",\"drafts\":[");
    bool first = true;
    for (const auto& [client, stroke] : drafts_) {
        if (!first) out.push_back(',');
        first = false;
        strokejson::appendString(out, stroke.id);
    }
    out.append("],\"fadeSeconds\":{");
    // json::dump writes an object's keys sorted.
    static constexpr auto sortedGroups = [] {
        auto groups = fadeGroups;
        std::sort(groups.begin(), groups.end());
        return groups;
    }();
    first = true;
    for (auto group : sortedGroups) {
        if (!first) out.push_back(',');
        first = false;
        strokejson::appendString(out, group);
        out.push_back(':');
        appendNumberOrNull(out, fadeAfter(group));
    }
    out.append("},\"fadeTools\":[");
    first = true;
    for (auto group : fadeGroups) {
        if (!fade_.fadeTools.count(std::string(group))) continue;
        if (!first) out.push_back(',');
        first = false;
        strokejson::appendString(out, group);
    }
    out.append("],\"image\":");
    appendRecord(out, image_);
    out.append(",\"revision\":");
    out.append(std::to_string(revision_));
    out.append(",\"serverTime\":");
    appendNumberOrNull(out, clock_.now());
    out.append(",\"spotlight\":");
    appendWritten(out, spotlight_, spotlightText_);
    out.append(",\"strokes\":");

    std::string& tail = members.tail;
    if (strokesEncodable) {
        out.push_back('[');
        members.strokes = joinedStrokes();
        members.strokesSerial = members.strokes->empty() ? 0 : joinedSerial_;
        members.committed = joinedList_;
        tail = std::move(draftText);
        tail.push_back(']');
    } else {
        out.append("null");
    }
    tail.append(",\"timeoutEnabled\":");
    tail.append(timeoutEnabled() ? "true" : "false");
    tail.append(",\"timeoutSeconds\":");
    appendNumberOrNull(tail, fade_.timeoutSeconds);
    tail.append(",\"timer\":");
    appendRecord(tail, timer_);
    tail.append(",\"zoom\":");
    appendWritten(tail, zoom_, zoomText_);
    return members;
}

SavedProject DrawingModel::project() const {
    SavedProject project;
    project.version = 1;
    project.strokes.reserve(strokes_.size());
    for (const auto& stroke : strokes_) {
        project.strokes.push_back(stroke);
        project.strokes.back().expiresAt.reset();
    }
    project.image = image_;
    project.spotlight = spotlight_;
    if (!board_.empty()) project.board = board_;
    return project;
}

void DrawingModel::replayStroke(const InkStroke& stroke) {
    const std::string local = "local";
    InkCommand command;
    command.id = 0;
    if (tool::shapeOf(stroke.tool) == ToolShape::textBox) {
        command.kind = "textUpsert";
        command.stroke = stroke;
        apply(command, local);
        return;
    }
    command.kind = "begin";
    // "begin" looks at no more than its first 2,000 points; copy only those.
    InkStroke head = stroke;
    head.points.clear();
    const std::size_t headCount = std::min(stroke.points.size(), pointsExamined);
    head.points.assign(stroke.points.begin(), stroke.points.begin() + static_cast<std::ptrdiff_t>(headCount));
    command.stroke = std::move(head);
    apply(command, local);

    const std::size_t end = std::min(stroke.points.size(), draftPointStop);
    for (std::size_t start = pointsExamined; start < end; start += pointsExamined) {
        InkCommand points;
        points.kind = "points";
        points.strokeID = stroke.id;
        points.points.emplace(
            stroke.points.begin() + static_cast<std::ptrdiff_t>(start),
            stroke.points.begin() + static_cast<std::ptrdiff_t>(std::min(start + pointsExamined, end)));
        apply(points, local);
    }
    InkCommand finish;
    finish.kind = "end";
    finish.strokeID = stroke.id;
    apply(finish, local);
}

void DrawingModel::replayPlacement(const SavedProject& project) {
    const std::string local = "local";
    if (project.image) {
        image_ = ImagePlacement{project.image->id, 0.5, 0.5, 1, 0};
        InkCommand position;
        position.kind = "imagePosition";
        position.x = project.image->x;
        position.y = project.image->y;
        apply(position, local);
        InkCommand zoomCommand;
        zoomCommand.kind = "imageZoom";
        zoomCommand.value = project.image->zoom;
        apply(zoomCommand, local);
        InkCommand transform;
        transform.kind = "imageTransform";
        transform.rotation = project.image->rotation;
        apply(transform, local);
    } else {
        image_.reset();
    }

    spotlight_ = Spotlight{};
    InkCommand light;
    light.kind = "spotlight";
    light.enabled = project.spotlight.enabled;
    light.value = project.spotlight.radius;
    light.x = project.spotlight.x;
    light.y = project.spotlight.y;
    light.shape = project.spotlight.shape;
    light.effect = project.spotlight.effect;
    light.areaWidth = project.spotlight.rectWidth;
    light.areaHeight = project.spotlight.rectHeight;
    apply(light, local);
}

std::size_t DrawingModel::restore(const SavedProject& project) {
    // The replay runs through many commands; observers hear of the project once.
    const OneChange once(*this);
    restoring_ = true;
    leftOut_ = 0;
    zoom_ = PresentationZoom{};
    setStrokes({});
    drafts_.clear();
    redoSteps_.clear();
    history_.clear();
    erasedStack_.clear();
    clearUndo_.reset();
    board_ = (project.board && std::find(boards.begin(), boards.end(), *project.board) != boards.end()) ? *project.board
                                                                                                        : std::string();

    // Restored strokes must not start fading: they were saved without expiry.
    std::set<std::string> keptFadeTools = std::move(fade_.fadeTools);
    fade_.fadeTools.clear();

    const std::size_t first = project.strokes.size() > maxStrokes ? project.strokes.size() - maxStrokes : 0;
    for (std::size_t i = first; i < project.strokes.size(); ++i) replayStroke(project.strokes[i]);
    fade_.fadeTools = std::move(keptFadeTools);
    restoring_ = false;

    replayPlacement(project);

    notify();
    return leftOut_;
}

void DrawingModel::showImage(const std::string& id) {
    image_ = ImagePlacement{id, 0.5, 0.5, 1, 0};
    notify();
}

}  // namespace vel

#include "app/StateDocument.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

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

// One member of the model's object as the model wrote it: its name and its
// text in pieces (the strokes' member runs through every stroke's text).
struct ModelMember {
    std::string_view key;
    std::vector<std::string_view> pieces;
};

// The model's members one by one, found by walking the short head and tail
// only: the strokes between them are whole JSON values, so they are taken
// as they are and never read.
std::vector<ModelMember> membersOf(const DrawingModel::MembersText& model) {
    std::vector<ModelMember> members(1);
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    auto walk = [&](std::string_view text) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (inString) {
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    inString = false;
                }
                continue;
            }
            if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                --depth;
            } else if (c == ',' && depth == 0) {
                if (i > start) members.back().pieces.push_back(text.substr(start, i - start));
                if (!members.back().pieces.empty()) members.emplace_back();
                start = i + 1;
            }
        }
        if (text.size() > start) members.back().pieces.push_back(text.substr(start));
    };
    walk(model.head);
    if (!model.strokes->empty()) members.back().pieces.push_back(*model.strokes);
    walk(model.tail);
    if (members.back().pieces.empty()) members.pop_back();
    for (ModelMember& member : members) {
        // `"name":` opens every member; the model's names need no escapes.
        const std::string_view first = member.pieces.front();
        const std::size_t close = first.find('"', 1);
        member.key = first.substr(1, close == std::string_view::npos ? 0 : close - 1);
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const ModelMember& a, const ModelMember& b) { return a.key < b.key; });
    return members;
}

void put(std::string& out, std::string_view text) {
    out.append(text);
}

void put(Bytes& out, std::string_view text) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(text.data());
    out.insert(out.end(), first, first + text.size());
}

// Writes a document's text as runs: everything into the current run's own
// text but the committed strokes, which are held by reference.
class RunsOut {
public:
    RunsOut(TextRuns& runs, const std::shared_ptr<const std::string>& strokes) : runs_(runs), strokes_(strokes) {}
    void push_back(char c) { push(c); }
    std::size_t size() const { return 0; }
    // The document's own text is small beside the strokes.
    void reserve(std::size_t) {}
    void put(std::string_view text) {
        if (!text.empty() && text.data() == strokes_->data() && text.size() == strokes_->size()) {
            runs_.runs.push_back({strokes_, {}});
            return;
        }
        runs_.append(text);
    }
    void share(const std::shared_ptr<const std::string>& text) {
        if (text && !text->empty()) runs_.runs.push_back({text, {}});
    }

private:
    void push(char c) { runs_.append(std::string_view(&c, 1)); }
    TextRuns& runs_;
    const std::shared_ptr<const std::string>& strokes_;
};

void put(RunsOut& out, std::string_view text) {
    out.put(text);
}

template <typename Out>
void putWritten(Out& out, const std::shared_ptr<const std::string>& text) {
    put(out, *text);
}

void putWritten(RunsOut& out, const std::shared_ptr<const std::string>& text) {
    out.share(text);
}

// Writes what a document's name is made of: its own text as it is, and the
// committed strokes as the number the model gave their text, so naming a
// document never reads a drawing of megabytes.
class TagOut {
public:
    TagOut(const std::shared_ptr<const std::string>& strokes, std::uint64_t serial)
        : strokes_(strokes), serial_(serial) {}
    void push_back(char c) { text_.push_back(c); }
    std::size_t size() const { return text_.size(); }
    void reserve(std::size_t) {}
    void put(std::string_view piece) {
        if (!piece.empty() && piece.data() == strokes_->data() && piece.size() == strokes_->size()) {
            // Not a byte JSON text can hold unescaped, so the number cannot
            // be mistaken for text of the document.
            text_.push_back('\x01');
            text_.append(std::to_string(serial_));
            text_.push_back('\x01');
            return;
        }
        text_.append(piece);
    }
    DocumentTag tag() const { return {std::hash<std::string_view>{}(text_)}; }

private:
    const std::shared_ptr<const std::string>& strokes_;
    const std::uint64_t serial_;
    std::string text_;
};

void put(TagOut& out, std::string_view text) {
    out.put(text);
}

// Members a document's name leaves out: the clock, and the Live view frame,
// which goes only to a device that lacks it.
constexpr std::array<std::string_view, 2> unnamedKeys{wire::key::serverTime, wire::key::preview};

// One of the hub's keys as the document writes it: a JSON value, or the
// shared text of one.
struct HubMember {
    std::string_view key;
    const Json* value = nullptr;
    const std::shared_ptr<const std::string>* text = nullptr;
};

// The hub's keys in the order a JSON object's keys are written (byte order),
// a key of `keys` replacing a written one of its name.
std::vector<HubMember> hubMembers(const StateDocument& document) {
    std::vector<HubMember> members;
    const Json& keys = document.keys;
    members.reserve(keys.size() + document.written.size());
    auto key = keys.begin();
    auto written = document.written.begin();
    const auto writtenEnd = document.written.end();
    while (key != keys.end() || written != writtenEnd) {
        if (written == writtenEnd || (key != keys.end() && std::string_view(key.key()) <= written->first)) {
            if (written != writtenEnd && key.key() == written->first) ++written;
            members.push_back({key.key(), &key.value(), nullptr});
            ++key;
        } else {
            members.push_back({written->first, nullptr, written->second ? &written->second : nullptr});
            ++written;
        }
    }
    return members;
}

template <typename Out>
void appendKey(Out& out, const HubMember& member) {
    put(out, json::dump(Json(member.key)));
    out.push_back(':');
    if (member.value) {
        put(out, json::dump(*member.value));
    } else if (member.text) {
        putWritten(out, *member.text);
    } else {
        put(out, "null");
    }
}

// The document with every member in sorted order, as the JSON value of the
// whole document is written, a hub key replacing the model's of its name.
template <typename Out>
void appendSorted(const StateDocument& document, Out& out, std::span<const std::string_view> leftOut = {}) {
    std::vector<ModelMember> members = membersOf(document.model);
    if (!document.strokes) {
        std::erase_if(members, [](const ModelMember& member) { return member.key == "strokes"; });
    }
    auto kept = [&](std::string_view key) { return std::find(leftOut.begin(), leftOut.end(), key) == leftOut.end(); };
    std::erase_if(members, [&](const ModelMember& member) { return !kept(member.key); });
    // Room for the hub's keys too (about 5 KB with a full room and every
    // tool), so a drawing of megabytes is never copied to grow the text.
    out.reserve(out.size() + document.model.size() + 16384);
    out.push_back('{');
    bool first = true;
    auto separate = [&] {
        if (!first) out.push_back(',');
        first = false;
    };
    auto model = members.begin();
    for (const HubMember& key : hubMembers(document)) {
        for (; model != members.end() && model->key < key.key; ++model) {
            separate();
            for (std::string_view piece : model->pieces) put(out, piece);
        }
        if (model != members.end() && model->key == key.key) ++model;
        if (!kept(key.key)) continue;
        separate();
        appendKey(out, key);
    }
    for (; model != members.end(); ++model) {
        separate();
        for (std::string_view piece : model->pieces) put(out, piece);
    }
    out.push_back('}');
}

template <typename Out>
void appendDocument(const StateDocument& document, Out& out) {
    if (document.order == DocumentOrder::sorted || !document.strokes) return appendSorted(document, out);
    const std::vector<HubMember> keys = hubMembers(document);
    for (const HubMember& key : keys) {
        // Rare: only a caller overriding a model key gets here, and the
        // merged value is the only correct answer.
        if (isModelKey(key.key)) {
            put(out, json::dump(document.object()));
            return;
        }
    }
    // Room for the hub's keys too (about 5 KB with a full room and every
    // tool), so a drawing of megabytes is never copied to grow the text.
    out.reserve(out.size() + document.model.size() + 16384);
    out.push_back('{');
    document.model.forEachPiece([&out](std::string_view piece) { put(out, piece); });
    for (const HubMember& key : keys) {
        out.push_back(',');
        appendKey(out, key);
    }
    out.push_back('}');
}

}  // namespace

std::string StateDocument::text() const {
    std::string out;
    appendTo(out);
    return out;
}

Bytes StateDocument::bytes() const {
    Bytes out;
    appendTo(out);
    return out;
}

void StateDocument::appendTo(std::string& out) const {
    appendDocument(*this, out);
}

void StateDocument::appendTo(Bytes& out) const {
    appendDocument(*this, out);
}

TextRuns StateDocument::runs() const {
    TextRuns runs;
    RunsOut out(runs, model.strokes);
    appendDocument(*this, out);
    return runs;
}

DocumentTag StateDocument::tag() const {
    TagOut out(model.strokes, model.strokesSerial);
    // The sorted form whatever the channel's order: the same members give
    // the same name.
    appendSorted(*this, out, unnamedKeys);
    return out.tag();
}

ObjectWriter::ObjectWriter(std::string& out) : out_(out) {
    out_.push_back('{');
}

void ObjectWriter::name(std::string_view key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    put(out_, json::dump(Json(key)));
    out_.push_back(':');
}

ObjectWriter& ObjectWriter::member(std::string_view key, const Json& value) {
    name(key);
    put(out_, json::dump(value));
    return *this;
}

ObjectWriter& ObjectWriter::member(std::string_view key, const StateDocument& document) {
    name(key);
    document.appendTo(out_);
    return *this;
}

void ObjectWriter::close() {
    out_.push_back('}');
}

Json StateDocument::object() const {
    std::string modelText;
    modelText.reserve(model.size() + 2);
    modelText.push_back('{');
    model.appendTo(modelText);
    modelText.push_back('}');
    Json document = json::parse(modelText).value_or(Json::object());
    for (const auto& [key, text] : written) {
        document[key] = text ? json::parse(*text).value_or(Json(nullptr)) : Json(nullptr);
    }
    for (auto it = keys.begin(); it != keys.end(); ++it) document[it.key()] = it.value();
    return document;
}

bool StateDocument::hasKey(std::string_view key) const {
    return keys.contains(key) || written.contains(key);
}

void StateDocument::eraseKey(std::string_view key) {
    keys.erase(std::string(key));
    if (auto found = written.find(key); found != written.end()) written.erase(found);
}

}  // namespace vel

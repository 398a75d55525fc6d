#include "app/StrokeDeltas.h"

#include <functional>
#include <unordered_map>

#include "connections/protocol/Wire.h"

namespace vel {

DocumentTag StrokeDeltas::nameOf(std::uint64_t serial) const {
    // The run's id keeps a name from one run from meaning other strokes in
    // the next, where the serials count from the start again.
    return {std::hash<std::string>{}(instance_ + '\x01' + std::to_string(serial))};
}

const StrokeDeltas::Form* StrokeDeltas::find(DocumentTag name) const {
    for (auto form = forms_.rbegin(); form != forms_.rend(); ++form) {
        if (form->name == name) return &*form;
    }
    return nullptr;
}

const StrokeDeltas::Form& StrokeDeltas::remember(DocumentTag name,
                                                 const std::vector<DrawingModel::CommittedText>& strokes) {
    if (const Form* known = find(name)) return *known;
    Form form{name, {}};
    form.stamps.reserve(strokes.size());
    for (const auto& stroke : strokes) form.stamps.push_back(stroke.stamp);
    forms_.push_back(std::move(form));
    while (forms_.size() > remembered) forms_.pop_front();
    return forms_.back();
}

void StrokeDeltas::answer(StateDocument& document, std::string_view known) {
    DrawingModel::MembersText& model = document.model;
    if (!model.committed) return;
    const std::vector<DrawingModel::CommittedText>& now = *model.committed;
    const DocumentTag name = nameOf(model.strokesSerial);
    remember(name, now);
    document.keys[std::string(wire::key::strokesName)] = name.text();

    const std::optional<DocumentTag> held = DocumentTag::parse(known);
    const Form* from = held ? find(*held) : nullptr;
    if (!from) return;

    std::unordered_map<std::uint64_t, std::size_t> at;
    at.reserve(from->stamps.size());
    for (std::size_t i = 0; i < from->stamps.size(); ++i) at.emplace(from->stamps[i], i);

    // Runs of strokes the page holds, in the order they stand now, as
    // [first, count]; a stroke it lacks as its text.
    std::string text = "{\"edits\":[";
    bool first = true;
    auto separate = [&] {
        if (!first) text.push_back(',');
        first = false;
    };
    std::size_t runStart = 0;
    std::size_t runLength = 0;
    auto closeRun = [&] {
        if (runLength == 0) return;
        separate();
        text += '[' + std::to_string(runStart) + ',' + std::to_string(runLength) + ']';
        runLength = 0;
    };
    for (const auto& stroke : now) {
        const auto held = at.find(stroke.stamp);
        if (held == at.end()) {
            closeRun();
            separate();
            text += *stroke.text;
            continue;
        }
        if (runLength > 0 && held->second == runStart + runLength) {
            ++runLength;
            continue;
        }
        closeRun();
        runStart = held->second;
        runLength = 1;
    }
    closeRun();
    text += "],\"from\":\"" + held->text() + "\"}";
    document.written[std::string(wire::key::strokesSince)] = std::make_shared<const std::string>(std::move(text));
    model.withoutCommitted();
}

}  // namespace vel

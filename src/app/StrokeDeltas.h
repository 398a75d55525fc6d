#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app/DocumentTag.h"
#include "app/StateDocument.h"

namespace vel {

// Our page says which committed strokes it holds, and its replies carry only
// what changed since: on a full board the committed strokes are nearly the
// whole document, megabytes a room's Wi-Fi would otherwise carry to every
// page at every batch and poll.
//
// The hub remembers the forms of the committed strokes it recently sent (each
// as the stamps of its strokes, a few kilobytes at most); a page holding one
// of them is sent the edits from it, any other page the whole list. Names
// hold within one run of the program, so a page that held strokes of an
// earlier run is sent them whole.
class StrokeDeltas {
public:
    // `instance` names the run and outlives this.
    explicit StrokeDeltas(const std::string& instance) : instance_(instance) {}

    // Names the committed strokes `document` carries, and for a page that
    // holds a form named `known` replaces them with the edits from it.
    // A document whose strokes member is null is left as it is.
    void answer(StateDocument& document, std::string_view known);

    // Forms remembered at once: a page that missed more changes than this
    // between two of its replies gets the whole list.
    static constexpr std::size_t remembered = 32;

private:
    struct Form {
        DocumentTag name;
        std::vector<std::uint64_t> stamps;
    };
    DocumentTag nameOf(std::uint64_t serial) const;
    const Form& remember(DocumentTag name, const std::vector<DrawingModel::CommittedText>& strokes);
    const Form* find(DocumentTag name) const;

    const std::string& instance_;
    std::deque<Form> forms_;
};

}  // namespace vel

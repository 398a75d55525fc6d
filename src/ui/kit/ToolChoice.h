#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/Theme.h"

namespace vel::kit {

// A use case as the hub lists it; `symbol` is empty when it has none.
struct UseCaseRow {
    std::string id;
    std::string title;
    std::string detail;
    std::vector<std::string> tools;
    std::string symbol;
};

// How one tile of the first-run card is drawn.
struct UseCaseTile {
    std::string id;
    bool ticked = false;
    std::string tickSymbol;  // "checkmark.circle.fill" or "circle"
    Swatch tickColour = Swatch::muted;
    std::string title;
    std::string titleSymbol;  // the use case's, or "star"
    std::string detail;
    std::string toolsLine;  // the tools' titles in the use case's order
    Swatch fill = Swatch::paper;
    double fillOpacity = 1;
    Swatch border = Swatch::control;
    double borderWidth = 1;
};

// The first-run tool choice: the use cases ticked so far, and what the card
// shows and does with them. The hub turns a chosen set into the toolbar; an
// empty set means every tool.
class ToolChoice {
public:
    explicit ToolChoice(std::vector<UseCaseRow> useCases) : useCases_(std::move(useCases)) {}

    void toggle(std::string_view id);
    bool ticked(std::string_view id) const { return chosen_.contains(std::string(id)); }
    // "Use These Tools" is enabled only with something ticked.
    bool canUseChosen() const { return !chosen_.empty(); }
    // What "Use These Tools" hands to the hub.
    const std::set<std::string>& chosen() const { return chosen_; }
    // What "Show Every Tool" hands to the hub.
    static std::set<std::string> everyTool() { return {}; }

    std::vector<UseCaseTile> tiles() const;

private:
    std::vector<UseCaseRow> useCases_;
    std::set<std::string> chosen_;
};

}  // namespace vel::kit

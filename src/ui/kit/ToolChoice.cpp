#include "ui/kit/ToolChoice.h"

#include "ui/kit/ToolIcon.h"

namespace vel::kit {

void ToolChoice::toggle(std::string_view id) {
    const std::string key(id);
    if (!chosen_.erase(key)) chosen_.insert(key);
}

std::vector<UseCaseTile> ToolChoice::tiles() const {
    std::vector<UseCaseTile> out;
    out.reserve(useCases_.size());
    for (const UseCaseRow& u : useCases_) {
        UseCaseTile tile;
        tile.id = u.id;
        tile.ticked = ticked(u.id);
        tile.tickSymbol = tile.ticked ? "checkmark.circle.fill" : "circle";
        tile.tickColour = tile.ticked ? Swatch::blueInk : Swatch::muted;
        tile.title = u.title;
        tile.titleSymbol = u.symbol.empty() ? "star" : u.symbol;
        tile.detail = u.detail;
        for (std::size_t i = 0; i < u.tools.size(); ++i) {
            if (i > 0) tile.toolsLine += ", ";
            tile.toolsLine += tool_icon::title(u.tools[i]);
        }
        tile.fill = tile.ticked ? Swatch::blue : Swatch::paper;
        tile.fillOpacity = tile.ticked ? 0.35 : 1;
        tile.border = tile.ticked ? Swatch::blueInk : Swatch::control;
        tile.borderWidth = tile.ticked ? 2 : 1;
        out.push_back(std::move(tile));
    }
    return out;
}

}  // namespace vel::kit

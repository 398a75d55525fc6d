#include "ui/main/ToolsSection.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/Toolbar.h"
#include "ui/kit/ToolIcon.h"

namespace vel::ui {

namespace {

// "Demos and reviews" is "Demos" on a chip.
std::string chipTitle(std::string_view title) {
    const auto cut = title.find(" and ");
    return std::string(title.substr(0, cut));
}

ProfileChip profileChip(std::string_view id, std::string title, std::string_view symbol, bool chosen,
                        std::set<std::string> chooses) {
    ProfileChip chip;
    chip.id = id;
    chip.chosen = chosen;
    chip.symbol = chosen ? "checkmark" : std::string(symbol);
    chip.fill = chosen ? "accent" : "paper";
    chip.ink = chosen ? "accent-ink" : "ink";
    chip.outline = chosen ? "accent-ink" : "control";
    chip.outlineOpacity = chosen ? 0.35 : 1;
    chip.tooltip = chosen ? title + " tools are showing" : "Show the " + title + " tools";
    chip.title = std::move(title);
    chip.intent = intent::ChooseUseCases{std::move(chooses)};
    return chip;
}

ToolChip toolChip(std::string_view id, const std::vector<std::string>& toolbar) {
    ToolChip chip;
    chip.id = id;
    chip.shown = std::find(toolbar.begin(), toolbar.end(), id) != toolbar.end();
    chip.only = chip.shown && toolbar.size() == 1;
    const std::string_view symbol = kit::tool_icon::symbol(id);
    chip.symbol = symbol.empty() ? "circle" : std::string(symbol);
    chip.shortTitle = kit::tool_icon::shortTitle(id);
    chip.stateSymbol = chip.shown ? "checkmark.circle.fill" : "circle";
    chip.stateColour = chip.shown ? "blue-ink" : "muted";
    chip.fill = chip.shown ? "surface" : "paper";
    chip.ink = chip.shown ? "ink" : "muted";
    chip.outline = chip.shown ? "blue-ink" : "control";
    chip.outlineWidth = chip.shown ? 1.5 : 1;
    const std::string title = kit::tool_icon::title(id);
    chip.accessibleLabel = title;
    chip.accessibleValue = chip.shown ? "Shown on devices" : "Hidden";
    if (chip.only) {
        chip.tooltip = "Devices need at least one tool";
    } else {
        chip.tooltip = (chip.shown ? "Hide " : "Show ") + title + " on your devices";
        chip.intent = intent::ToggleTool{std::string(id)};
    }
    return chip;
}

}  // namespace

ToolsSection makeToolsSection(const HubSnapshot& hub) {
    ToolsSection section;
    section.card = SectionCard{"Tools", "What your iPhone, iPad and browsers show", "paintbrush.pointed", "blue"};

    const std::optional<std::string_view> current = Toolbar{.tools = hub.toolbar}.currentUseCase();
    for (const UseCase& useCase : toolbar::useCases()) {
        const std::string_view symbol = useCase.symbol.empty() ? std::string_view("star") : useCase.symbol;
        section.profiles.push_back(profileChip(useCase.id, chipTitle(useCase.title), symbol, current == useCase.id,
                                               {std::string(useCase.id)}));
    }
    section.profiles.push_back(
        profileChip(toolbar::everyUseCase, "Everything", "square.grid.2x2", current == toolbar::everyUseCase, {}));

    section.pickCaption = "Or pick tools one by one:";
    for (const Tool& tool : toolbar::toolItems()) section.tools.push_back(toolChip(tool.id, hub.toolbar));

    section.followText = "Devices follow straight away. On small screens, tools that don't fit go under More.";
    section.changeOrder = Button{.title = "Change Order…", .intent = intent::ShowSettings{"tools"}};
    return section;
}

int adaptiveColumns(double width, double minimum, double spacing) {
    if (!(width > 0) || !(minimum > 0) || !std::isfinite(width)) return 1;
    const double fit = std::floor((width + spacing) / (minimum + spacing));
    return fit < 1 ? 1 : static_cast<int>(std::min(fit, 1000.0));
}

}  // namespace vel::ui

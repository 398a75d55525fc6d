#include "app/ToolbarController.h"

#include <memory>
#include <string>
#include <utility>

#include "base/Settings.h"
#include "connections/protocol/Wire.h"
#include "drawing/DrawingModel.h"

namespace vel {

ToolbarController::ToolbarController(const ControllerContext& context)
    : toolbar(context.willChange, vel::toolbar::allTools()),
      toolbarChosen(context.willChange, true),
      context_(context) {
    if (!context.servicesOn()) return;
    const Toolbar stored = Toolbar::stored(context.settings);
    toolbar = stored.tools;
    toolbarChosen = stored.chosen;
}

Settings* ToolbarController::store() const {
    return context_.servicesOn() ? &context_.settings : nullptr;
}

void ToolbarController::publishToolbar(const Toolbar& next, const ToolbarOutcome& outcome) {
    if (outcome.update == ToolbarUpdate::set) toolbar = next.tools;
    if (next.chosen != toolbarChosen.get()) toolbarChosen = next.chosen;
    if (outcome.saveError) context_.notices.showPresenterNotice(Notice::failed(*outcome.saveError));
    // Devices pick the toolbar up with the next state document.
    if (outcome.update == ToolbarUpdate::set) context_.model.changed();
}

void ToolbarController::setToolbar(const std::vector<std::string>& ids) {
    Toolbar next = current();
    const ToolbarOutcome outcome = next.set(ids, store());
    publishToolbar(next, outcome);
}

void ToolbarController::toggleTool(const std::string& id) {
    Toolbar next = current();
    const ToolbarOutcome outcome = next.toggle(id, store());
    publishToolbar(next, outcome);
}

void ToolbarController::moveTool(const std::string& id, int offset) {
    Toolbar next = current();
    const ToolbarOutcome outcome = next.move(id, offset, store());
    publishToolbar(next, outcome);
}

void ToolbarController::chooseUseCases(const std::set<std::string, std::less<>>& useCaseIDs) {
    Toolbar next = current();
    const ToolbarOutcome outcome = next.chooseUseCases(useCaseIDs, store());
    publishToolbar(next, outcome);
}

void ToolbarController::finishToolChoice() {
    Toolbar next = current();
    const ToolbarOutcome outcome = next.finishChoice(store());
    publishToolbar(next, outcome);
}

std::optional<std::string_view> ToolbarController::currentUseCase() const {
    return current().currentUseCase();
}

void ToolbarController::addDocumentKeys(Json& keys, const DocumentContext&) const {
    Json features = Json::array();
    for (std::string_view feature : vel::toolbar::features()) features.push_back(std::string(feature));
    keys[std::string(wire::key::features)] = std::move(features);
    keys[std::string(wire::key::toolbar)] = toolbar.get();
}

void ToolbarController::addWrittenKeys(WrittenMembers& written) const {
    // The table never changes while the program runs.
    static const auto table = std::make_shared<const std::string>(json::dump(vel::toolbar::pageTable()));
    written[std::string(wire::key::tools)] = table;
}

}  // namespace vel

#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/ControllerContext.h"
#include "app/FeatureController.h"
#include "app/Published.h"
#include "app/Toolbar.h"

namespace vel {

// The tools devices offer and the presenter's first tool choice: published
// for the windows, sent to every device in the state document, and stored
// in the settings when the hub runs with services. Main thread only.
class ToolbarController final : public FeatureController {
public:
    // With services, starts from the stored toolbar.
    explicit ToolbarController(const ControllerContext& context);

    Published<std::vector<std::string>, ToolbarController> toolbar;
    Published<bool, ToolbarController> toolbarChosen;

    void setToolbar(const std::vector<std::string>& ids);
    void toggleTool(const std::string& id);
    void moveTool(const std::string& id, int offset);
    void chooseUseCases(const std::set<std::string, std::less<>>& useCaseIDs);
    void finishToolChoice();
    std::optional<std::string_view> currentUseCase() const;

    // "features" (the optional controls) and "toolbar".
    void addDocumentKeys(Json& keys, const DocumentContext& context) const override;
    // "tools", the page's share of the tool table.
    void addWrittenKeys(WrittenMembers& written) const override;

private:
    Toolbar current() const { return Toolbar{toolbar.get(), toolbarChosen.get()}; }
    // Where a change is saved: nowhere for a hub without services.
    Settings* store() const;
    void publishToolbar(const Toolbar& next, const ToolbarOutcome& outcome);

    const ControllerContext context_;
};

}  // namespace vel

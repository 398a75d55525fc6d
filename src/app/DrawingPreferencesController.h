#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/ControllerContext.h"
#include "app/FeatureController.h"

namespace vel {

// The presenter's fade settings: which marks fade away and after how long.
// They live in the drawing model; this keeps them across launches when the
// hub runs with services. Main thread only.
class DrawingPreferencesController final : public FeatureController {
public:
    struct Keys {
        static constexpr std::string_view drawingTimeoutEnabled = "drawingTimeoutEnabled";
        static constexpr std::string_view drawingFadeTools = "drawingFadeTools";
        static constexpr std::string_view drawingFadeSeconds = "drawingFadeSeconds";
        static constexpr std::string_view drawingTimeoutSeconds = "drawingTimeoutSeconds";
    };

    // With services, gives the model the stored settings.
    explicit DrawingPreferencesController(const ControllerContext& context);

    // "timeout": the fade settings, from any device.
    std::span<const std::string_view> commandKinds() const override;
    void handleCommand(const InkCommand& command, const std::string& client) override;

private:
    void applyDrawingPreferences();
    // Writes the fade settings as they now stand in the model, so the next
    // start finds them. Reports a refused write once.
    void storeFadeSettings();

    const ControllerContext context_;
};

}  // namespace vel

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/FeatureController.h"
#include "app/Published.h"
#include "app/ports/LiveViewPort.h"

namespace vel {

class Hub;

// Live view: the picture of the presenter's screen that devices draw over,
// captured from the target display, and the switches and status lines about
// it. Main thread only.
class LiveViewController final : public FeatureController {
public:
    static constexpr std::string_view previewOffText = "Live view is off";

    LiveViewController(Hub& hub, std::shared_ptr<LiveViewPort> liveView);
    LiveViewController(const LiveViewController&) = delete;
    LiveViewController& operator=(const LiveViewController&) = delete;

    // Empty: this machine cannot capture its screen.
    std::shared_ptr<LiveViewPort> liveView;
    std::unique_ptr<ScreenPreviewStream> previewStream;
    // The latest frame as base64 JPEG text.
    std::optional<std::string> preview;
    std::int64_t previewRevision = 0;
    std::optional<std::uint32_t> previewDisplayID;

    Published<std::string> previewStatus;
    Published<bool> previewEnabled;
    Published<std::string> previewQuality;
    Published<std::string> previewIssue;
    Published<bool> screenRecordingNeeded;

    enum class PermissionPrompt { ask, silent };
    // Only someone at the computer can answer the system's permission
    // dialog; a request from anywhere else never raises it.
    PermissionPrompt promptFor(const std::string& client) const;
    void togglePreview(PermissionPrompt prompt);
    void clearPreview();
    void openScreenRecordingSettings();

    std::span<const std::string_view> commandKinds() const override;
    void handleCommand(const InkCommand& command, const std::string& client) override;
    void addDocumentKeys(Json& keys, const DocumentContext& context) const override;
    void shutdown() override;

private:
    Hub& hub_;
};

}  // namespace vel

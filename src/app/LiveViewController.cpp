#include "app/LiveViewController.h"

#include <utility>

#include "app/Hub.h"

namespace vel {

namespace {

constexpr std::array<std::string_view, 2> kinds = {"preview", "previewQuality"};

}  // namespace

LiveViewController::LiveViewController(Hub& hub, std::shared_ptr<LiveViewPort> port)
    : liveView(std::move(port)),
      previewStatus(hub.willChange, std::string(previewOffText)),
      previewEnabled(hub.willChange, false),
      previewQuality(hub.willChange, "smooth"),
      previewIssue(hub.willChange, {}),
      screenRecordingNeeded(hub.willChange, false),
      hub_(hub) {}

LiveViewController::PermissionPrompt LiveViewController::promptFor(const std::string& client) const {
    return hub_.isOnThisComputer(client) ? PermissionPrompt::ask : PermissionPrompt::silent;
}

// The picture stays off: no capture is started, so devices keep the plain
// backdrop and the status line keeps saying Live view is off.
void LiveViewController::togglePreview(PermissionPrompt) {}
void LiveViewController::clearPreview() {}
void LiveViewController::openScreenRecordingSettings() {}

std::span<const std::string_view> LiveViewController::commandKinds() const {
    return kinds;
}

void LiveViewController::handleCommand(const InkCommand& command, const std::string& client) {
    if (command.kind == "preview") {
        previewEnabled = command.enabled.value_or(false);
        togglePreview(promptFor(client));
        return;
    }
    if (command.kind == "previewQuality") {
        if (!command.name || (*command.name != "smooth" && *command.name != "detail")) return;
        previewQuality = *command.name;
        if (previewEnabled.get()) togglePreview(PermissionPrompt::ask);
    }
}

void LiveViewController::addDocumentKeys(Json& keys, const DocumentContext& context) const {
    keys["previewRevision"] = previewRevision;
    keys["previewEnabled"] = previewEnabled.get();
    keys["previewQuality"] = previewQuality.get();
    keys["previewStatus"] = previewStatus.get();
    keys["previewIssue"] = previewIssue.get();
    // A device that already has this frame is not sent it again.
    if (previewRevision != context.knownPreview) keys["preview"] = preview ? Json(*preview) : Json(nullptr);
}

void LiveViewController::shutdown() {
    // Dropping the stream ends the capture.
    previewStream.reset();
}

}  // namespace vel

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/ControllerContext.h"
#include "app/FeatureController.h"
#include "app/Published.h"
#include "app/Statuses.h"
#include "app/ports/InkOverlay.h"
#include "app/ports/LiveViewPort.h"
#include "base/MainQueue.h"

namespace vel {

// Live view: the picture of the presenter's screen that devices draw over,
// captured from the target display, and the switches and status lines about
// it. Main thread only.
class LiveViewController final : public FeatureController {
public:
    // A capture that has shown nothing this long after it started is given
    // up; the time the presenter spends in the desktop's own dialog does not
    // count.
    static constexpr double firstFrameTimeout = 15;
    // How long after a device last took or tracked a frame the capture keeps
    // making them: a few of the slowest polls.
    static constexpr double viewerWindow = 5;

    // Frames go to the overlay, which shows them under a zoom or a blurring
    // spotlight.
    LiveViewController(const ControllerContext& context, std::shared_ptr<InkOverlay> overlay,
                       std::shared_ptr<LiveViewPort> liveView);
    ~LiveViewController() override;
    LiveViewController(const LiveViewController&) = delete;
    LiveViewController& operator=(const LiveViewController&) = delete;

    // Counts the frames shown and the frames taken away.
    std::int64_t previewRevision() const { return previewRevision_; }
    // The latest frame as base64 JPEG text.
    const std::optional<std::string>& preview() const { return preview_; }
    // The display the running or last capture shows.
    std::optional<std::uint32_t> previewDisplayID() const { return previewDisplayID_; }

    // Where Live view stands; its sentences are made where they are shown.
    Published<LiveViewStatus, LiveViewController> status;
    Published<bool, LiveViewController> previewEnabled;
    Published<std::string, LiveViewController> previewQuality;
    Published<bool, LiveViewController> screenRecordingNeeded;

    // The display captures are made of: the overlay's target, which the
    // overlay names whenever it changes. A running capture keeps its display
    // until it is started again.
    void aimAt(std::uint32_t display) { display_ = display; }

    enum class PermissionPrompt { ask, silent };
    // Only someone at the computer can answer the system's permission
    // dialog; a request from anywhere else never raises it.
    PermissionPrompt promptFor(const std::string& client) const;
    // The switch set to `on`, then the capture started or stopped to match.
    void switchPreview(bool on, PermissionPrompt prompt);
    void togglePreview(PermissionPrompt prompt);
    void clearPreview();
    // A device is being sent a state document; `knownPreview` is the frame
    // revision it says it has, -1 for none. One that tracks the revision or
    // is sent a frame shows Live view, so frames keep coming for a while.
    void noteViewer(std::int64_t knownPreview);
    // Whether the running capture is making frames now.
    FrameDemand demand() const { return demand_; }
    void openScreenRecordingSettings();
    // Whether the desktop asks for Screen Recording in a dialog of its own,
    // so there is no settings page to open.
    bool permissionAsksInItsOwnDialog() const { return liveView_->asksInItsOwnDialog(); }

    std::span<const std::string_view> commandKinds() const override;
    void handleCommand(const InkCommand& command, const std::string& client) override;
    void addDocumentKeys(Json& keys, const DocumentContext& context) const override;
    void tick(double now) override;
    void shutdown() override;

private:
    void deliverFrame(std::uint64_t capture, const LiveViewPort::Frame& frame);
    void deliverError(std::uint64_t capture, LiveViewStatus::Phase phase, ScreenPreviewError error);
    void stopCapture();
    // The first-frame time-out of `capture`, counted from now.
    void armStartupTimeout(std::uint64_t capture);
    void awaitChoice(std::uint64_t capture);
    void streamStarted(std::uint64_t capture);
    // Frames are made until the first one arrives (it settles the status and
    // the start-up time-out), then only while a device showed them lately or
    // this computer shows them itself (a screen zoom, a blurring spotlight).
    void updateDemand();

    // Never empty: a stand-in where this machine cannot capture its screen.
    const std::shared_ptr<LiveViewPort> liveView_;
    const ControllerContext context_;
    std::shared_ptr<InkOverlay> overlay_;
    std::unique_ptr<ScreenPreviewStream> previewStream_;
    std::int64_t previewRevision_ = 0;
    std::uint32_t display_ = 0;
    std::optional<std::string> preview_;
    std::optional<std::uint32_t> previewDisplayID_;
    // Which capture the callbacks belong to: those of a replaced or stopped
    // capture find another number here and are ignored.
    std::uint64_t capture_ = 0;
    // Whether the overlay holds a frame of this capture.
    bool overlayHasFrame_ = false;
    bool receivedFrame_ = false;
    std::optional<double> lastViewerAt_;
    FrameDemand demand_ = FrameDemand::wanted;
    MainQueue::TaskId startupTimeout_ = 0;
    bool requestedScreenPermission_ = false;
    // Cleared when the controller goes, so callbacks still queued find it gone.
    std::shared_ptr<LiveViewController*> self_ = std::make_shared<LiveViewController*>(this);
};

}  // namespace vel

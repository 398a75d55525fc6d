#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ControllerContext.h"
#include "app/WhileAlive.h"
#include "app/ports/InkOverlay.h"
#include "app/ports/Screens.h"
#include "base/MainQueue.h"
#include "drawing/DrawingRecords.h"

namespace vel {

class CommandRouter;
class LiveViewController;
class OverlayScreen;

// The screen zoom and the spotlight, and who set each: a device that leaves
// takes its zoom and spotlight with it. The presenter's own spotlight follows
// the pointer and grows and shrinks with the scroll wheel. Main thread only.
class ZoomSpotlight {
public:
    // `spotlightTurnsOn` runs before the presenter turns the spotlight on
    // from this computer (the mouse tool gives way to it); `shown` after a
    // change the device card's zoom line shows. Callbacks this part leaves
    // on services run only while `alive` lives.
    ZoomSpotlight(const ControllerContext& context, LifeWatch alive, OverlayScreen& screen, CommandRouter& router,
                  LiveViewController& liveView, std::shared_ptr<InkOverlay> overlay,
                  std::shared_ptr<ScreenSource> source, std::function<void()> spotlightTurnsOn,
                  std::function<void()> shown);
    // Stops following the pointer and gives the scroll wheel back: the grab
    // is the X server's and would outlive the overlay.
    ~ZoomSpotlight();
    ZoomSpotlight(const ZoomSpotlight&) = delete;
    ZoomSpotlight& operator=(const ZoomSpotlight&) = delete;

    // The client whose zoom or spotlight shows, if any.
    const std::optional<std::string>& zoomOwner() const { return zoomOwner_; }
    const std::optional<std::string>& spotlightOwner() const { return spotlightOwner_; }
    void setZoomOwner(std::optional<std::string> owner) { zoomOwner_ = std::move(owner); }
    void setSpotlightOwner(std::optional<std::string> owner) { spotlightOwner_ = std::move(owner); }
    // Whether the spotlight follows this computer's pointer.
    bool followsPointer() const { return cursorTimer_ != 0; }
    bool holdsScrollWheel() const { return scrollResizing_; }

    // The zoom gone, and devices told; a caller that changes more around it
    // holds a DrawingModel::OneChange so devices hear of it all once.
    void dropZoom();
    // The spotlight off, and devices told, if it was on.
    void endSpotlight();
    void resetZoomAndSpotlight();
    void toggleSpotlight();
    void followCursor();
    void moveSpotlight(ScreenPoint point);
    void resizeSpotlight(double amount);
    void startScrollResize();
    void stopScrollResize();

    // The device commands. screenZoom returns whether the zoom was applied.
    bool screenZoom(const InkCommand& command, const std::string& client);
    void spotlight(const InkCommand& command, const std::string& client);
    // The zoom and spotlight of owners no longer present at `now` end.
    void dropAbsentOwners(double now);

private:
    bool ownerPresent(const std::optional<std::string>& owner, double now) const;

    const ControllerContext context_;
    LifeWatch alive_;
    LiveViewController& liveView_;
    OverlayScreen& screen_;
    CommandRouter& router_;
    std::shared_ptr<InkOverlay> overlay_;
    std::shared_ptr<ScreenSource> source_;
    std::function<void()> spotlightTurnsOn_;
    std::function<void()> shown_;
    std::optional<std::string> zoomOwner_;
    std::optional<std::string> spotlightOwner_;
    MainQueue::TaskId cursorTimer_ = 0;
    bool scrollResizing_ = false;
};

}  // namespace vel

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ControllerContext.h"
#include "app/Published.h"
#include "app/ports/InkOverlay.h"

namespace vel {

class CommandRouter;
class OverlayScreen;
class ZoomSpotlight;

// The presenter drawing on the overlay with this computer's mouse (pen,
// arrow, rectangle), and the drawing commands given from this computer: undo,
// redo, clear and the whiteboard. Main thread only.
class MouseDrawing {
public:
    static constexpr double mouseHintSeconds = 3.0;

    // `toolChanged` runs after the mouse tool was taken up or put down (the
    // Escape key and the device card follow it).
    MouseDrawing(const ControllerContext& context, OverlayScreen& screen, ZoomSpotlight& zoom, CommandRouter& router,
                 std::shared_ptr<InkOverlay> overlay, std::function<void()> toolChanged);
    MouseDrawing(const MouseDrawing&) = delete;
    MouseDrawing& operator=(const MouseDrawing&) = delete;

    // Published: the windows show it.
    const std::optional<std::string>& mouseTool() const { return mouseTool_.get(); }
    bool drawsStroke() const { return mouseStroke_.has_value(); }

    // A tool ends the spotlight and shows the drawings; any change drops the
    // unfinished stroke.
    void setMouseTool(const std::optional<std::string>& tool);
    void toggleMouseTool(const std::string& tool);
    // Drops the mouse tool with its unfinished stroke, cursor and hint.
    void clearMouseTool();
    // The overlay's mouse report: "begin", "points" or "end" at a point in
    // the overlay's own coordinates.
    void mouseInk(const std::string& kind, InkOverlay::Point point);

    void undoDrawing();
    void redoDrawing();
    void clearDrawings();
    void toggleWhiteboard();

private:
    const ControllerContext context_;
    OverlayScreen& screen_;
    ZoomSpotlight& zoom_;
    CommandRouter& router_;
    std::shared_ptr<InkOverlay> overlay_;
    std::function<void()> toolChanged_;
    Published<std::optional<std::string>> mouseTool_;
    std::optional<std::string> mouseStroke_;
};

}  // namespace vel

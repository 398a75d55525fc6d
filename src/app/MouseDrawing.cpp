#include "app/MouseDrawing.h"

#include <algorithm>
#include <utility>

#include "app/ControllerContext.h"
#include "app/LocalCommands.h"
#include "app/OverlayScreen.h"
#include "app/ZoomSpotlight.h"
#include "base/Clock.h"
#include "base/Crypto.h"
#include "connections/participants/ControllerParticipant.h"
#include "connections/protocol/Wire.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

constexpr std::string_view mouseColor = "#ff6257";
constexpr double mouseWidth = 5;

double clampUnit(double value) {
    if (!(value > 0)) return 0;  // also NaN from a degenerate view
    return value > 1 ? 1 : value;
}

// The canvas point under the pointer: while the screen is zoomed the overlay
// shows the canvas magnified about the zoom centre, so the pointer must be
// carried back through that magnification.
InkPoint canvasPoint(InkOverlay::Point point, const ScreenRect& view, const PresentationZoom& zoom) {
    const double s = std::max(zoom.scale, 0.01);
    InkPoint canvas;
    canvas.x = clampUnit((s * zoom.x + (point.x / view.width - 0.5)) / s);
    canvas.y = clampUnit((zoom.y * s + (point.y / view.height - 0.5)) / s);
    canvas.pressure = 1;
    return canvas;
}

}  // namespace

MouseDrawing::MouseDrawing(const ControllerContext& context, OverlayScreen& screen, ZoomSpotlight& zoom,
                           CommandRouter& router, std::shared_ptr<InkOverlay> overlay,
                           std::function<void()> toolChanged)
    : context_(context),
      screen_(screen),
      zoom_(zoom),
      router_(router),
      overlay_(std::move(overlay)),
      toolChanged_(std::move(toolChanged)),
      mouseTool_(context.willChange, std::nullopt) {}

void MouseDrawing::setMouseTool(const std::optional<std::string>& tool) {
    DrawingModel& model = context_.model;
    if (mouseStroke_) {
        InkCommand cancel;
        cancel.kind = "cancel";
        cancel.strokeID = *mouseStroke_;
        model.apply(cancel, std::string(wire::client::mouse));
        mouseStroke_.reset();
    }
    mouseTool_ = tool;
    if (tool) {
        zoom_.endSpotlight();
        if (!screen_.visible()) screen_.setDrawingsVisible(true);
    }
    overlay_->setAcceptsMouse(tool.has_value());
    overlay_->setMouseTool(tool, tool ? context_.clock.now() + mouseHintSeconds : distantPast);
    overlay_->setNeedsDisplay();
    toolChanged_();
}

void MouseDrawing::toggleMouseTool(const std::string& tool) {
    if (mouseTool_.get() == tool) {
        setMouseTool(std::nullopt);
    } else {
        setMouseTool(tool);
    }
}

void MouseDrawing::clearMouseTool() {
    if (mouseTool_->has_value()) setMouseTool(std::nullopt);
}

void MouseDrawing::mouseInk(const std::string& kind, InkOverlay::Point point) {
    const std::optional<std::string> tool = mouseTool_.get();
    if (!tool) return;
    const std::optional<Screen> screen = screen_.target();
    if (!screen || !(screen->frame.width > 0) || !(screen->frame.height > 0)) return;
    DrawingModel& model = context_.model;
    const InkPoint canvas = canvasPoint(point, screen->frame, model.zoom());
    const std::string client(wire::client::mouse);

    if (kind == "begin") {
        mouseStroke_ = "mouse-" + crypto::uuidString();
        InkStroke stroke;
        stroke.id = *mouseStroke_;
        stroke.tool = *tool;
        stroke.color = std::string(mouseColor);
        stroke.width = mouseWidth;
        stroke.points = {canvas};
        InkCommand begin;
        begin.kind = "begin";
        begin.stroke = std::move(stroke);
        model.apply(begin, client);
        return;
    }
    if (!mouseStroke_) return;
    InkCommand points;
    points.kind = "points";
    points.points = std::vector<InkPoint>{canvas};
    points.strokeID = *mouseStroke_;
    model.apply(points, client);
    if (kind == "points") return;
    InkCommand end;
    end.kind = "end";
    end.strokeID = *mouseStroke_;
    mouseStroke_.reset();
    model.apply(end, client);
}

void MouseDrawing::undoDrawing() {
    issueLocal(router_, "undo");
}

void MouseDrawing::redoDrawing() {
    issueLocal(router_, "redo");
}

void MouseDrawing::clearDrawings() {
    issueLocal(router_, "clear");
}

void MouseDrawing::toggleWhiteboard() {
    issueLocal(router_, "board", context_.model.board().empty() ? "white" : "off");
}

}  // namespace vel

// The presenter drawing with this computer's own mouse, the one library image
// a shortcut places and removes, and undo, redo and clear from this side.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "app/Hub.h"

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

void issueLocal(Hub& hub, const char* kind) {
    InkCommand command;
    command.kind = kind;
    hub.handleCommand(command, std::string(Hub::localClient));
}

// Far above anything the library keeps, so only the library's own limit
// decides; it only stops a chosen device file from being read forever.
constexpr std::uintmax_t chosenFileLimit = 256ULL * 1024 * 1024;

std::optional<Bytes> readChosenFile(const std::filesystem::path& file) {
    // A pipe or a device would block the loop or never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > chosenFileLimit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in && !in.eof()) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

void Hub::setMouseTool(const std::optional<std::string>& tool) {
    if (mouseStroke) {
        InkCommand cancel;
        cancel.kind = "cancel";
        cancel.strokeID = *mouseStroke;
        model.apply(cancel, std::string(mouseClient));
        mouseStroke.reset();
    }
    mouseTool = tool;
    if (tool) {
        if (model.spotlight.enabled) {
            spotlightOwner.reset();
            model.spotlight.enabled = false;
            model.changed();
        }
        if (!visible.get()) {
            // Not setDrawingsVisible: that one drops the mouse tool first.
            visible = true;
            updateOverlay();
            model.changed();
        }
    }
    if (overlay) {
        overlay->setAcceptsMouse(tool.has_value());
        overlay->setMouseTool(tool, tool ? clock.now() + mouseHintSeconds : distantPast);
        overlay->setNeedsDisplay();
    }
    updateEscapeKey();
    refreshConnections(clock.now());
}

void Hub::toggleMouseTool(const std::string& tool) {
    if (mouseTool.get() == tool) {
        setMouseTool(std::nullopt);
    } else {
        setMouseTool(tool);
    }
}

void Hub::mouseInk(const std::string& kind, InkOverlay::Point point) {
    const std::optional<std::string> tool = mouseTool.get();
    if (!tool) return;
    const std::optional<Screen> screen = target();
    if (!screen || !(screen->frame.width > 0) || !(screen->frame.height > 0)) return;
    const InkPoint canvas = canvasPoint(point, screen->frame, model.zoom);
    const std::string client(mouseClient);

    if (kind == "begin") {
        mouseStroke = "mouse-" + crypto::uuidString();
        InkStroke stroke;
        stroke.id = *mouseStroke;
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
    if (!mouseStroke) return;
    InkCommand points;
    points.kind = "points";
    points.points = std::vector<InkPoint>{canvas};
    points.strokeID = *mouseStroke;
    model.apply(points, client);
    if (kind == "points") return;
    InkCommand end;
    end.kind = "end";
    end.strokeID = *mouseStroke;
    mouseStroke.reset();
    model.apply(end, client);
}

void Hub::setShortcutImageID(const std::string& id) {
    shortcutImageID = id;
    if (servicesOn) settings.setValue(Keys::shortcutImageID, Json(id));
}

std::optional<std::string> Hub::shortcutImageName() const {
    if (!library) return std::nullopt;
    for (const LibraryEntry& entry : library->images()) {
        if (entry.id == shortcutImageID.get()) return entry.name;
    }
    return std::nullopt;
}

void Hub::chooseShortcutImage() {
    if (!fileChooser) return;
    fileChooser->chooseImage([weak = weak_from_this()](std::optional<std::filesystem::path> file) {
        const std::shared_ptr<Hub> hub = weak.lock();
        if (hub && file) hub->useShortcutImageFile(*file);
    });
}

void Hub::useShortcutImageFile(const std::filesystem::path& file) {
    if (!library) return;
    // The library's own sentences speak of its limits; here the presenter
    // only needs to know this file did not work.
    const std::optional<Bytes> bytes = readChosenFile(file);
    if (!bytes) {
        showNotice(std::string(shortcutImageFailedText));
        return;
    }
    try {
        const LibraryEntry added = library->add(*bytes, file.stem().string());
        setShortcutImageID(added.id);
    } catch (const LibraryFailure&) {
        showNotice(std::string(shortcutImageFailedText));
        return;
    }
    model.changed();
}

void Hub::toggleShortcutImage() {
    const std::string id = shortcutImageID.get();
    bool found = false;
    if (library && !id.empty()) {
        try {
            library->data(id);
            found = true;
        } catch (const LibraryFailure&) {
            found = false;
        }
    }
    if (!found) {
        showNotice(std::string(shortcutImageMissingText));
        return;
    }
    if (model.image && model.image->id == id) {
        issueLocal(*this, "hideImage");
        return;
    }
    if (!visible.get()) setDrawingsVisible(true);
    model.showImage(id);
}

void Hub::undoDrawing() {
    issueLocal(*this, "undo");
}

void Hub::redoDrawing() {
    issueLocal(*this, "redo");
}

void Hub::clearDrawings() {
    issueLocal(*this, "clear");
}

}  // namespace vel

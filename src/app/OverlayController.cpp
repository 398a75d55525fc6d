#include "app/OverlayController.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>
#include <variant>

#include "app/Hub.h"
#include "base/Crypto.h"
#include "drawing/CommandKinds.h"
#include "drawing/OverlayGeometry.h"

namespace vel {

namespace {

// ---- Stand-ins for services this machine lacks ------------------------------

class NoInkOverlay final : public InkOverlay {
public:
    void setModel(DrawingModel*) override {}
    void setLibrary(ImageLibraryPort*) override {}
    void setNeedsDisplay() override {}
    void setFrame(const ScreenRect&, double, double) override {}
    void orderFront() override {}
    void orderOut() override {}
    void setAcceptsMouse(bool) override {}
    void receiveRemoteInk(const InkStroke&) override {}
    void laserMoved(const InkStroke&) override {}
    void setScreenFrame(std::optional<Bytes>) override {}
    bool hasScreenFrame() const override { return false; }
    std::optional<Bytes> snapshot(const std::optional<Bytes>&, int, SpotlightLayer) override { return std::nullopt; }
    std::optional<RgbaImage> snapshotImage(const std::optional<RgbaImage>&, int, SpotlightLayer,
                                           const ImageCodec&) override {
        return std::nullopt;
    }
    void setParticipantCard(std::vector<std::string>, double, CardPinning) override {}
    void setZoomHint(const std::string&) override {}
    void setBoardCloseButton(bool) override {}
};

// No displays, and a pointer that lies on no screen.
class NoScreens final : public ScreenSource {
public:
    std::vector<Screen> screens() const override { return {}; }
    ScreenPoint pointer() const override {
        constexpr double nowhere = std::numeric_limits<double>::quiet_NaN();
        return ScreenPoint{nowhere, nowhere};
    }
};

class NoCodesPanel final : public CodesPanel {
public:
    void show(const Screen&) override {}
    void hide() override {}
    bool visible() const override { return false; }
};

class NoHotKeys final : public GlobalHotKeysPort {
public:
    void registerKeys(HotKeySet, Actions) override {}
    void unregisterAll() override {}
};

template <class Port, class StandIn>
std::shared_ptr<Port> orStandIn(std::shared_ptr<Port> port) {
    if (port) return port;
    return std::make_shared<StandIn>();
}

// ---- Helpers ----------------------------------------------------------------

// Pointer following polls at 30 Hz; a resting pointer must not cost a model
// revision (and a round of device traffic) per tick.
constexpr double cursorInterval = 1.0 / 30.0;
constexpr double spotlightMoveThreshold = 0.0005;
// A scroll step of one line (or 40 pixels) grows the spotlight by e^0.06.
constexpr double scrollGrowth = 0.06;
constexpr std::uint32_t escapeKeyID = 1;

// A device that falls silent keeps the zoom or spotlight it set a little
// longer than it stays in the connected list, so a short drop-out does not
// undo what it showed.
constexpr double ownerWindow = 10;
constexpr double bluetoothOwnerWindow = 20;
// How long the overlay names the devices after the set of them changed.
constexpr double deviceCardDuration = 3;

constexpr std::string_view mouseColor = "#ff6257";
constexpr double mouseWidth = 5;

constexpr double fallbackWidth = 16;
constexpr double fallbackHeight = 10;
constexpr std::string_view fallbackDisplayName = "Screen";

constexpr std::string_view zoomNeedsPictureText =
    "Turn on Live view and wait for your screen to appear before zooming.";

// Calls a member of the overlay controller if its hub still exists.
template <class F>
auto weakly(const std::weak_ptr<Hub>& hub, F f) {
    return [hub, f = std::move(f)](auto&&... args) {
        if (auto strong = hub.lock()) f(strong->overlayController(), std::forward<decltype(args)>(args)...);
    };
}

void issueLocal(Hub& hub, const std::string& kind, std::optional<std::string> name = std::nullopt) {
    InkCommand command;
    command.kind = kind;
    command.name = std::move(name);
    hub.commandRouter().handleCommand(command, std::string(Hub::localClient));
}

// Drops the presenter's mouse tool with its unfinished stroke, cursor and
// hint.
void clearMouseTool(OverlayController& overlay) {
    if (overlay.mouseTool->has_value()) overlay.setMouseTool(std::nullopt);
}

bool hasArea(const ScreenRect& frame) {
    return frame.width > 0 && frame.height > 0;
}

bool isBluetooth(const std::string& transportLabel) {
    return transportLabel == transport::bluetooth;
}

// Whether the zoom or spotlight of `owner` stays in force.
bool ownerPresent(const Hub& hub, const std::optional<std::string>& owner, double now) {
    if (!owner || *owner == Hub::localClient) return true;
    const ControllerParticipant* entry = hub.participants.find(*owner);
    if (!entry || entry->paused || entry->status != ParticipantStatus::approved) return false;
    const double window = isBluetooth(entry->transport) ? bluetoothOwnerWindow : ownerWindow;
    return now - entry->seen < window;
}

// Digits only, within 32 bits: display numbers are what devices were sent.
std::optional<std::uint32_t> displayNumber(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::uint32_t number = 0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    const auto [stop, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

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

// ---- Screenshot steps ---------------------------------------------------------
//
// The target screen with the drawing on it goes to the clipboard. The screen
// is read while the program's own windows are out of the way, the canvas is
// composed over it at the picture's own resolution, and the slow parts
// (reading the screen, PNG encoding) run on the image queue while the overlay
// keeps drawing.

void failScreenshot(Hub& hub) {
    hub.showNotice(std::string(OverlayController::screenshotFailedText));
}

void deliverScreenshot(Hub& hub, const ImageCodec::Encoded& png, bool includesScreen) {
    const std::shared_ptr<Clipboard>& clipboard = hub.overlayController().clipboard;
    // The clipboard keeps what it held unless there is a picture to replace
    // it with.
    if (!std::holds_alternative<Bytes>(png) || !clipboard || !clipboard->setPng(std::get<Bytes>(png))) {
        failScreenshot(hub);
        return;
    }
    hub.showNotice(std::string(includesScreen ? OverlayController::screenshotCopiedText
                                              : OverlayController::drawingsOnlyCopiedText));
}

void composeScreenshot(Hub& hub, std::optional<RgbaImage> screenImage, const Screen& screen) {
    OverlayController& self = hub.overlayController();
    if (screenImage && screenImage->empty()) screenImage.reset();
    const std::optional<int> width = OverlayController::screenshotWidth(
        screenImage ? std::optional<int>(screenImage->width) : std::nullopt, screen.frame);
    if (!width || !self.imageCodec || !self.imageQueue) {
        failScreenshot(hub);
        return;
    }
    std::optional<RgbaImage> composed =
        self.overlay->snapshotImage(screenImage, *width, InkOverlay::SpotlightLayer::drawn, *self.imageCodec);
    if (!composed || composed->empty()) {
        failScreenshot(hub);
        return;
    }
    // A whiteboard hides the screen anyway, so nothing is missing then.
    const bool includesScreen = screenImage.has_value() || !hub.model.board().empty();
    MainQueue* main = &hub.queue;
    self.imageQueue->async(
        [codec = self.imageCodec, image = std::move(*composed), main, weak = hub.weak_from_this(), includesScreen] {
            ImageCodec::Encoded png = codec->encodePng(image);
            main->post([weak, png = std::move(png), includesScreen] {
                if (const std::shared_ptr<Hub> hub = weak.lock()) deliverScreenshot(*hub, png, includesScreen);
            });
        });
}

// Brings back what was hidden for the capture, as the hub's state now says.
void restoreOwnWindows(OverlayController& self, bool panelWasShown) {
    self.refreshOverlayVisibility();
    if (panelWasShown && !self.codesPanel->visible()) {
        if (const std::optional<Screen> screen = self.target()) self.codesPanel->show(*screen);
    }
}

}  // namespace

// ---- Construction -------------------------------------------------------------

OverlayController::OverlayController(Hub& hub, std::shared_ptr<InkOverlay> overlay,
                                     std::shared_ptr<ScreenSource> screens, std::shared_ptr<CodesPanel> codesPanel,
                                     std::shared_ptr<GlobalHotKeysPort> hotKeys,
                                     std::shared_ptr<GlobalHotKeysPort> escapeKey)
    : hub_(hub),
      screens(hub.willChange, {}),
      targetID(hub.willChange, 0),
      visible(hub.willChange, true),
      mouseTool(hub.willChange, std::nullopt),
      shortcutImageID(hub.willChange, {}),
      showDeviceBadge(hub.willChange, false),
      shortcutsEnabled(hub.willChange, true),
      overlay(orStandIn<InkOverlay, NoInkOverlay>(std::move(overlay))),
      screenSource(orStandIn<ScreenSource, NoScreens>(std::move(screens))),
      codesPanel(orStandIn<CodesPanel, NoCodesPanel>(std::move(codesPanel))),
      hotKeys(orStandIn<GlobalHotKeysPort, NoHotKeys>(std::move(hotKeys))),
      escapeKey(orStandIn<GlobalHotKeysPort, NoHotKeys>(std::move(escapeKey))) {
    Settings& settings = hub.settings;
    showDeviceBadge = settings::boolValue(settings, Hub::Keys::showConnectedDevicesOnScreen).value_or(false);
    shortcutsEnabled = !settings::boolValue(settings, Hub::Keys::globalShortcutsDisabled).value_or(false);
    shortcutImageID = settings::stringValue(settings, Hub::Keys::shortcutImageID).value_or("");
}

OverlayController::~OverlayController() {
    hub_.queue.cancel(cursorTimer);
    stopScrollResize();
    // Callbacks left on services hold the hub weakly and go quiet by
    // themselves; clearing them here could clear a successor hub's.
}

void OverlayController::installObservers() {
    const std::weak_ptr<Hub> weak = hub_.weak_from_this();
    // Both write their setting whether or not the hub runs with services:
    // they are the presenter's explicit choices in the windows.
    showDeviceBadge.didSet(weakly(weak, [](OverlayController& self) {
        self.hub_.settings.setValue(Hub::Keys::showConnectedDevicesOnScreen, Json(self.showDeviceBadge.get()));
        self.badgeMembers.clear();
        self.hub_.connectionsController().refreshConnections(self.hub_.clock.now());
    }));
    shortcutsEnabled.didSet(weakly(weak, [](OverlayController& self) {
        self.hub_.settings.setValue(Hub::Keys::globalShortcutsDisabled, Json(!self.shortcutsEnabled.get()));
        self.updateHotKeys();
        self.hub_.connectionsController().refreshConnections(self.hub_.clock.now());
    }));
}

void OverlayController::attachOverlay() {
    const std::weak_ptr<Hub> weak = hub_.weak_from_this();
    screens = screenSource->screens();
    targetID = screens->empty() ? 0 : screens->front().id;
    overlay->setFrame(screens->empty() ? ScreenRect{} : screens->front().frame, 0, 0);
    overlay->setModel(&hub_.model);
    overlay->onMouseInk = weakly(weak, [](OverlayController& self, const std::string& kind, InkOverlay::Point point) {
        self.mouseInk(kind, point);
    });
    overlay->onBoardClose = weakly(weak, [](OverlayController& self) { issueLocal(self.hub_, "board", "off"); });
}

void OverlayController::attachScreens() {
    const std::weak_ptr<Hub> weak = hub_.weak_from_this();
    if (hub_.servicesOn && visible) overlay->orderFront();
    screenSource->onActiveSpaceChanged = weakly(weak, [](OverlayController& self) { self.refreshOverlayVisibility(); });
    screenSource->onScreensChanged = weakly(weak, [](OverlayController& self) { self.refreshScreens(); });
}

void OverlayController::drawingChanged() {
    overlay->setNeedsDisplay();
    updateEscapeKey();
}

// ---- Screens and visibility -------------------------------------------------------

std::optional<Screen> OverlayController::target() const {
    for (const Screen& screen : screens.get()) {
        if (screen.id == targetID.get()) return screen;
    }
    return std::nullopt;
}

void OverlayController::refreshScreens() {
    screens = screenSource->screens();
    // An unplugged target hands over to the first screen; one that merely
    // moved in the list stays the target.
    if (!target()) targetID = screens->empty() ? 0 : screens->front().id;
    hub_.pairingController().refreshPairingURLs();
    updateOverlay();
}

void OverlayController::updateOverlay() {
    DrawingModel& model = hub_.model;
    // Points of unfinished strokes were measured on the old placement. With
    // none, devices are spared a revision that changes nothing.
    if (!model.drafts().empty()) model.cancelAll();
    hub_.deviceApi().inputTimes.clear();
    if (const std::optional<Screen> screen = target()) {
        const ScreenRect& frame = screen->frame;
        const ScreenRect& usable = screen->visibleFrame;
        const double topInset = std::max(usable.y - frame.y, 0.0);
        const double bottomInset = std::max((frame.y + frame.height) - (usable.y + usable.height), 0.0);
        overlay->setFrame(frame, topInset, bottomInset);
    }
    if (LiveViewController& liveView = hub_.liveViewController();
        !liveView.previewDisplayID || *liveView.previewDisplayID != targetID.get()) {
        liveView.clearPreview();
        if (liveView.previewEnabled.get()) liveView.togglePreview(LiveViewController::PermissionPrompt::ask);
    }
    refreshOverlayVisibility();
}

void OverlayController::refreshOverlayVisibility() {
    overlay->setNeedsDisplay();
    updateEscapeKey();
    if (visible.get()) {
        overlay->orderFront();
    } else {
        overlay->orderOut();
    }
}

void OverlayController::setDrawingsVisible(bool shown) {
    if (!shown) clearMouseTool(*this);
    // The zoom that goes with the drawings and the new visibility reach
    // devices as one change.
    const DrawingModel::OneChange once(hub_.model);
    visible = shown;
    if (!shown) {
        hub_.model.resetZoom();
        zoomOwner.reset();
    }
    updateOverlay();
    hub_.model.changed();
}

// ---- Zoom, spotlight and whiteboard ---------------------------------------------

void OverlayController::resetZoomAndSpotlight() {
    DrawingModel& model = hub_.model;
    zoomOwner.reset();
    spotlightOwner.reset();
    model.resetZoomAndSpotlight();
    hub_.connectionsController().refreshConnections(hub_.clock.now());
}

void OverlayController::toggleSpotlight() {
    DrawingModel& model = hub_.model;
    if (model.spotlight().enabled) {
        spotlightOwner.reset();
        model.hideSpotlight();
        return;
    }
    clearMouseTool(*this);
    InkCommand on;
    on.kind = "spotlight";
    on.enabled = true;
    on.effect = "dim";
    hub_.commandRouter().handleCommand(on, std::string(Hub::localClient));
    followCursor();
}

void OverlayController::followCursor() {
    if (cursorTimer != 0) {
        hub_.queue.cancel(cursorTimer);
        cursorTimer = 0;
    }
    if (!hub_.servicesOn) return;
    moveSpotlight(screenSource->pointer());
    startScrollResize();
    cursorTimer =
        hub_.queue.repeating(cursorInterval, weakly(hub_.weak_from_this(), [](OverlayController& self) {
                                 if (self.hub_.model.spotlight().enabled && self.spotlightOwner == Hub::localClient) {
                                     self.moveSpotlight(self.screenSource->pointer());
                                     return;
                                 }
                                 self.hub_.queue.cancel(self.cursorTimer);
                                 self.cursorTimer = 0;
                                 self.stopScrollResize();
                             }));
}

void OverlayController::moveSpotlight(ScreenPoint point) {
    const std::optional<Screen> screen = target();
    if (!screen) return;
    const ScreenRect& frame = screen->frame;
    if (!hasArea(frame) || !frame.contains(point)) return;
    const double x = (point.x - frame.x) / frame.width;
    const double y = (point.y - frame.y) / frame.height;
    const Spotlight& spotlight = hub_.model.spotlight();
    if (std::abs(x - spotlight.x) <= spotlightMoveThreshold && std::abs(y - spotlight.y) <= spotlightMoveThreshold) {
        return;
    }
    hub_.model.moveSpotlight(x, y);
}

void OverlayController::resizeSpotlight(double amount) {
    if (amount == 0 || !std::isfinite(amount)) return;
    hub_.model.resizeSpotlight(std::exp(scrollGrowth * amount));
}

void OverlayController::startScrollResize() {
    if (scrollResizing) return;
    const std::weak_ptr<Hub> weak = hub_.weak_from_this();
    scrollResizing = screenSource->grabScrollWheel([weak](double amount) {
        const std::shared_ptr<Hub> hub = weak.lock();
        if (!hub) return false;
        OverlayController& self = hub->overlayController();
        // Only the presenter's own spotlight over its screen takes the wheel;
        // every other scroll belongs to the window under the pointer.
        if (!hub->model.spotlight().enabled || self.spotlightOwner != Hub::localClient) return false;
        const std::optional<Screen> screen = self.target();
        if (!screen || !hasArea(screen->frame)) return false;
        if (!screen->frame.contains(self.screenSource->pointer())) return false;
        hub->queue.post(weakly(weak, [amount](OverlayController& later) { later.resizeSpotlight(amount); }));
        return true;
    });
}

void OverlayController::stopScrollResize() {
    if (!scrollResizing) return;
    scrollResizing = false;
    screenSource->releaseScrollWheel();
}

void OverlayController::toggleWhiteboard() {
    issueLocal(hub_, "board", hub_.model.board().empty() ? "white" : "off");
}

// ---- Keys -------------------------------------------------------------------------

void OverlayController::updateHotKeys() {
    if (!hub_.servicesOn || !shortcutsEnabled) {
        hotKeys->unregisterAll();
        return;
    }
    const std::weak_ptr<Hub> weak = hub_.weak_from_this();
    auto command = [](std::string kind) {
        return [kind = std::move(kind)](OverlayController& self) { issueLocal(self.hub_, kind); };
    };
    auto mouseTool = [](std::string tool) {
        return [tool = std::move(tool)](OverlayController& self) { self.toggleMouseTool(tool); };
    };
    GlobalHotKeysPort::Actions actions;
    actions[1] = weakly(weak, [](OverlayController& self) { self.setDrawingsVisible(!self.visible.get()); });
    actions[2] = weakly(weak, command("undo"));
    actions[3] = weakly(weak, command("clear"));
    actions[4] = weakly(weak, [](OverlayController& self) { self.resetZoomAndSpotlight(); });
    actions[5] = weakly(weak, [](OverlayController& self) { self.toggleSpotlight(); });
    actions[6] = weakly(weak, [](OverlayController& self) { self.toggleWhiteboard(); });
    actions[7] = weakly(weak, [](OverlayController& self) { self.copyScreenshot(); });
    actions[8] = weakly(weak, mouseTool("pen"));
    actions[9] = weakly(weak, mouseTool("arrow"));
    actions[10] = weakly(weak, [](OverlayController& self) { self.toggleConnectCodes(); });
    actions[11] = weakly(weak, mouseTool("rectangle"));
    actions[12] = weakly(weak, [](OverlayController& self) { self.toggleShortcutImage(); });
    hotKeys->registerKeys(HotKeySet::shortcuts, std::move(actions));
}

void OverlayController::updateEscapeKey() {
    const auto disarm = [this] {
        if (!escapeArmed) return;
        escapeArmed = false;
        escapeKey->unregisterAll();
    };
    const auto arm = [this] {
        escapeArmed = true;
        GlobalHotKeysPort::Actions actions;
        actions[escapeKeyID] = weakly(hub_.weak_from_this(), [](OverlayController& self) { self.escapePressed(); });
        escapeKey->registerKeys(HotKeySet::escape, std::move(actions));
    };
    // A hub without services never grabs a key.
    if (!hub_.servicesOn) {
        disarm();
        return;
    }
    const bool boardOn = !hub_.model.board().empty();
    overlay->setBoardCloseButton(boardOn && visible.get() && target().has_value());

    if (boardOn || mouseTool->has_value()) {
        if (!escapeArmed) arm();
        return;
    }
    const bool panelShown = codesPanel->visible();
    if (panelShown == escapeArmed) return;
    if (panelShown) {
        arm();
    } else {
        disarm();
    }
}

void OverlayController::escapePressed() {
    if (codesPanel->visible()) {
        codesPanel->hide();
        updateEscapeKey();
        return;
    }
    if (mouseTool->has_value()) {
        clearMouseTool(*this);
        return;
    }
    issueLocal(hub_, "board", "off");
}

void OverlayController::toggleConnectCodes() {
    if (codesPanel->visible()) {
        codesPanel->hide();
    } else if (const std::optional<Screen> screen = target()) {
        codesPanel->show(*screen);
    }
    updateEscapeKey();
}

// ---- Mouse drawing ------------------------------------------------------------------

void OverlayController::setMouseTool(const std::optional<std::string>& tool) {
    DrawingModel& model = hub_.model;
    if (mouseStroke) {
        InkCommand cancel;
        cancel.kind = "cancel";
        cancel.strokeID = *mouseStroke;
        model.apply(cancel, std::string(Hub::mouseClient));
        mouseStroke.reset();
    }
    mouseTool = tool;
    if (tool) {
        if (model.spotlight().enabled) {
            spotlightOwner.reset();
            model.hideSpotlight();
        }
        if (!visible.get()) {
            // Not setDrawingsVisible: that one drops the mouse tool first.
            visible = true;
            updateOverlay();
            model.changed();
        }
    }
    overlay->setAcceptsMouse(tool.has_value());
    overlay->setMouseTool(tool, tool ? hub_.clock.now() + mouseHintSeconds : distantPast);
    overlay->setNeedsDisplay();
    updateEscapeKey();
    hub_.connectionsController().refreshConnections(hub_.clock.now());
}

void OverlayController::toggleMouseTool(const std::string& tool) {
    if (mouseTool.get() == tool) {
        setMouseTool(std::nullopt);
    } else {
        setMouseTool(tool);
    }
}

void OverlayController::mouseInk(const std::string& kind, InkOverlay::Point point) {
    const std::optional<std::string> tool = mouseTool.get();
    if (!tool) return;
    const std::optional<Screen> screen = target();
    if (!screen || !(screen->frame.width > 0) || !(screen->frame.height > 0)) return;
    DrawingModel& model = hub_.model;
    const InkPoint canvas = canvasPoint(point, screen->frame, model.zoom());
    const std::string client(Hub::mouseClient);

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

void OverlayController::undoDrawing() {
    issueLocal(hub_, "undo");
}

void OverlayController::redoDrawing() {
    issueLocal(hub_, "redo");
}

void OverlayController::clearDrawings() {
    issueLocal(hub_, "clear");
}

// ---- The shortcut image -----------------------------------------------------------

void OverlayController::setShortcutImageID(const std::string& id) {
    shortcutImageID = id;
    if (hub_.servicesOn) hub_.settings.setValue(Hub::Keys::shortcutImageID, Json(id));
}

std::optional<std::string> OverlayController::shortcutImageName() const {
    if (!hub_.libraryController().library) return std::nullopt;
    for (const LibraryEntry& entry : hub_.libraryController().library->images()) {
        if (entry.id == shortcutImageID.get()) return entry.name;
    }
    return std::nullopt;
}

void OverlayController::chooseShortcutImage() {
    if (!fileChooser) return;
    fileChooser->chooseImage([weak = hub_.weak_from_this()](std::optional<std::filesystem::path> file) {
        const std::shared_ptr<Hub> hub = weak.lock();
        if (hub && file) hub->overlayController().useShortcutImageFile(*file);
    });
}

void OverlayController::useShortcutImageFile(const std::filesystem::path& file) {
    if (!hub_.libraryController().library) return;
    // The library's own sentences speak of its limits; here the presenter
    // only needs to know this file did not work.
    const std::optional<Bytes> bytes = readChosenFile(file);
    if (!bytes) {
        hub_.showNotice(std::string(shortcutImageFailedText));
        return;
    }
    hub_.libraryController().storeImageLater(
        std::move(*bytes), file.stem().string(),
        [](Hub& hub, const LibraryEntry& added, const Bytes&) {
            hub.overlayController().setShortcutImageID(added.id);
            hub.model.changed();
        },
        // The library's refusals and its file errors (a full disk) alike.
        [](Hub& hub, const std::string&) { hub.showNotice(std::string(shortcutImageFailedText)); });
}

void OverlayController::toggleShortcutImage() {
    const std::string id = shortcutImageID.get();
    // Unknown, or listed with a file that can no longer be read.
    const auto missing = [](Hub& hub, const std::string&) { hub.showNotice(std::string(shortcutImageMissingText)); };
    if (!hub_.libraryController().library || id.empty()) {
        missing(hub_, {});
        return;
    }
    hub_.libraryController().checkImageLater(
        id,
        [id](Hub& hub) {
            DrawingModel& model = hub.model;
            if (model.image() && model.image()->id == id) {
                issueLocal(hub, "hideImage");
                return;
            }
            OverlayController& self = hub.overlayController();
            if (!self.visible.get()) self.setDrawingsVisible(true);
            model.showImage(id);
        },
        missing);
}

// ---- Screenshot -----------------------------------------------------------------------

std::optional<int> OverlayController::screenshotWidth(std::optional<int> captureWidth, const ScreenRect& screenFrame) {
    const OverlaySize bounds{screenFrame.width, screenFrame.height};
    if (!(bounds.width > 0) || !(bounds.height > 0)) return std::nullopt;
    // Screen frames here are in device pixels already.
    double wanted = captureWidth && *captureWidth > 0 ? *captureWidth : std::trunc(bounds.width);
    wanted = std::clamp(wanted, static_cast<double>(minScreenshotWidth), static_cast<double>(maxScreenshotWidth));
    int width = static_cast<int>(wanted);
    // A tall screen at a wide width would ask for hundreds of megabytes; the
    // picture narrows instead, keeping its aspect.
    const double widest =
        std::floor(std::sqrt(static_cast<double>(maxScreenshotPixels) * bounds.width / bounds.height));
    if (widest < width) width = std::max(1, static_cast<int>(widest));
    for (;;) {
        const std::optional<int> height = snapshotPixelHeight(bounds, width);
        if (!height) return std::nullopt;
        if (static_cast<long long>(width) * *height <= maxScreenshotPixels) return width;
        if (width == 1) return std::nullopt;
        --width;
    }
}

bool OverlayController::copyScreenshot() {
    const std::optional<Screen> screen = target();
    if (!screen) return false;
    const double now = hub_.clock.now();
    if (now - lastScreenshot <= screenshotInterval) return false;
    lastScreenshot = now;

    const std::weak_ptr<Hub> weak = hub_.weak_from_this();
    if (!screenCapture || !imageQueue || !screenCapture->allowed()) {
        hub_.queue.post([weak, screen = *screen] {
            if (const std::shared_ptr<Hub> hub = weak.lock()) composeScreenshot(*hub, std::nullopt, screen);
        });
        return true;
    }

    // The overlay and the codes card (with its pairing codes) must not be in
    // the picture: they leave the screen first, and the window system gets a
    // frame to take them away before the screen is read.
    const bool panelShown = codesPanel->visible();
    overlay->orderOut();
    if (panelShown) codesPanel->hide();
    MainQueue* main = &hub_.queue;
    hub_.queue.postAfter(captureSettleSeconds,
                         [weak, main, capture = screenCapture, images = imageQueue, screen = *screen, panelShown] {
                             if (weak.expired()) return;
                             images->async([weak, main, capture, screen, panelShown] {
                                 std::optional<RgbaImage> picture = capture->capture(screen.id);
                                 main->post([weak, picture = std::move(picture), screen, panelShown]() mutable {
                                     const std::shared_ptr<Hub> hub = weak.lock();
                                     if (!hub) return;
                                     restoreOwnWindows(hub->overlayController(), panelShown);
                                     composeScreenshot(*hub, std::move(picture), screen);
                                 });
                             });
                         });
    return true;
}

// ---- The device card and the zoom line ------------------------------------------

void OverlayController::refreshCard(const std::vector<const ControllerParticipant*>& devices, double now) {
    std::vector<std::string> lines;
    std::vector<std::string> members;
    for (const ControllerParticipant* device : devices) {
        std::string line = device->name + " · " + network::channelLabel(*device);
        if (now < device->drawingUntil) line += " · drawing";
        lines.push_back(std::move(line));
        members.push_back(device->id);
    }
    if (members != badgeMembers) {
        participantsShownUntil = members.empty() ? distantPast : now + deviceCardDuration;
        badgeMembers = std::move(members);
    }
    // The setting lets the card appear for a moment after each change; it
    // never keeps it up. Once the moment has passed the card is sent again
    // without it, so the overlay redraws and the card goes.
    const bool showing = showDeviceBadge && now < participantsShownUntil;
    DeviceCard card{std::move(lines), showing ? participantsShownUntil : distantPast, InkOverlay::CardPinning::timed};
    if (shownCard != card) {
        overlay->setParticipantCard(card.lines, card.shownUntil, card.pinning);
        shownCard = std::move(card);
    }

    DrawingModel& model = hub_.model;
    if (!ownerPresent(hub_, zoomOwner, now)) {
        zoomOwner.reset();
        if (model.zoom().scale > 1) model.resetZoom();
    }
    if (!ownerPresent(hub_, spotlightOwner, now)) {
        spotlightOwner.reset();
        if (model.spotlight().enabled) model.hideSpotlight();
    }

    refreshZoomHint();
}

void OverlayController::refreshZoomHint() {
    std::string hint;
    const double scale = hub_.model.zoom().scale;
    if (scale > 1 && std::isfinite(scale)) {
        hint = "Zoomed " + std::to_string(std::lround(scale * 100)) + "%";
        if (shortcutsEnabled) hint += " · Ctrl+Alt+Super+0 to reset";
    }
    if (shownZoomHint == hint) return;
    overlay->setZoomHint(hint);
    shownZoomHint = std::move(hint);
}

// ---- As a feature ---------------------------------------------------------------------

std::span<const std::string_view> OverlayController::commandKinds() const {
    return ownedCommandKinds<CommandOwner::overlay>;
}

void OverlayController::handleCommand(const InkCommand& command, const std::string& client) {
    const std::string& kind = command.kind;
    // The screen is the presenter's; a browser only ever draws on it.
    if (commandHas(kind, CommandTrait::notFromBrowser) && hub_.deviceApi().browserGuests.contains(client)) return;
    if (kind == "copyScreenshot") {
        copyScreenshot();
    } else if (kind == "screenZoom") {
        screenZoom(command, client);
    } else if (kind == "selectDisplay") {
        selectDisplay(command);
    } else if (kind == "visibility") {
        setDrawingsVisible(command.enabled.value_or(true));
    } else if (kind == "spotlight") {
        spotlight(command, client);
    }
}

void OverlayController::screenZoom(const InkCommand& command, const std::string& client) {
    if (!command.value || !std::isfinite(*command.value)) return;
    // The zoom magnifies the Live view picture; without one there is nothing
    // to show but an empty backdrop.
    const bool hasPicture = hub_.liveViewController().previewEnabled.get() && overlay->hasScreenFrame();
    if (*command.value > 1 && !hasPicture) {
        hub_.showNotice(std::string(zoomNeedsPictureText));
        return;
    }
    hub_.model.apply(command, std::string(Hub::localClient));
    if (hub_.model.zoom().scale > 1) {
        zoomOwner = client;
    } else {
        zoomOwner.reset();
    }
    refreshZoomHint();
}

void OverlayController::selectDisplay(const InkCommand& command) {
    const std::optional<std::uint32_t> number = displayNumber(command.displayID);
    if (!number) return;
    bool known = false;
    for (const Screen& screen : screens.get()) {
        if (screen.id == *number) {
            known = true;
            break;
        }
    }
    if (!known) return;
    // A zoom centred on one screen means nothing on another. Devices hear of
    // the move once.
    const DrawingModel::OneChange once(hub_.model);
    hub_.model.resetZoom();
    zoomOwner.reset();
    targetID = *number;
    visible = true;
    updateOverlay();
    hub_.model.changed();
}

void OverlayController::spotlight(const InkCommand& command, const std::string& client) {
    DrawingModel& model = hub_.model;
    model.apply(command, std::string(Hub::localClient));
    // Turning it on, or steering it from a device, makes the sender the one
    // the spotlight follows; the computer's own pointer only steers it while
    // it is already the computer's.
    const bool claims = command.enabled.value_or(false) || (command.x && !hub_.isOnThisComputer(client));
    if (claims) {
        spotlightOwner = client;
    } else if (!model.spotlight().enabled) {
        spotlightOwner.reset();
    }
    // The blur is drawn from the Live view picture.
    const Spotlight& now = model.spotlight();
    LiveViewController& liveView = hub_.liveViewController();
    if (now.enabled && now.effect == "blur" && !liveView.previewEnabled.get()) {
        liveView.previewEnabled = true;
        liveView.togglePreview(liveView.promptFor(client));
    }
}

void OverlayController::addDocumentKeys(Json& keys, const DocumentContext&) const {
    const std::optional<Screen> screen = target();
    double width = fallbackWidth;
    double height = fallbackHeight;
    if (screen) {
        width = screen->frame.width;
        height = screen->frame.height;
    }
    double aspect = width / height;
    // A screen that reports no size would make the ratio infinite or NaN,
    // which JSON cannot carry and which would break the device's layout.
    if (!std::isfinite(aspect) || aspect <= 0) aspect = fallbackWidth / fallbackHeight;
    keys["aspect"] = aspect;
    keys["display"] = screen ? screen->name : std::string(fallbackDisplayName);
    keys["visible"] = visible.get();

    keys["displayID"] = std::to_string(targetID.get());
    Json screenList = Json::array();
    for (const Screen& each : screens.get()) {
        screenList.push_back(Json{{"id", std::to_string(each.id)}, {"name", each.name}});
    }
    keys["screens"] = std::move(screenList);
    keys["blurReady"] = overlay->hasScreenFrame();
}

void OverlayController::collectClients(std::set<std::string>& ids) const {
    ids.insert(badgeMembers.begin(), badgeMembers.end());
    if (zoomOwner) ids.insert(*zoomOwner);
    if (spotlightOwner) ids.insert(*spotlightOwner);
}

}  // namespace vel

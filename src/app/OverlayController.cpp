#include "app/OverlayController.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include "app/CommandRouter.h"
#include "app/ConnectionsController.h"
#include "app/DeviceRequests.h"
#include "app/LibraryController.h"
#include "app/LocalCommands.h"
#include "app/WhileAlive.h"
#include "base/Clock.h"
#include "connections/protocol/Wire.h"
#include "drawing/CommandKinds.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

// ---- Helpers ----------------------------------------------------------------

constexpr double fallbackWidth = 16;
constexpr double fallbackHeight = 10;
constexpr std::string_view fallbackDisplayName = "Screen";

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

}  // namespace

// ---- Construction -------------------------------------------------------------

OverlayController::OverlayController(const ControllerContext& context, Collaborators collaborators,
                                     const DesktopServices& desktop, std::shared_ptr<InkOverlay> overlay,
                                     std::shared_ptr<ScreenSource> screens, std::shared_ptr<CodesPanel> codesPanel,
                                     std::shared_ptr<GlobalHotKeysPort> hotKeys,
                                     std::shared_ptr<GlobalHotKeysPort> escapeKey)
    : context_(context),
      router_(collaborators.router),
      connections_(collaborators.connections),
      library_(collaborators.library),
      devices_(collaborators.devices),
      overlay_(std::move(overlay)),
      screenSource_(std::move(screens)),
      codesPanel_(std::move(codesPanel)),
      desktop_(desktop) {
    const LifeWatch alive = alive_.watch();
    // What the device card and the zoom line show changed.
    const auto shown = [this] { followParticipants(context_.clock.now()); };
    // The parts built later are reached from earlier ones only through these
    // announcements, all made after construction.
    screen_ = std::make_unique<OverlayScreen>(
        context_, alive, OverlayScreen::Neighbours{collaborators.liveView, collaborators.pairing, devices_}, overlay_,
        screenSource_,
        [this] {
            // Hidden drawings take the mouse tool and the zoom with them.
            mouse_->clearMouseTool();
            zoom_->dropZoom();
        },
        [this] { keys_->updateEscapeKey(); });
    zoom_ = std::make_unique<ZoomSpotlight>(
        context_, alive, *screen_, router_, collaborators.liveView, overlay_, screenSource_,
        [this] { mouse_->clearMouseTool(); }, shown);
    mouse_ = std::make_unique<MouseDrawing>(context_, *screen_, *zoom_, router_, overlay_, [this, shown] {
        keys_->updateEscapeKey();
        shown();
    });
    screenshots_ = std::make_unique<ScreenshotCopier>(context_, alive, *screen_, overlay_, codesPanel_, desktop_);
    shortcutImage_ = std::make_unique<ShortcutImage>(context_, alive, library_, *screen_, router_, desktop_);
    keys_ = std::make_unique<OverlayKeys>(
        context_, alive, OverlayKeys::Parts{*screen_, *zoom_, *mouse_, *screenshots_, *shortcutImage_}, router_,
        overlay_, codesPanel_, std::move(hotKeys), std::move(escapeKey), shown);
    card_ = std::make_unique<OverlayDeviceCard>(context_, *keys_, overlay_, shown);
    participantsToken_ = connections_.participantsChanged.subscribe([this](double now) { followParticipants(now); });
    // A restored spotlight belongs to whoever restored it; no zoom survives.
    restoredToken_ = library_.projectRestored.subscribe([this](const std::string& client) {
        zoom_->setZoomOwner(std::nullopt);
        if (context_.model.spotlight().enabled) {
            zoom_->setSpotlightOwner(client);
        } else {
            zoom_->setSpotlightOwner(std::nullopt);
        }
    });
}

// The parts go in the reverse order of their building, so none outlives one
// it was handed.
OverlayController::~OverlayController() {
    connections_.participantsChanged.unsubscribe(participantsToken_);
    library_.projectRestored.unsubscribe(restoredToken_);
}

void OverlayController::attachOverlay() {
    const LifeWatch weak = alive_.watch();
    screen_->attach();
    overlay_->onMouseInk.listen(whileAlive(
        weak, mouse_.get(),
        [](MouseDrawing& mouse, const std::string& kind, InkOverlay::Point point) { mouse.mouseInk(kind, point); }));
    overlay_->onBoardClose.listen(
        whileAlive(weak, this, [](OverlayController& self) { issueLocal(self.router_, "board", "off"); }));
    overlay_->onSeeThroughApproximated.listen(whileAlive(weak, this, [](OverlayController& self) {
        self.context_.notices.showNotice(Notice::of(Notice::Kind::seeThroughApproximated));
    }));
}

void OverlayController::attachScreens() {
    screen_->followScreens();
}

void OverlayController::drawingChanged() {
    overlay_->setNeedsDisplay();
    keys_->updateEscapeKey();
}

void OverlayController::followParticipants(double now) {
    const std::vector<ControllerParticipant> connected = context_.participants.active(now);
    std::vector<const ControllerParticipant*> devices;
    for (const ControllerParticipant& person : connected) {
        if (person.channel != Channel::local) devices.push_back(&person);
    }
    refreshCard(devices, now);
}

void OverlayController::refreshCard(const std::vector<const ControllerParticipant*>& devices, double now) {
    card_->refreshCard(devices, now);
    zoom_->dropAbsentOwners(now);
    card_->refreshZoomHint();
}

// ---- As a feature ---------------------------------------------------------------------

std::span<const std::string_view> OverlayController::commandKinds() const {
    return ownedCommandKinds<CommandOwner::overlay>;
}

void OverlayController::handleCommand(const InkCommand& command, const std::string& client) {
    const std::string& kind = command.kind;
    // The screen is the presenter's; a browser only ever draws on it.
    if (commandHas(kind, CommandTrait::notFromBrowser) && devices_.isBrowserGuest(client)) return;
    if (kind == "copyScreenshot") {
        screenshots_->copyScreenshot(client);
    } else if (kind == "screenZoom") {
        if (zoom_->screenZoom(command, client)) card_->refreshZoomHint();
    } else if (kind == "selectDisplay") {
        selectDisplay(command);
    } else if (kind == "visibility") {
        screen_->setDrawingsVisible(command.enabled.value_or(true));
    } else if (kind == "spotlight") {
        zoom_->spotlight(command, client);
    }
}

void OverlayController::selectDisplay(const InkCommand& command) {
    const std::optional<std::uint32_t> number = displayNumber(command.displayID);
    if (!number || !screen_->knows(*number)) return;
    // A zoom centred on one screen means nothing on another. Devices hear of
    // the move once.
    const DrawingModel::OneChange once(context_.model);
    zoom_->dropZoom();
    screen_->select(*number);
}

void OverlayController::addDocumentKeys(Json& keys, const DocumentContext&) const {
    const std::optional<Screen> screen = screen_->target();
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
    keys[std::string(wire::key::aspect)] = aspect;
    // The screen's own name; the picker's longer label is in "screens".
    keys[std::string(wire::key::display)] = !screen                      ? std::string(fallbackDisplayName)
                                            : !screen->plainName.empty() ? screen->plainName
                                                                         : screen->name;
    keys[std::string(wire::key::visible)] = screen_->visible();

    keys[std::string(wire::key::displayID)] = std::to_string(screen_->targetID());
    Json screenList = Json::array();
    for (const Screen& each : screen_->screens()) {
        screenList.push_back(Json{{wire::key::id, std::to_string(each.id)}, {wire::key::name, each.name}});
    }
    keys[std::string(wire::key::screens)] = std::move(screenList);
    keys[std::string(wire::key::blurReady)] = overlay_->hasScreenFrame();
}

void OverlayController::collectClients(std::set<std::string>& ids) const {
    const std::vector<std::string>& members = card_->badgeMembers();
    ids.insert(members.begin(), members.end());
    if (zoom_->zoomOwner()) ids.insert(*zoom_->zoomOwner());
    if (zoom_->spotlightOwner()) ids.insert(*zoom_->spotlightOwner());
}

}  // namespace vel

// Temporary definitions of hub members whose real bodies live in their own
// source files as they land. Each does the least harmful thing so the hub can
// be built and run before then. Whoever implements a member moves its
// definition into their file and deletes it here; once this file is empty it
// goes away.

#include "app/MacState.h"

#include <algorithm>

namespace vel {

// ---- Connections and lifecycle ---------------------------------------------

void MacState::closeController() {
    localControllerActive = false;
    ownerKey = newOwnerKey();
}

void MacState::beginLocalControllerSession() {
    ownerKey = newOwnerKey();
    localControllerActive = true;
}

// ---- Bluetooth --------------------------------------------------------------

Json MacState::bluetoothRequest(const std::string&, const std::string&, const Json&) {
    return Json{{"admission", "denied"}};
}

Json MacState::bluetoothResume(const std::string&, const std::string&, const std::string&, const std::string&,
                               const Json&) {
    return Json{{"admission", "denied"}};
}

// ---- Pairing links and discovery --------------------------------------------

void MacState::toggleConnectCodes() {}

void MacState::openScreenRecordingSettings() {}

std::optional<QrImage> MacState::qrImage(const std::string& text) const {
    if (!qr) return std::nullopt;
    return qr->image(text);
}

void MacState::checkFirewall(double) {}

// ---- Routing ----------------------------------------------------------------

// Until plain guests exist every plain link is a switched-off one.
HTTPResponse MacState::handlePlain(const HTTPRequest& request) {
    const std::string message =
        "This code is switched off. Ask the person presenting to turn on Let any browser draw in Vellora → "
        "Connections → Browser, then scan the code under it.";
    if (request.path.size() >= 6 && std::string_view(request.path).substr(6).starts_with("/api/")) {
        return HTTPResponse::json(Json{{"error", message}, {"code", "plainOff"}}, 403);
    }
    HTTPResponse page;
    page.status = 403;
    page.type = "text/html; charset=utf-8";
    page.data = toBytes(plainPage(message));
    return page;
}

std::string MacState::plainPage(const std::string&) {
    return {};
}

// ---- Action links -------------------------------------------------------------

std::string MacState::actionURL(std::string_view) const {
    return {};
}

HTTPResponse MacState::handleAction(const HTTPRequest&) {
    return HTTPResponse::json(Json{{"ok", false}, {"message", "Vellora doesn't know that action."}}, 404);
}

std::optional<std::string> MacState::runAction(const std::string&, std::optional<double>) {
    return std::nullopt;
}

// ---- Overlay, screens, pointer and keys -------------------------------------

std::optional<Screen> MacState::target() const {
    for (const Screen& screen : screens.get()) {
        if (screen.id == targetID.get()) return screen;
    }
    return std::nullopt;
}

void MacState::refreshScreens() {}
void MacState::refreshOverlayVisibility() {}
void MacState::setDrawingsVisible(bool) {}
void MacState::updateOverlay() {}
void MacState::resetZoomAndSpotlight() {}
void MacState::toggleSpotlight() {}
void MacState::toggleWhiteboard() {}
void MacState::toggleMouseTool(const std::string&) {}
void MacState::toggleShortcutImage() {}
bool MacState::copyScreenshot() {
    return false;
}
void MacState::mouseInk(const std::string&, InkOverlay::Point) {}
void MacState::followCursor() {}
void MacState::moveSpotlight(ScreenPoint) {}
void MacState::resizeSpotlight(double) {}
void MacState::startScrollResize() {}
void MacState::stopScrollResize() {}
void MacState::updateEscapeKey() {}
void MacState::escapePressed() {}

// ---- USB ----------------------------------------------------------------------

void MacState::connectUSB() {}
void MacState::syncUSB() {}

// ---- Live view and library windows ------------------------------------------

void MacState::togglePreview(PermissionPrompt) {}
void MacState::clearPreview() {}
void MacState::importImage() {}
void MacState::exportDrawing() {}

// ---- Application shell ----------------------------------------------------------

void MacState::openController() {}
void MacState::quitAndReopen() {}

}  // namespace vel

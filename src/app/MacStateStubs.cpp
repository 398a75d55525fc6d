// Temporary definitions of hub members whose real bodies live in their own
// source files as they land. Each does the least harmful thing so the hub can
// be built and run before then. Whoever implements a member moves its
// definition into their file and deletes it here; once this file is empty it
// goes away.

#include "app/MacState.h"

#include <algorithm>

namespace vel {

// ---- Connections and lifecycle ---------------------------------------------

void MacState::refreshConnections(double) {}

void MacState::recordContact(const std::string& client, const std::string& transport) {
    connections[client] = Contact{transport, clock.now()};
    refreshConnections(clock.now());
}

void MacState::announceRequests() {}

void MacState::keepAwake(bool) {}

bool MacState::isMacSide(const std::string& client) const {
    if (client == localClient) return true;
    const ControllerParticipant* entry = participants.find(client);
    return entry && entry->transport == transport::thisMac;
}

void MacState::approveController(const std::string&, Remember) {}

void MacState::removeController(const std::string&) {}

void MacState::forgetDevice(const std::string&) {}

void MacState::resetAllConnections() {}

bool MacState::isRemembered(const std::string& id) const {
    const auto& devices = rememberedDevices.get();
    return std::any_of(devices.begin(), devices.end(), [&](const RememberedDevice& d) { return d.id == id; });
}

void MacState::setBluetooth(bool on) {
    bluetoothEnabled = on;
    if (persistDrawingPreferences) settings.setValue(Keys::bluetoothConnectionsEnabled, Json(on));
    if (!bluetooth) return;
    if (on) {
        bluetooth->start();
    } else {
        bluetooth->stop();
    }
}

bool MacState::notificationsAvailable() const {
    return persistDrawingPreferences && notifier != nullptr;
}

void MacState::notify(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::map<std::string, std::string>&) {}

void MacState::refreshZoomHint() {}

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

void MacState::refreshPairingURLs() {}

std::string MacState::pairingURL() const {
    const auto& links = urls.get();
    if (std::find(links.begin(), links.end(), selectedURL.get()) != links.end()) return selectedURL;
    return links.empty() ? std::string() : links.front();
}

std::string MacState::plainURL() const {
    return {};
}

void MacState::updateNearbyDiscovery() {}

void MacState::explainedLocalNetwork() {}

void MacState::toggleConnectCodes() {}

void MacState::openScreenRecordingSettings() {}

std::vector<std::string> MacState::localAddresses() const {
    return {};
}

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

void MacState::setPlainGuests(bool) {}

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
void MacState::disconnectUSB() {}

// ---- Live view and library windows ------------------------------------------

void MacState::togglePreview(PermissionPrompt) {}
void MacState::clearPreview() {}
void MacState::importImage() {}
void MacState::exportDrawing() {}

// ---- Application shell ----------------------------------------------------------

void MacState::openController() {}
void MacState::quitAndReopen() {}

}  // namespace vel

// Temporary definitions of hub members whose real bodies live in their own
// source files as they land. Each does the least harmful thing so the hub can
// be built and run before then. Whoever implements a member moves its
// definition into their file and deletes it here; once this file is empty it
// goes away.

#include "app/MacState.h"

#include <algorithm>

namespace vel {

// ---- Connections and lifecycle ---------------------------------------------

// ---- Bluetooth --------------------------------------------------------------

Json MacState::bluetoothRequest(const std::string&, const std::string&, const Json&) {
    return Json{{"admission", "denied"}};
}

Json MacState::bluetoothResume(const std::string&, const std::string&, const std::string&, const std::string&,
                               const Json&) {
    return Json{{"admission", "denied"}};
}

// ---- Pairing links and discovery --------------------------------------------

void MacState::openScreenRecordingSettings() {}

std::optional<QrImage> MacState::qrImage(const std::string& text) const {
    if (!qr) return std::nullopt;
    return qr->image(text);
}

void MacState::checkFirewall(double) {}

// ---- USB ----------------------------------------------------------------------

void MacState::connectUSB() {}
void MacState::syncUSB() {}

// ---- Live view and library windows ------------------------------------------

void MacState::togglePreview(PermissionPrompt) {}
void MacState::clearPreview() {}
void MacState::importImage() {}
void MacState::exportDrawing() {}

// ---- Application shell ----------------------------------------------------------

void MacState::quitAndReopen() {}

}  // namespace vel

#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "app/Notice.h"

namespace vel::ui {

// The desktop settings pages the windows send the presenter to; the adapter
// maps each to this desktop's own page.
using SystemPage = vel::SystemPage;

// What the presenter's windows ask of the hub. The Qt adapter implements it
// over the live hub on the main thread; tests record the calls. Commands go to
// the hub as InkCommands with id 0 from the client "local".
class HubActions {
public:
    virtual ~HubActions() = default;

    // ---- Drawing and library commands --------------------------------------
    // `kind` with only the operands the kind needs; every other field absent.
    struct Command {
        std::string kind;
        std::optional<bool> enabled{};
        std::optional<double> value{};
        std::optional<std::string> name{};
        std::optional<std::string> imageID{};

        bool operator==(const Command&) const = default;
    };
    virtual void handleCommand(const Command& command) = 0;

    // ---- Devices -----------------------------------------------------------
    virtual void approveController(const std::string& id, bool remember) = 0;
    virtual void removeController(const std::string& id) = 0;
    virtual void forgetDevice(const std::string& id) = 0;
    virtual void resetAllConnections() = 0;
    // Whether a waiting device is remembered on approval; the views hear of
    // it from the hub.
    virtual void setAlwaysAllow(const std::string& id, bool on) = 0;
    // Every view over the hub redraws.
    virtual void announceChange() = 0;

    // ---- Frame -------------------------------------------------------------
    virtual void openController() = 0;
    virtual void startServer() = 0;
    // Opens the settings window on a tab ("general", "tools", "connections",
    // "library", "permissions").
    virtual void showSettings(const std::string& tab) = 0;

    // ---- Connect -----------------------------------------------------------
    virtual void refreshPairingURLs() = 0;
    // The presenter read the local-network explanation: stored, then
    // discovery updated.
    virtual void explainLocalNetwork() = 0;
    // The Wi-Fi switch, stored and applied to discovery.
    virtual void setNearbyEnabled(bool on) = 0;
    virtual void setSelectedURL(const std::string& url) = 0;
    // The presenter's own origin for the controller page, "" for the built-in
    // one; false when it is not a bare https origin and nothing changed.
    virtual bool setControllerOrigin(const std::string& origin) = 0;
    virtual void setPlainGuests(bool on) = 0;
    virtual void setUsbPIN(const std::string& pin) = 0;
    virtual void connectUSB() = 0;
    virtual void disconnectUSB() = 0;
    virtual void setBluetooth(bool on) = 0;

    // ---- Screen ------------------------------------------------------------
    virtual void setDrawingsVisible(bool on) = 0;
    virtual void setTargetID(std::uint32_t displayID) = 0;
    virtual void clearZoomOwner() = 0;
    virtual void updateOverlay() = 0;
    virtual void resetZoomAndSpotlight() = 0;
    virtual void toggleConnectCodes() = 0;
    virtual void setShowDeviceBadge(bool on) = 0;

    // ---- Live view ---------------------------------------------------------
    // Live view's switch; the capture starts or stops to match, and may ask
    // for the screen permission.
    virtual void switchLiveView(bool on) = 0;
    virtual void openScreenRecordingSettings() = 0;
    virtual void quitAndReopen() = 0;

    // ---- Tools -------------------------------------------------------------
    virtual void chooseUseCases(const std::set<std::string>& ids) = 0;
    virtual void toggleTool(const std::string& id) = 0;
    virtual void moveTool(const std::string& id, int offset) = 0;
    virtual void resetActionKey() = 0;

    // ---- Shortcuts and images ----------------------------------------------
    virtual void setShortcutsEnabled(bool on) = 0;
    virtual void setShortcutImageID(const std::string& id) = 0;
    virtual void chooseShortcutImage() = 0;
    virtual void importImage() = 0;
    virtual void exportDrawing() = 0;

    // ---- Slides remote -----------------------------------------------------
    virtual void setSlidesEnabled(bool on) = 0;
    virtual void setSlidesBringForward(bool on) = 0;
    // Asks once for control of the slideshow program named as needing it
    // (or opens the settings page for the refused one).
    virtual void requestSlidesAutomation() = 0;
    // Control of Google Slides in Chrome: asks once, then opens the page.
    virtual void requestSlidesPermission() = 0;

    // ---- Updates -----------------------------------------------------------
    // Looks for a new version now, and says what it found.
    virtual void checkForUpdates() = 0;
    virtual void installUpdate() = 0;
    virtual void dismissUpdate() = 0;

    // ---- Desktop services (the adapter's, not the hub's) -------------------
    // Clears the clipboard, then puts one plain-text string on it.
    virtual void copyText(const std::string& text) = 0;
    // Asks the screen reader to say `text`.
    virtual void announce(const std::string& text) = 0;
    virtual void openSystemSettings(SystemPage page) = 0;
    // Opens a web page in the presenter's browser.
    virtual void openWebPage(const std::string& url) = 0;
};

// What one control of a window does, as a value: view models hand these out,
// tests compare them, and `dispatch` carries them out.
namespace intent {

struct SendCommand {
    HubActions::Command command;
    bool operator==(const SendCommand&) const = default;
};

// ---- Header, requests, connected devices ------------------------------------
struct OpenController {
    bool operator==(const OpenController&) const = default;
};
struct StartServer {
    bool operator==(const StartServer&) const = default;
};
struct Approve {
    std::string id;
    bool remember = true;
    bool operator==(const Approve&) const = default;
};
// "Don't Allow" on a request and "Remove" on a connected device.
struct Remove {
    std::string id;
    bool operator==(const Remove&) const = default;
};
struct Forget {
    std::string id;
    bool operator==(const Forget&) const = default;
};
// The request card's "Always allow this device" box.
struct SetAlwaysAllow {
    std::string id;
    bool on = true;
    bool operator==(const SetAlwaysAllow&) const = default;
};

// ---- Status strip -----------------------------------------------------------
struct SetDrawingsVisible {
    bool on = true;
    bool operator==(const SetDrawingsVisible&) const = default;
};
// Draw on another display: the zoom's owner is dropped before the overlay moves.
struct ChooseScreen {
    std::uint32_t displayID = 0;
    bool operator==(const ChooseScreen&) const = default;
};
struct ResetZoom {
    bool operator==(const ResetZoom&) const = default;
};

// ---- Footer and shortcuts popover -------------------------------------------
struct SetShortcutsEnabled {
    bool on = true;
    bool operator==(const SetShortcutsEnabled&) const = default;
};
struct SetShortcutImage {
    std::string id;
    bool operator==(const SetShortcutImage&) const = default;
};
struct ChooseShortcutImage {
    bool operator==(const ChooseShortcutImage&) const = default;
};

// ---- Connect section, any-browser link, USB and Bluetooth --------------------
struct RefreshLinks {
    bool operator==(const RefreshLinks&) const = default;
};
// "Continue" on the local-network explanation.
struct ExplainLocalNetwork {
    bool operator==(const ExplainLocalNetwork&) const = default;
};
struct OpenSystemSettings {
    SystemPage page = SystemPage::network;
    bool operator==(const OpenSystemSettings&) const = default;
};
// A copy button: the text as the view showed it, and whether a screen reader
// hears "Copied".
struct CopyText {
    std::string text;
    bool announce = false;
    bool operator==(const CopyText&) const = default;
};
struct SetPlainGuests {
    bool on = false;
    bool operator==(const SetPlainGuests&) const = default;
};
// Typing in the USB code field.
struct SetUsbCode {
    std::string code;
    bool operator==(const SetUsbCode&) const = default;
};
struct ConnectUsb {
    bool operator==(const ConnectUsb&) const = default;
};
struct DisconnectUsb {
    bool operator==(const DisconnectUsb&) const = default;
};
struct SetBluetooth {
    bool on = false;
    bool operator==(const SetBluetooth&) const = default;
};
// The codes card's close button.
struct ToggleConnectCodes {
    bool operator==(const ToggleConnectCodes&) const = default;
};

// ---- Tools section -------------------------------------------------------------
struct ChooseUseCases {
    std::set<std::string> ids;
    bool operator==(const ChooseUseCases&) const = default;
};
struct ToggleTool {
    std::string id;
    bool operator==(const ToggleTool&) const = default;
};
struct ShowSettings {
    std::string tab;
    bool operator==(const ShowSettings&) const = default;
};

// ---- Presenting: Live view and the slides remote ---------------------------------
// The Live view switch: the hub's flag first, then Live view follows it.
struct SwitchLiveView {
    bool on = false;
    bool operator==(const SwitchLiveView&) const = default;
};
struct OpenScreenRecordingSettings {
    bool operator==(const OpenScreenRecordingSettings&) const = default;
};
struct QuitAndReopen {
    bool operator==(const QuitAndReopen&) const = default;
};
struct SetSlidesEnabled {
    bool on = false;
    bool operator==(const SetSlidesEnabled&) const = default;
};
struct SetSlidesBringForward {
    bool on = false;
    bool operator==(const SetSlidesBringForward&) const = default;
};
struct RequestSlidesAutomation {
    bool operator==(const RequestSlidesAutomation&) const = default;
};
struct RequestSlidesPermission {
    bool operator==(const RequestSlidesPermission&) const = default;
};

// ---- Update banner ---------------------------------------------------------------
struct InstallUpdate {
    bool operator==(const InstallUpdate&) const = default;
};
// "Later", "OK" and "Close".
struct DismissUpdate {
    bool operator==(const DismissUpdate&) const = default;
};
struct OpenWebPage {
    std::string url;
    bool operator==(const OpenWebPage&) const = default;
};

}  // namespace intent

using Intent =
    std::variant<intent::SendCommand, intent::OpenController, intent::StartServer, intent::Approve, intent::Remove,
                 intent::Forget, intent::SetAlwaysAllow, intent::SetDrawingsVisible, intent::ChooseScreen,
                 intent::ResetZoom, intent::SetShortcutsEnabled, intent::SetShortcutImage, intent::ChooseShortcutImage,
                 intent::RefreshLinks, intent::ExplainLocalNetwork, intent::OpenSystemSettings, intent::CopyText,
                 intent::SetPlainGuests, intent::SetUsbCode, intent::ConnectUsb, intent::DisconnectUsb,
                 intent::SetBluetooth, intent::ToggleConnectCodes, intent::ChooseUseCases, intent::ToggleTool,
                 intent::ShowSettings, intent::SwitchLiveView, intent::OpenScreenRecordingSettings,
                 intent::QuitAndReopen, intent::SetSlidesEnabled, intent::SetSlidesBringForward,
                 intent::RequestSlidesAutomation, intent::RequestSlidesPermission, intent::InstallUpdate,
                 intent::DismissUpdate, intent::OpenWebPage>;

// Carries out one control's intent on the hub, on the main thread.
void dispatch(HubActions& hub, const Intent& intent);

}  // namespace vel::ui

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Statuses.h"
#include "app/ports/AppUpdaterPort.h"
#include "app/ports/FirewallProbe.h"
#include "app/ports/GlobalHotKeysPort.h"
#include "app/ports/ImageLibraryPort.h"
#include "app/ports/NetworkInterfaces.h"
#include "app/ports/Screens.h"
#include "app/ports/SlidesPort.h"
#include "app/transports/usb/UsbStatus.h"
#include "connections/bluetooth/BLEStatus.h"
#include "connections/participants/ControllerParticipant.h"
#include "connections/participants/RememberedDevice.h"
#include "ui/main/HubActions.h"

namespace vel::ui {

// What the system says of this program's use of Bluetooth. Here that is the
// BlueZ adapter: allowed while one is powered, denied while it is off,
// restricted when there is none (or no Bluetooth service answers), and not
// determined until the system bus has answered.
enum class BluetoothAuthorization { notDetermined, restricted, denied, allowed };

// What the presenter's windows show of the hub, copied once per coalesced
// change. View models read only this (and their window's own view state), so
// they are plain functions that tests feed with hand-made snapshots; the one
// function that fills it from the live hub sits in the Qt adapter.
//
// Each block belongs to the window section that reads it; a section adds the
// fields it needs to its own block.
struct HubSnapshot {
    // ---- Frame, header and status strip ----------------------------------
    bool serverFailed = false;
    std::optional<Notice> toast;
    std::vector<Screen> screens;
    std::uint32_t targetID = 0;
    bool drawingsVisible = true;
    // Whether clicks away from the marks reach the windows below while the
    // drawings show: so under X11; in a Wayland session the desktop sends
    // clicks on native windows to the overlay instead.
    bool clicksPassTheOverlay = true;
    std::optional<std::string> mouseTool;
    // What Clear would remove: strokes, a placed image or the spotlight.
    bool hasStrokes = false;
    bool hasImage = false;
    bool spotlightEnabled = false;
    // "" when no whiteboard is open, else "white" or "dark".
    std::string board;
    double zoomScale = 1;
    std::optional<std::string> zoomOwner;

    // ---- Update banner ------------------------------------------------------
    // The updater's phase as it reports it; idle without an updater.
    UpdatePhase update;
    std::string versionLabel;

    // ---- Devices: requests, connected devices, remembered ones -----------
    std::vector<ControllerParticipant> connectedPeople;
    std::vector<ControllerParticipant> waitingPeople;
    bool firstRequestThisSession = true;
    // Waiting devices the presenter chose not to remember on approval.
    std::set<std::string> alwaysAllowOff;
    std::vector<RememberedDevice> rememberedDevices;
    // Whether the hub writes settings and remembers devices at all.
    bool servicesOn = true;
    // Devices that joined with the unencrypted any-browser link.
    std::set<std::string> plainGuests;
    // The hub posts a desktop notification for each request (services on and
    // a notification service present).
    bool notificationsAvailable = false;

    // ---- Connect: Wi-Fi link, any browser, USB, Bluetooth ----------------
    std::string nearbyName;
    bool nearbyEnabled = true;
    bool discoveryFailed = false;
    bool localNetworkExplained = false;
    std::vector<std::string> urls;
    std::map<std::string, InterfaceKind> networkKinds;
    std::string selectedURL;
    std::string pairingURL;
    // The host of pairingURL's endpoint; empty when the link does not parse
    // as a pairing link or names no host.
    std::string pairingHost;
    // Whether a QR code could be made of pairingURL / plainURL: a link too
    // long for any QR version gets no tile rather than a broken one.
    bool pairingQR = true;
    bool plainQR = true;
    FirewallFindings firewall;
    // The controller page's origin is still the built-in one, which serves no
    // page: an encrypted link would open an error page in a browser.
    bool encryptedPageNeedsOrigin = false;
    bool plainGuestsEnabled = false;
    std::string plainURL;
    UsbStatus usbStatus = UsbStatus::off;
    std::string usbPIN;
    // The hub holds a USB bridge process (started and not turned off, even
    // when it has ended by itself).
    bool usbBridgeRunning = false;
    // Some device is connected over USB right now.
    bool usbConnected = false;
    bool bluetoothEnabled = false;
    BLEStatus bluetoothStatus = BLEStatus::switchedOff;
    BluetoothAuthorization bluetoothAuthorization = BluetoothAuthorization::notDetermined;

    // ---- Tools ------------------------------------------------------------
    std::vector<std::string> toolbar;
    bool toolbarChosen = false;

    // ---- Presenting and Live view -----------------------------------------
    bool previewEnabled = false;
    LiveViewStatus liveView;
    bool screenRecordingNeeded = false;

    // ---- Slides remote (status strip chip; Presenting's slides block) -----
    // Off until a slides controller reports; its texts are the controller's.
    bool slidesEnabled = false;
    bool slidesBringForward = false;
    // Control of Google Slides in Chrome is allowed.
    bool slidesPermission = false;
    // A running slideshow program whose control was never asked for / was
    // refused.
    std::optional<std::string> slidesAutomationNeeded;
    std::optional<std::string> slidesAutomationDenied;
    SlidesPort::Phase slidesPhase = SlidesPort::Phase::off;
    // The slideshow is not in front and can't be brought forward.
    bool slidesBehind = false;
    // A step would first bring Chrome's slideshow forward.
    bool slidesWillSwitch = false;
    std::string slidesHeadline = std::string(SlidesPort::offHeadline);
    std::string slidesShortTitle = std::string(SlidesPort::offShortTitle);
    std::string slidesStatus = std::string(SlidesPort::offStatus);

    // ---- The desktop ---------------------------------------------------------
    // The settings pages this desktop has a program to open; the window says
    // what to do in place of the others.
    std::set<SystemPage> openableSettings;

    // ---- Footer -----------------------------------------------------------
    bool shortcutsEnabled = true;
    // Where the shortcuts are heard in this session.
    KeysSession keysSession = KeysSession::x11;
    std::string shortcutImageID;
    bool showDeviceBadge = false;
    // The image library's images in library order; none without a library.
    bool libraryAvailable = false;
    std::vector<LibraryEntry> libraryImages;
};

}  // namespace vel::ui

#include "ui/main/qt/HubAdapter.h"

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

#include "app/ActionLinksController.h"
#include "app/CommandRouter.h"
#include "app/ConnectionsController.h"
#include "app/LibraryController.h"
#include "app/LiveViewController.h"
#include "app/OverlayController.h"
#include "app/PairingController.h"
#include "app/SlidesController.h"
#include "app/ToolbarController.h"
#include "app/transports/bluetooth/BluetoothController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "app/transports/local/LocalWindowController.h"
#include "app/transports/usb/UsbController.h"
#include "connections/lan/LANPairing.h"
#include "connections/protocol/Wire.h"
#include "ui/main/SystemSettingsPage.h"

namespace vel::ui {

namespace {

// The address devices reach this computer on is the endpoint in the link's
// fragment; the link's own host is the web origin that serves the page.
std::string endpointHostOf(const Hub& hub, const std::string& link) {
    const std::optional<LANPairing> pairing = LANPairing::parse(link, hub.linkOrigins(), hub.linkPort());
    return pairing ? pairing->host : std::string();
}

// The slides remote's texts for the presenter. A remote that tells them
// gives them whole; one that tells only what every device sees (its switch,
// status and application) and its phase is taken as waiting for a slideshow
// rather than asking for a click.
void readSlides(const SlidesPort& slides, HubSnapshot& s) {
    const SlidesPort::Report remote = slides.report();
    s.slidesEnabled = remote.enabled;
    s.slidesPhase = s.slidesEnabled ? slides.phase() : SlidesPort::Phase::off;
    if (!remote.status.empty()) s.slidesStatus = remote.status;
    if (const std::optional<SlidesPort::Presenter> presenter = slides.presenter()) {
        s.slidesBringForward = presenter->bringForward;
        s.slidesPermission = presenter->permission;
        s.slidesAutomationNeeded = presenter->automationNeeded;
        s.slidesAutomationDenied = presenter->automationDenied;
        s.slidesBehind = presenter->behind;
        s.slidesWillSwitch = presenter->willSwitch;
        s.slidesHeadline = presenter->headline;
        s.slidesShortTitle = presenter->shortTitle;
        return;
    }
    if (!s.slidesEnabled) {
        s.slidesHeadline = std::string(SlidesPort::offHeadline);
        s.slidesShortTitle = std::string(SlidesPort::offShortTitle);
    } else if (s.slidesPhase == SlidesPort::Phase::live) {
        s.slidesHeadline = "Live in " + (remote.app.empty() ? std::string("Google Slides") : remote.app);
        s.slidesShortTitle = "Slides remote live";
    } else {
        s.slidesHeadline = "Waiting for a slideshow";
        s.slidesShortTitle = "Slides remote waiting";
    }
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An adapter that is off or missing is what keeps this program from
// Bluetooth here; nothing else asks a permission for it.
BluetoothAuthorization authorizationOf(BluetoothAdapterPort::State adapter) {
    switch (adapter) {
        case BluetoothAdapterPort::State::unknown:
            return BluetoothAuthorization::notDetermined;
        case BluetoothAdapterPort::State::missing:
            return BluetoothAuthorization::restricted;
        case BluetoothAdapterPort::State::off:
            return BluetoothAuthorization::denied;
        case BluetoothAdapterPort::State::on:
            return BluetoothAuthorization::allowed;
    }
    return BluetoothAuthorization::notDetermined;
}

// The desktop's settings programs are looked for once: they seldom come or
// go while the program runs, and a press looks again anyway.
const std::set<SystemPage>& openableSettings(const DesktopSession& session) {
    static const std::set<SystemPage> pages = [&] {
        std::set<SystemPage> found;
        for (SystemPage page : {SystemPage::network, SystemPage::bluetooth, SystemPage::screenRecording,
                                SystemPage::automation, SystemPage::accessibility})
            if (!settingsPageLaunch(page, session, environment("PATH")).argv.empty()) found.insert(page);
        return found;
    }();
    return pages;
}

}  // namespace

HubSnapshot snapshotOf(const Hub& hub) {
    HubSnapshot s;
    s.serverFailed = hub.serverFailed.get();
    s.toast = hub.toast.get();

    const OverlayController& overlay = hub.overlayController();
    s.screens = overlay.screen().screens();
    s.targetID = overlay.screen().targetID();
    s.drawingsVisible = overlay.screen().visible();
    s.mouseTool = overlay.mouse().mouseTool();
    s.hasStrokes = !hub.model().strokes().empty();
    s.hasImage = hub.model().image().has_value();
    s.spotlightEnabled = hub.model().spotlight().enabled;
    s.board = hub.model().board();
    s.zoomScale = hub.model().zoom().scale;
    s.zoomOwner = overlay.zoom().zoomOwner();

    s.connectedPeople = hub.connectionsController().connectedPeople.get();
    s.waitingPeople = hub.connectionsController().waitingPeople.get();
    s.firstRequestThisSession = hub.connectionsController().firstRequestThisSession.get();
    s.alwaysAllowOff = hub.connectionsController().alwaysAllowOff();
    s.rememberedDevices = hub.connectionsController().rememberedDevices.get();
    s.servicesOn = hub.servicesOn;
    const PlainGuestsController& plain = hub.plainGuestsController();
    s.plainGuests = plain.plainGuests();
    s.notificationsAvailable = hub.connectionsController().notificationsAvailable();

    s.nearbyName = hub.pairingController().nearbyName.get();
    s.nearbyEnabled = hub.pairingController().nearbyEnabled.get();
    s.discoveryFailed = hub.pairingController().discoveryFailed.get();
    s.localNetworkExplained = hub.pairingController().localNetworkExplained.get();
    s.urls = hub.pairingController().urls.get();
    s.networkKinds = hub.pairingController().networkKinds.get();
    s.selectedURL = hub.pairingController().selectedURL.get();
    s.pairingURL = hub.pairingController().pairingURL();
    s.pairingHost = endpointHostOf(hub, s.pairingURL);
    s.firewall = hub.pairingController().firewall.get();
    s.encryptedPageNeedsOrigin = hub.controllerOriginIsBuiltIn();
    s.plainGuestsEnabled = plain.plainGuestsEnabled.get();
    s.plainURL = hub.plainURL();
    // Whether a tile can be drawn is the encoder's answer; without an encoder
    // there is no tile.
    s.pairingQR = !s.pairingURL.empty() && hub.pairingController().qrImage(s.pairingURL).has_value();
    s.plainQR = !s.plainURL.empty() && hub.pairingController().qrImage(s.plainURL).has_value();

    const UsbController& usb = hub.usbController();
    s.usbStatus = usb.usbStatus.get();
    s.usbPIN = usb.usbPIN.get();
    s.usbBridgeRunning = usb.hasTunnel();
    const auto& contacts = hub.connectionsController().contacts();
    s.usbConnected = std::any_of(contacts.begin(), contacts.end(),
                                 [](const auto& entry) { return entry.second.channel == Channel::usb; });
    const BluetoothController& bluetooth = hub.bluetoothController();
    s.bluetoothEnabled = bluetooth.bluetoothEnabled.get();
    s.bluetoothStatus = bluetooth.bluetoothStatus.get();
    s.bluetoothAuthorization = authorizationOf(bluetooth.adapterState.get());

    const ToolbarController& tools = hub.toolbarController();
    s.toolbar = tools.toolbar.get();
    s.toolbarChosen = tools.toolbarChosen.get();

    const LiveViewController& live = hub.liveViewController();
    s.previewEnabled = live.previewEnabled.get();
    s.liveView = live.status.get();
    s.screenRecordingNeeded = live.screenRecordingNeeded.get();

    if (const SlidesController& slides = hub.slidesController(); slides.hasRemote()) readSlides(slides.remote(), s);

    s.update = hub.updater().phase();
    s.versionLabel = hub.updater().versionLabel();

    s.openableSettings = openableSettings(hub.desktopSession());

    s.shortcutsEnabled = overlay.keys().shortcutsEnabled();
    s.keysSession = overlay.keys().keysSession();
    s.shortcutImageID = overlay.shortcutImage().shortcutImageID();
    s.showDeviceBadge = overlay.card().showDeviceBadge();
    if (const auto& library = hub.libraryController().library()) {
        s.libraryAvailable = true;
        s.libraryImages = library->images();
    }
    return s;
}

void LiveHubActions::handleCommand(const Command& command) {
    InkCommand ink;
    ink.kind = command.kind;
    ink.enabled = command.enabled;
    ink.value = command.value;
    ink.name = command.name;
    ink.imageID = command.imageID;
    hub_.commandRouter().handleCommand(ink);
}

void LiveHubActions::approveController(const std::string& id, bool remember) {
    hub_.connectionsController().approveController(
        id, remember ? ConnectionsController::Remember::always : ConnectionsController::Remember::never);
}
void LiveHubActions::removeController(const std::string& id) {
    hub_.connectionsController().removeController(id);
}
void LiveHubActions::forgetDevice(const std::string& id) {
    hub_.connectionsController().forgetDevice(id);
}
void LiveHubActions::resetAllConnections() {
    hub_.connectionsController().resetAllConnections();
}
void LiveHubActions::setAlwaysAllow(const std::string& id, bool on) {
    hub_.connectionsController().setAlwaysAllow(id, on);
}
void LiveHubActions::announceChange() {
    hub_.announceChange();
}
void LiveHubActions::openController() {
    hub_.localWindowController().openController();
}
void LiveHubActions::startServer() {
    hub_.startServer();
}
void LiveHubActions::showSettings(const std::string& tab) {
    hub_.showSettings(tab);
}
void LiveHubActions::refreshPairingURLs() {
    hub_.pairingController().refreshPairingURLs();
}
void LiveHubActions::explainLocalNetwork() {
    hub_.pairingController().explainedLocalNetwork();
}
void LiveHubActions::setNearbyEnabled(bool on) {
    hub_.pairingController().setNearbyEnabled(on);
}
void LiveHubActions::setSelectedURL(const std::string& url) {
    hub_.pairingController().selectURL(url);
}
bool LiveHubActions::setControllerOrigin(const std::string& origin) {
    return hub_.setControllerOrigin(origin) == Hub::OriginChange::stored;
}
void LiveHubActions::setPlainGuests(bool on) {
    hub_.plainGuestsController().setPlainGuests(on);
}
void LiveHubActions::setUsbPIN(const std::string& pin) {
    hub_.usbController().setUsbPIN(pin);
}
void LiveHubActions::connectUSB() {
    hub_.usbController().connectUSB();
}
void LiveHubActions::disconnectUSB() {
    hub_.usbController().disconnectUSB();
}
void LiveHubActions::setBluetooth(bool on) {
    hub_.bluetoothController().setBluetooth(on);
}
void LiveHubActions::setDrawingsVisible(bool on) {
    hub_.overlayController().screen().setDrawingsVisible(on);
}
void LiveHubActions::setTargetID(std::uint32_t displayID) {
    hub_.overlayController().screen().setTargetID(displayID);
}
void LiveHubActions::clearZoomOwner() {
    hub_.overlayController().zoom().setZoomOwner(std::nullopt);
}
void LiveHubActions::updateOverlay() {
    hub_.overlayController().screen().updateOverlay();
}
void LiveHubActions::resetZoomAndSpotlight() {
    hub_.overlayController().zoom().resetZoomAndSpotlight();
}
void LiveHubActions::toggleConnectCodes() {
    hub_.overlayController().keys().toggleConnectCodes();
}
void LiveHubActions::setShowDeviceBadge(bool on) {
    hub_.overlayController().card().setShowDeviceBadge(on);
}
void LiveHubActions::switchLiveView(bool on) {
    // The presenter is at the computer, so the permission dialog may show.
    hub_.liveViewController().switchPreview(on, LiveViewController::PermissionPrompt::ask);
}
void LiveHubActions::openScreenRecordingSettings() {
    LiveViewController& live = hub_.liveViewController();
    live.openScreenRecordingSettings();
    // The desktop's dialog is the whole answer: there is no page to open.
    if (live.permissionAsksInItsOwnDialog()) return;
    openSystemSettings(SystemPage::screenRecording);
}
void LiveHubActions::quitAndReopen() {
    hub_.quitAndReopen();
}
void LiveHubActions::chooseUseCases(const std::set<std::string>& ids) {
    hub_.toolbarController().chooseUseCases(std::set<std::string, std::less<>>(ids.begin(), ids.end()));
}
void LiveHubActions::toggleTool(const std::string& id) {
    hub_.toolbarController().toggleTool(id);
}
void LiveHubActions::moveTool(const std::string& id, int offset) {
    hub_.toolbarController().moveTool(id, offset);
}
void LiveHubActions::resetActionKey() {
    hub_.actionLinks().resetActionKey();
}
void LiveHubActions::setShortcutsEnabled(bool on) {
    hub_.overlayController().keys().setShortcutsEnabled(on);
}
void LiveHubActions::setShortcutImageID(const std::string& id) {
    hub_.overlayController().shortcutImage().setShortcutImageID(id);
}
void LiveHubActions::chooseShortcutImage() {
    hub_.overlayController().shortcutImage().chooseShortcutImage();
}
void LiveHubActions::importImage() {
    hub_.libraryController().importImage();
}
void LiveHubActions::exportDrawing() {
    hub_.libraryController().exportDrawing();
}
void LiveHubActions::setSlidesEnabled(bool on) {
    hub_.slidesController().setSlidesRemote(on);
}
void LiveHubActions::setSlidesBringForward(bool on) {
    hub_.slidesController().setBringForward(on);
}
void LiveHubActions::requestSlidesAutomation() {
    if (hub_.slidesController().requestAutomation() == SlidesPort::SettingsHint::automation)
        openSystemSettings(SystemPage::automation);
}
void LiveHubActions::requestSlidesPermission() {
    if (hub_.slidesController().requestPermission() == SlidesPort::SettingsHint::accessibility)
        openSystemSettings(SystemPage::accessibility);
}

void LiveHubActions::checkForUpdates() {
    hub_.updater().check(true);
}
void LiveHubActions::installUpdate() {
    hub_.updater().install();
}
void LiveHubActions::dismissUpdate() {
    hub_.updater().dismiss();
}
void LiveHubActions::openWebPage(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void LiveHubActions::copyText(const std::string& text) {
    if (!hub_.overlayController().desktop().clipboard->setText(text))
        hub_.showPresenterNotice(Notice::of(Notice::Kind::copyFailed));
}

void LiveHubActions::announce(const std::string& text) {
    // Qt 6.4 sends no announcement over AT-SPI; a screen reader hears the copy
    // feedback through the button's changed name ("Copied") instead.
    (void)text;
}

void LiveHubActions::openSystemSettings(SystemPage page) {
    const SettingsPageLaunch launch = settingsPageLaunch(page, hub_.desktopSession(), environment("PATH"));
    if (!launch.argv.empty()) {
        QStringList arguments;
        for (std::size_t i = 1; i < launch.argv.size(); ++i) arguments << QString::fromStdString(launch.argv[i]);
        // Detached: the settings program outlives this one and is never left
        // behind as a zombie.
        if (QProcess::startDetached(QString::fromStdString(launch.argv[0]), arguments)) return;
    }
    hub_.showPresenterNotice(Notice{.kind = Notice::Kind::noSettingsApp, .page = page});
}

}  // namespace vel::ui

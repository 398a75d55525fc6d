#include "app/Hub.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/ActionLinksController.h"
#include "app/CommandRouter.h"
#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/DrawingPreferencesController.h"
#include "app/HubInputs.h"
#include "app/LibraryController.h"
#include "app/LiveViewController.h"
#include "app/OverlayController.h"
#include "app/PairingController.h"
#include "app/SlidesController.h"
#include "app/ToolbarController.h"
#include "app/ports/AppUpdaterPort.h"
#include "app/ports/NoAppUpdater.h"
#include "app/ports/NoBluetoothHost.h"
#include "app/ports/NoClipboard.h"
#include "app/ports/NoCodesPanel.h"
#include "app/ports/NoFileChooser.h"
#include "app/ports/NoFirewallProbe.h"
#include "app/ports/NoGlobalHotKeys.h"
#include "app/ports/NoInkOverlay.h"
#include "app/ports/NoLiveView.h"
#include "app/ports/NoNetworkInterfaces.h"
#include "app/ports/NoNotifier.h"
#include "app/ports/NoQrEncoder.h"
#include "app/ports/NoScreenCapture.h"
#include "app/ports/NoScreens.h"
#include "app/ports/NoSleepInhibitor.h"
#include "app/ports/NoUsbBridge.h"
#include "app/transports/bluetooth/BluetoothController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "app/transports/local/LocalWindowController.h"
#include "app/transports/usb/UsbController.h"
#include "base/Crypto.h"
#include "connections/lan/LANHost.h"
#include "connections/participants/MemorySecretStore.h"
#include "connections/participants/RememberedDevices.h"
#include "connections/participants/SecretStore.h"
#include "connections/protocol/Wire.h"

namespace vel {

namespace {

// Calls a member on the hub if it still exists.
template <class F>
auto weakly(const std::weak_ptr<Hub>& hub, F f) {
    return [hub, f = std::move(f)](auto&&... args) {
        if (auto strong = hub.lock()) f(*strong, std::forward<decltype(args)>(args)...);
    };
}

template <class StandIn, class Port>
void standIn(std::shared_ptr<Port>& port) {
    if (!port) port = std::make_shared<StandIn>();
}

// Timer periods and delays, in seconds.
constexpr double modelTickInterval = 0.1;
constexpr double housekeepingInterval = 1.0;
constexpr double noticeDuration = 6.0;
constexpr double finishedTimerLinger = 6.0;

// The error of a request the hub is gone for.
constexpr std::string_view unavailableText = "Unavailable";

}  // namespace

void HubServices::standInForMissing() {
    standIn<NoNetworkInterfaces>(network);
    standIn<NoQrEncoder>(qr);
    standIn<NoNotifier>(notifier);
    standIn<NoSleepInhibitor>(sleepInhibitor);
    standIn<NoScreens>(screens);
    standIn<NoInkOverlay>(overlay);
    standIn<NoCodesPanel>(codesPanel);
    standIn<NoBluetoothHost>(bluetooth);
    standIn<NoGlobalHotKeys>(hotKeys);
    standIn<NoGlobalHotKeys>(escapeKey);
    standIn<NoAppUpdater>(updater);
    standIn<NoLiveView>(liveView);
    standIn<NoUsbBridge>(usbBridge);
    standIn<NoFirewallProbe>(firewall);
    standIn<NoFileChooser>(desktop.fileChooser);
    standIn<NoScreenCapture>(desktop.screenCapture);
    standIn<NoClipboard>(desktop.clipboard);
}

// ---- Construction ---------------------------------------------------------

std::shared_ptr<Hub> Hub::create(HubServices services) {
    services.standInForMissing();
    auto hub = std::make_shared<Hub>(Passkey{}, std::move(services));
    // Callbacks hold the hub weakly, which needs the owning pointer to exist
    // first; so the services come to life in a second phase.
    hub->construct();
    return hub;
}

Hub::Hub(Passkey, HubServices services)
    : mode(services.mode),
      servicesOn(services.mode == ServiceMode::withServices),
      clock(services.clock),
      instance(crypto::uuidString()),
      queue_(services.queue),
      settings_(services.settings),
      model_(services.clock),
      participants_(services.clock),
      updater_(std::move(services.updater)),
      context_{mode, queue_, clock, settings_, willChange, model_, participants_, *this},
      desktop_(std::move(services.desktop)),
      session_(std::move(services.session)),
      serverPort_(services.serverPort),
      serverBind_(services.serverBind),
      secrets_(services.secrets ? std::move(services.secrets) : std::make_shared<MemorySecretStore>()),
      replyQueue_(std::move(services.replyQueue)),
      staticFiles_(*services.staticFiles) {
    // Shared by the features that draw on it or show their pictures there.
    const std::shared_ptr<InkOverlay> inkOverlay = services.overlay;
    // Built in this order, each after the collaborators it names.
    commandRouter_ = std::make_unique<CommandRouter>(*this, model_);
    pairingController_ = std::make_unique<PairingController>(
        context_, *this,
        PairingController::Services{std::move(services.network), std::move(services.qr), std::move(services.firewall),
                                    std::move(services.utilityQueue), std::move(services.dnsSd),
                                    std::move(services.hostName)});
    connectionsController_ = std::make_unique<ConnectionsController>(
        context_, ConnectionsController::Collaborators{*this, *this, *this, *pairingController_},
        std::move(services.notifier), std::move(services.sleepInhibitor));
    connectionsController_->requestsChanged.subscribe([this] { onRequestsChanged(); });
    liveViewController_ = std::make_unique<LiveViewController>(context_, inkOverlay, std::move(services.liveView));
    libraryController_ = std::make_unique<LibraryController>(context_, desktop_, inkOverlay, *liveViewController_,
                                                             *this, std::move(services.openLibrary));
    slidesController_ = std::make_unique<SlidesController>(context_, std::move(services.slides));
    overlayController_ = std::make_unique<OverlayController>(
        context_,
        OverlayController::Collaborators{*commandRouter_, *connectionsController_, *libraryController_,
                                         *liveViewController_, *pairingController_, *this},
        desktop_, inkOverlay, std::move(services.screens), std::move(services.codesPanel), std::move(services.hotKeys),
        std::move(services.escapeKey));
    deviceApi_ = std::make_unique<DeviceApi>(
        context_,
        DeviceApi::Collaborators{instance, *this, *this, *this, *commandRouter_, *connectionsController_,
                                 *pairingController_, *liveViewController_},
        inkOverlay);
    usbController_ = std::make_unique<UsbController>(context_, *secrets_, *connectionsController_, *deviceApi_,
                                                     *pairingController_, std::move(services.usbBridge));
    bluetoothController_ =
        std::make_unique<BluetoothController>(context_, *connectionsController_, *deviceApi_,
                                              std::move(services.bluetooth), std::move(services.bluetoothAdapter));
    plainGuestsController_ =
        std::make_unique<PlainGuestsController>(context_, *this, *connectionsController_, *deviceApi_);
    localWindowController_ =
        std::make_unique<LocalWindowController>(context_, *this, *connectionsController_, *deviceApi_);

    // The features' loops run in this order.
    for (FeatureController* feature : std::initializer_list<FeatureController*>{
             pairingController_.get(), connectionsController_.get(), bluetoothController_.get(), usbController_.get(),
             liveViewController_.get(), libraryController_.get(), slidesController_.get(), overlayController_.get(),
             deviceApi_.get(), plainGuestsController_.get(), localWindowController_.get()}) {
        addFeature(*feature);
    }
    readAlwaysKeys();
}

void Hub::construct() {
    const std::weak_ptr<Hub> weak = weak_from_this();
    OverlayController& overlayControl = *overlayController_;

    remembered_ = std::make_unique<RememberedDevices>(secrets_, clock);
    // Every failed write would say the same; the presenter hears it once.
    remembered_->onSaveFailure.listen(weakly(weak, [](Hub& hub) {
        if (hub.secretsFailureShown_) return;
        hub.secretsFailureShown_ = true;
        hub.showPresenterNotice(Notice::of(Notice::Kind::secretsNotSaved));
    }));

    token_ = remembered_->loadOrCreateToken();
    secureLAN_ = remembered_->makeLANHost();
    if (const auto replaced = secureLAN_->keyReplaced()) {
        std::fprintf(stderr, "Connections: a new Wi-Fi host key was made: the stored %s\n",
                     *replaced == LANHost::KeyReplaced::unreadableKey ? "key could not be read"
                                                                      : "list of retired device keys was damaged");
        showNotice(Notice::of(Notice::Kind::hostKeyReplaced));
    }
    secureLAN_->approvalCheck.listen([weak](std::string_view pairingCode) {
        const auto hub = weak.lock();
        return hub && hub->channelKeyServesADevice(pairingCode);
    });
    connectionsController_->rememberedChanged();

    drawingPreferences_ = std::make_unique<DrawingPreferencesController>(context_);
    addFeature(*drawingPreferences_);
    toolbarController_ = std::make_unique<ToolbarController>(context_);
    addFeature(*toolbarController_);
    actionLinks_ = std::make_unique<ActionLinksController>(context_, *secrets_, *this, *commandRouter_,
                                                           *overlayController_, *slidesController_);
    addFeature(*actionLinks_);

    slidesController_->listen();

    overlayControl.attachOverlay();

    libraryController_->open();
    overlayControl.overlay().setLibrary(libraryController_->library().get());
    model_.onChange.listen(weakly(weak, [](Hub& hub) {
        hub.overlayController().drawingChanged();
        hub.announceChange();
    }));
    settings_.onSaveFailed.listen(
        weakly(weak, [](Hub& hub, SettingsError error) { hub.showPresenterNotice(Notice::failed(error)); }));
    model_.onFull.listen(weakly(weak, [](Hub& hub) {
        if (hub.drawingFullShown_) return;
        hub.showNotice(Notice::of(Notice::Kind::drawingFull));
        hub.drawingFullShown_ = true;
    }));

    overlayControl.attachScreens();

    server_ = std::make_unique<HTTPServer>(queue_, clock, requestHandler(weak));
    pairingController_->listen();
    server_->onStatus.listen(weakly(weak, [](Hub& hub, const std::string& word) { hub.serverStatusChanged(word); }));

    if (servicesOn) {
        startServer();
        overlayControl.keys().updateHotKeys();
        bluetoothController_->restoreSwitch();
    }

    modelTimer_ = queue_.repeating(modelTickInterval, weakly(weak, [](Hub& hub) { hub.modelTick(); }));

    bluetoothController_->listen();

    pairingController_->refreshPairingURLs();

    housekeepingTimer_ = queue_.repeating(housekeepingInterval, weakly(weak, [](Hub& hub) { hub.housekeepingTick(); }));
}

Hub::~Hub() {
    for (MainQueue::TaskId id : {modelTimer_, housekeepingTimer_, toastClear_}) {
        queue_.cancel(id);
    }
    for (const auto& [client, outcome] : outcomes_) queue_.cancel(outcome.expiry);
    // The overlay controller, closed here, gives the scroll wheel back.
    // Callbacks left on services hold the hub weakly and go quiet by
    // themselves; clearing them here could clear a successor hub's.
    closeControllers();
}

void Hub::readAlwaysKeys() {
    {
        // Either may be set alone; the other keeps its built-in value.
        const ControllerOrigins& builtIn = LANPairing::controllerOrigins();
        const auto controller = settings::stringValue(settings_, Keys::controllerOrigin).value_or(builtIn.controller);
        const auto other = settings::stringValue(settings_, Keys::otherControllerOrigin).value_or(builtIn.other);
        controllerOrigins_ = ControllerOrigins::fromSettings(controller, other).value_or(builtIn);
    }

    usbController_->readCode();
}

bool Hub::controllerOriginIsBuiltIn() const {
    return controllerOrigins_.controller == LANPairing::controllerOrigins().controller;
}

Hub::OriginChange Hub::setControllerOrigin(std::string_view origin) {
    const std::string_view controller = origin.empty() ? LANPairing::controllerOrigins().controller : origin;
    const auto origins = ControllerOrigins::fromSettings(controller, controllerOrigins_.other);
    if (!origins) return OriginChange::refused;
    if (servicesOn) {
        if (origin.empty())
            settings_.remove(Keys::controllerOrigin);
        else
            settings_.setValue(Keys::controllerOrigin, Json(std::string(origin)));
    }
    controllerOrigins_ = *origins;
    pairingController_->refreshPairingURLs();
    announceChange();
    return OriginChange::stored;
}

// ---- Weak entry points ------------------------------------------------------

HTTPServer::DeferredHandler Hub::requestHandler(std::weak_ptr<Hub> hub) {
    return [hub = std::move(hub)](const HTTPRequest& request, const HTTPServer::Reply& reply) {
        if (auto strong = hub.lock()) return strong->handle(request, reply);
        reply(HTTPResponse::error(503, unavailableText));
    };
}

// ---- Server -----------------------------------------------------------------

void Hub::startServer() {
    server_->stop();
    try {
        server_->start(serverPort_, serverBind_);
        // The status line waits for the listener's own report.
        serverFailed = false;
    } catch (const std::exception&) {
        serverFailed = true;
        serverStatus = ServerStatus::failed;
    }
}

std::optional<std::uint16_t> Hub::listeningPort() const {
    if (server_ && server_->listening()) return server_->port();
    return std::nullopt;
}

std::string Hub::hostPublicKey() const {
    return secureLAN_ ? secureLAN_->publicKey() : std::string();
}

std::uint16_t Hub::linkPort() const {
    // "Any free port" names no port before the listener has one.
    return listeningPort().value_or(serverPort_ != 0 ? serverPort_ : HTTPServer::productPort);
}

void Hub::serverStatusChanged(const std::string& word) {
    if (word == "ready") {
        serverFailed = false;
        serverStatus = ServerStatus::ready;
        pairingController_->updateNearbyDiscovery();
        return;
    }
    // Whatever the listener said, the presenter can act only on one thing.
    serverFailed = true;
    serverStatus = ServerStatus::failed;
    pairingController_->serverFailed();
}

// ---- Timers -----------------------------------------------------------------

void Hub::modelTick() {
    model_.expire(clock.now());
}

void Hub::housekeepingTick() {
    pairingController_->refreshPairingURLs();
    for (FeatureController* feature : features_) feature->tick(clock.now());
    // A finished countdown stays up a little so the room sees it end.
    if (model_.timer() && clock.now() > model_.timer()->endsAt + finishedTimerLinger) {
        model_.endTimer();
    }
}

// ---- Features -----------------------------------------------------------------

void Hub::addFeature(FeatureController& feature) {
    features_.push_back(&feature);
}

FeatureController* Hub::featureFor(std::string_view kind) const {
    for (FeatureController* feature : features_) {
        for (std::string_view handled : feature->commandKinds()) {
            if (handled == kind) return feature;
        }
    }
    return nullptr;
}

void Hub::collectClientsInFeatures(std::set<std::string>& ids) const {
    for (const FeatureController* feature : features_) feature->collectClients(ids);
}

void Hub::forgetClientInFeatures(const std::string& client) {
    for (FeatureController* feature : features_) feature->forgetClient(client);
}

void Hub::shutdown() {
    for (FeatureController* feature : features_) feature->shutdown();
}

// ---- Application shell --------------------------------------------------------

void Hub::quitAndReopen() {
    onQuitAndReopen();
}

// ---- Questions about clients ---------------------------------------------------

bool Hub::isOnThisComputer(const std::string& client) const {
    return context_.isOnThisComputer(client);
}

// ---- Questions features ask of the device API -----------------------------

bool Hub::isBrowserGuest(const std::string& client) const {
    return deviceApi_->browserGuests().contains(client);
}

bool Hub::isPlainGuest(const std::string& client) const {
    return plainGuestsController_->plainGuests().contains(client);
}

ReplyHold Hub::holdReply() {
    return deviceApi_->holdReply();
}

void Hub::stopWatchingInput() {
    deviceApi_->stopWatchingInput();
}

void Hub::resetAccess() {
    token_ = remembered_->resetAll(*secureLAN_);
}

// ---- Notices ----------------------------------------------------------------

void Hub::admittedOnChannel(const std::string& client, std::string pairingCode) {
    if (pairingCode.empty()) return;
    channelSessions_[client] = std::move(pairingCode);
    // Only devices the registry still holds matter; the rest go once there
    // are more of them than it can hold.
    if (channelSessions_.size() > 2 * ParticipantRegistry::entryLimit) {
        std::erase_if(channelSessions_, [&](const auto& item) { return !participants_.find(item.first); });
    }
}

bool Hub::channelKeyServesADevice(std::string_view pairingCode) const {
    if (pairingCode.empty()) return false;
    // Paired and let in on this key, or let in on it through the token (a
    // remembered device, or one the presenter let in on an earlier key).
    if (participants_.approvedSession(pairingCode)) return true;
    return std::any_of(channelSessions_.begin(), channelSessions_.end(), [&](const auto& item) {
        if (item.second != pairingCode) return false;
        const ControllerParticipant* entry = participants_.find(item.first);
        return entry && entry->approvedAt > distantPast && entry->status != ParticipantStatus::denied;
    });
}

void Hub::showNotice(const Notice& notice) {
    noticeGiven_ = true;
    while (!outcomes_.empty()) dropOutcome(outcomes_.begin());
    libraryNotice = notice;
    showPresenterNotice(notice);
}

void Hub::showOutcome(const std::string& client, const Notice& notice) {
    // One entry per client that asked; those the registry no longer holds go
    // once there are more of them than it can hold.
    Outcome& outcome = outcomes_[client];
    queue_.cancel(outcome.expiry);
    outcome.notice = notice;
    // The device reads it as long as the presenter's footer shows it, and
    // not on through whatever comes after.
    outcome.expiry = queue_.postAfter(noticeDuration, weakly(weak_from_this(), [client](Hub& hub) {
                                          const auto expired = hub.outcomes_.find(client);
                                          if (expired == hub.outcomes_.end()) return;
                                          expired->second.expiry = 0;
                                          hub.dropOutcome(expired);
                                      }));
    if (outcomes_.size() > 2 * ParticipantRegistry::entryLimit) {
        for (auto item = outcomes_.begin(); item != outcomes_.end();) {
            const auto next = std::next(item);
            if (item->first != client && !isHubInput(item->first) && !participants_.find(item->first))
                dropOutcome(item);
            item = next;
        }
    }
    // The asking device's next document differs though no published value
    // of the hub's does.
    willChange.send();
    showPresenterNotice(notice);
}

void Hub::dropOutcome(std::map<std::string, Outcome>::iterator outcome) {
    queue_.cancel(outcome->second.expiry);
    // The device's next document differs.
    willChange.send();
    outcomes_.erase(outcome);
}

void Hub::withdrawOutcome(const std::string& client, const Notice& notice) {
    const auto outcome = outcomes_.find(client);
    if (outcome == outcomes_.end() || outcome->second.notice != notice) return;
    dropOutcome(outcome);
    if (toast.get() == notice) {
        queue_.cancel(toastClear_);
        toastClear_ = 0;
        toast = std::nullopt;
    }
}

void Hub::withdrawOutcomes(const Notice& notice) {
    for (auto item = outcomes_.begin(); item != outcomes_.end();) {
        const auto next = std::next(item);
        if (item->second.notice == notice) withdrawOutcome(std::string(item->first), notice);
        item = next;
    }
}

void Hub::stepTaken(const std::string& client) {
    if (const auto outcome = outcomes_.find(client); outcome != outcomes_.end()) dropOutcome(outcome);
}

std::optional<Notice> Hub::noticeFor(const std::string& client) const {
    const auto outcome = outcomes_.find(client);
    if (outcome == outcomes_.end()) return std::nullopt;
    return outcome->second.notice;
}

void Hub::showPresenterNotice(const Notice& notice) {
    drawingFullShown_ = false;
    toast = notice;
    queue_.cancel(toastClear_);
    toastClear_ = queue_.postAfter(noticeDuration, weakly(weak_from_this(), [](Hub& hub) {
                                       hub.toastClear_ = 0;
                                       hub.drawingFullShown_ = false;
                                       hub.toast = std::nullopt;
                                   }));
}

}  // namespace vel

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/ControllerContext.h"
#include "app/DesktopServices.h"
#include "app/DeviceMemory.h"
#include "app/DeviceRequests.h"
#include "app/DeviceServing.h"
#include "app/FeatureController.h"
#include "app/HubControllers.h"
#include "app/HubServices.h"
#include "app/Published.h"
#include "app/StaticFiles.h"
#include "app/Statuses.h"
#include "base/Clock.h"
#include "base/DesktopSession.h"
#include "base/Json.h"
#include "base/MainQueue.h"
#include "base/Settings.h"
#include "base/TextRuns.h"
#include "connections/http/HTTPServer.h"
#include "connections/lan/LANPairing.h"
#include "connections/participants/ParticipantRegistry.h"
#include "drawing/DrawingModel.h"

namespace vel {

class AppUpdaterPort;
class LANHost;
class RememberedDevices;
class SecretStore;

// The one long-lived hub of the application: it owns every service, holds
// the presenter's settings and the state the windows show, routes every
// device request and runs the housekeeping timers. Views observe its
// published properties; services report back through callbacks that hold the
// hub weakly, so the hub lives exactly as long as its owner keeps it.
//
// Members are implemented across several source files, one per concern; this
// header is their shared contract. The controllers it owns are reached
// through HubControllers. Main thread only.
class Hub : public std::enable_shared_from_this<Hub>,
            public Notices,
            public FeatureDirectory,
            public DeviceServing,
            public DeviceRequests,
            public DeviceMemory,
            public HubControllers {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // ---- Construction and timers ----------------------------------------

    // Settings keys the hub reads at construction.
    struct Keys {
        // The https origins of the controller page (each "https://" and a
        // host name): the one that serves the page prefixes every pairing
        // link; browsers on either may call /api/secure.
        static constexpr std::string_view controllerOrigin = "controllerOrigin";
        static constexpr std::string_view otherControllerOrigin = "otherControllerOrigin";
    };

    // Builds the hub and brings its services to life in their fixed order.
    // Never fails: problems show in the published state.
    static std::shared_ptr<Hub> create(HubServices services);
    // Use create(); the passkey keeps the two-phase construction private.
    Hub(Passkey, HubServices services);
    // Cancels the hub's timers and pending work and detaches every callback
    // it installed; stops no service (the application does that at quit).
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // The server's request handler for a hub held weakly: the hub's handle(),
    // or 503 {"error": "Unavailable"} once the hub is gone.
    static HTTPServer::DeferredHandler requestHandler(std::weak_ptr<Hub> hub);

    // (Re)starts the HTTP server; a failure sets serverFailed and the failed
    // status at once, success waits for the listener's "ready".
    void startServer();
    // The listener's report: "ready" or a failure sentence.
    void serverStatusChanged(const std::string& word);
    // Every 0.1 s: faded marks whose time has come are removed.
    void modelTick();
    // Every second: links, connection liveness, every feature, finished
    // countdown.
    void housekeepingTick();

    // ---- Features -------------------------------------------------------

    // Adds a feature to the loops below, after those added before; its owner
    // keeps it alive as long as the hub.
    void addFeature(FeatureController& feature);
    const std::vector<FeatureController*>& features() const { return features_; }
    // The feature that handles this command kind, if any.
    FeatureController* featureFor(std::string_view kind) const override;
    void collectClientsInFeatures(std::set<std::string>& ids) const override;
    void forgetClientInFeatures(const std::string& client) override;
    // The application quits: every feature stops what it runs.
    void shutdown();

    const ServiceMode mode;
    // True with services: the switch every member tests before writing
    // settings, notifying, holding the sleep hold, grabbing keys, following
    // the pointer or checking the firewall.
    const bool servicesOn;

    // ---- Published state ------------------------------------------------

    // Sent before every published assignment; views that change a plain
    // field they show send it themselves (announceChange).
    ChangeNotifier willChange;
    void announceChange() { willChange.send(); }

    Published<ServerStatus, Hub> serverStatus{willChange, ServerStatus::starting};
    Published<bool, Hub> serverFailed{willChange, false};
    // The devices' notice, and the footer's toast while one shows.
    Published<Notice, Hub> libraryNotice{willChange, Notice::of(Notice::Kind::libraryCaption)};
    Published<std::optional<Notice>, Hub> toast{willChange, std::nullopt};

    // libraryNotice and the footer's toast = notice; the toast clears 6 s
    // after the latest notice.
    void showNotice(const Notice& notice) override;
    // The footer's toast alone, cleared in the same way.
    void showPresenterNotice(const Notice& notice) override;
    // The footer's toast, and the notice of that one client's documents.
    void showOutcome(const std::string& client, const Notice& notice) override;
    void withdrawOutcome(const std::string& client, const Notice& notice) override;
    void withdrawOutcomes(const Notice& notice) override;
    void stepTaken(const std::string& client) override;

    // The window layer opens the settings window on a tab for the hub.
    Hook<Hub, const std::string&> onShowSettings;
    void showSettings(const std::string& tab) { onShowSettings(tab); }
    // The tray follows the waiting list through this.
    Hook<Hub> onRequestsChanged;

    // ---- Core objects ---------------------------------------------------

    MainQueue& queue() const { return queue_; }
    const Clock& clock;
    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    // Identifies this run of the hub to devices.
    const std::string instance;
    // The drawing and the people in the room change through their own
    // intents; the hub keeps both for life.
    DrawingModel& model() { return model_; }
    const DrawingModel& model() const { return model_; }
    // The desktop session the program runs in, as it was read at start.
    const DesktopSession& desktopSession() const { return session_; }
    ParticipantRegistry& participants() { return participants_; }
    const ParticipantRegistry& participants() const { return participants_; }
    // The encrypted Wi-Fi channel's host and the HTTP server, made once the
    // hub comes to life and kept until it goes.
    LANHost& secureLAN() { return *secureLAN_; }
    const LANHost& secureLAN() const { return *secureLAN_; }
    HTTPServer& server() { return *server_; }
    const HTTPServer& server() const { return *server_; }
    // The built-in origin names no server of the presenter's, so an encrypted
    // link on it opens an error page in a browser.
    bool controllerOriginIsBuiltIn() const;
    enum class OriginChange { stored, refused };
    // The presenter's own origin for the controller page, kept under the
    // controllerOrigin key; "" goes back to the built-in one. An entry that
    // is not a bare https origin (or equals the other origin) is refused and
    // nothing changes. Stored links follow at once.
    OriginChange setControllerOrigin(std::string_view origin);
    // The Wi-Fi access token of the pairing links.
    const std::string& accessToken() const override { return token_; }
    const StaticFiles& servedFiles() const override { return staticFiles_; }
    std::optional<std::uint16_t> listeningPort() const override;
    std::string hostPublicKey() const override;
    const ControllerOrigins& linkOrigins() const override { return controllerOrigins_; }
    bool serverReady() const override { return serverStatus.get() == ServerStatus::ready; }
    std::uint16_t linkPort() const override;

    // ---- Connections and lifecycle --------------------------------------

    // "local", or a participant on the canvas window's own channel.
    bool isOnThisComputer(const std::string& client) const;

    // What features built before the device API ask of it.
    bool isBrowserGuest(const std::string& client) const override;
    bool isPlainGuest(const std::string& client) const override;
    ReplyHold holdReply() override;
    void stopWatchingInput() override;

    // What the presenter's approvals and resets change.
    RememberedDevices* rememberedDevices() const override { return remembered_.get(); }
    void resetAccess() override;

    // ---- Pairing links and discovery ------------------------------------

    // The any-browser link while plain guests are allowed, else "".
    std::string plainURL() const;

    // ---- Routing and the trusted API ------------------------------------

    // The server's one handler; every problem is an HTTP answer. A device's
    // batch whose commands wait on the image queue is answered when they are
    // done; everything else at once.
    void handle(const HTTPRequest& request, const HTTPServer::Reply& reply);
    // The same answered before it returns, for a hub whose requests never
    // wait (one without an image queue); throws std::logic_error otherwise.
    HTTPResponse handle(const HTTPRequest& request);
    // The encrypted channel's inner request -> {"status", "body"}, as the
    // JSON text the channel seals, at once or once the batch is done.
    void innerReply(const Json& request, std::function<void(TextRuns)> reply, Requester requester = {});
    // The same answered before they return, as handle(request) is.
    Json handleInnerRequest(const Json& request);
    std::string innerReplyText(const Json& request);

    // ---- State document -------------------------------------------------

    // The hub's keys of the document, without the model's.
    Json documentKeys(const std::string& knownImage, std::int64_t knownPreview) const override;
    void writeDocumentKeys(StateDocument& document, const std::string& knownImage,
                           std::int64_t knownPreview) const override;
    bool noticeIsLibraryCaption() const override { return !noticeGiven_; }
    std::optional<Notice> noticeFor(const std::string& client) const override;

    // ---- Application shell ----------------------------------------------

    // Kept for the life of the process; a do-nothing one without updates.
    AppUpdaterPort& updater() { return *updater_; }
    const AppUpdaterPort& updater() const { return *updater_; }

    // Quits (asking first while devices are connected) and, once the
    // services have stopped, starts the program again.
    void quitAndReopen();
    // Set by the application.
    Hook<Hub> onQuitAndReopen;

private:
    void construct();
    void readAlwaysKeys();

    // Declared before the context and the controllers, which use them, so
    // they outlive every one of them.
    MainQueue& queue_;
    Settings& settings_;
    DrawingModel model_;
    ParticipantRegistry participants_;
    std::unique_ptr<RememberedDevices> remembered_;
    std::string token_;
    std::unique_ptr<LANHost> secureLAN_;
    std::shared_ptr<SerialQueue> replyQueue_;
    const StaticFiles& staticFiles_;
    // Whether an encrypted reply may be sealed away from the main thread:
    // not for a caller that needs the answer before handle() returns.
    enum class Sealing { anywhere, here };
    void handle(const HTTPRequest& request, const HTTPServer::Reply& reply, Sealing sealing);
    std::unique_ptr<HTTPServer> server_;
    std::shared_ptr<AppUpdaterPort> updater_;
    // What every controller sees of the hub; built before any of them.
    ControllerContext context_;
    // The desktop's picture services, as the application built them.
    const DesktopServices desktop_;
    const DesktopSession session_;
    MainQueue::TaskId modelTimer_ = 0;
    MainQueue::TaskId housekeepingTimer_ = 0;
    MainQueue::TaskId toastClear_ = 0;
    bool noticeGiven_ = false;
    // The outcome of each client's latest step while it is news: until the
    // client's next step, the end of what it speaks of, a notice for everyone
    // (which supersedes them all), or the time the footer shows a notice.
    struct Outcome {
        Notice notice;
        MainQueue::TaskId expiry = 0;
    };
    std::map<std::string, Outcome> outcomes_;
    void dropOutcome(std::map<std::string, Outcome>::iterator outcome);
    // The toast says the drawing is full: said once per stretch of refused
    // input, however many commands are refused.
    bool drawingFullShown_ = false;
    std::uint16_t serverPort_;
    BindAddress serverBind_;
    std::vector<FeatureController*> features_;
    // The "connections" line every device's document carries, as last
    // written, and the list it was written from.
    mutable std::vector<ControllerParticipant> summarized_;
    mutable std::shared_ptr<const std::string> summaryText_;
    std::shared_ptr<SecretStore> secrets_;
    // Set once the presenter has been told that secrets cannot be saved.
    bool secretsFailureShown_ = false;
    // For each device the channel last admitted, the comparison code of the
    // key it did so on: a device's earlier keys (pages it loaded before) then
    // serve it no longer, and may make way for others.
    std::map<std::string, std::string, std::less<>> channelSessions_;
    void admittedOnChannel(const std::string& client, std::string pairingCode);
    // Whether the key of this comparison code serves a device that is let in.
    bool channelKeyServesADevice(std::string_view pairingCode) const;
    // Read from the settings at construction; the built-in ones when either
    // stored value is not a bare https origin.
    ControllerOrigins controllerOrigins_ = LANPairing::controllerOrigins();
};

}  // namespace vel

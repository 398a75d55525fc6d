#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/Hub.h"
#include "app/OverlayController.h"
#include "app/StatusTexts.h"
#include "app/transports/bluetooth/BluetoothController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "app/transports/usb/UsbController.h"
#include "base/Crypto.h"
#include "connections/lan/LANHost.h"
#include "connections/participants/Credential.h"
#include "connections/participants/RememberedDevices.h"
#include "support/DrawnStrokes.h"
#include "support/FakeNotifier.h"
#include "support/FakeSleepInhibitor.h"
#include "support/FakeUsbBridge.h"
#include "support/HubFixture.h"

namespace vel {
namespace {

using test::show;

using test::FakeBluetooth;
using test::FakeInkOverlay;
using test::FakeNotifier;
using test::FakeSleepInhibitor;
using test::FakeUsbBridge;
using test::HubFixture;

using test::penBegin;
using test::penEnd;

class ConnectionsTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<FakeNotifier> notifications = std::make_shared<FakeNotifier>();
    std::shared_ptr<FakeSleepInhibitor> inhibitor = std::make_shared<FakeSleepInhibitor>();
    std::shared_ptr<FakeInkOverlay> overlay = std::make_shared<FakeInkOverlay>();
    std::shared_ptr<FakeBluetooth> radio = std::make_shared<FakeBluetooth>();
    std::shared_ptr<FakeUsbBridge> usbBridge = std::make_shared<FakeUsbBridge>();

    // Each hub of a table's rows starts from an empty store, as on a new computer.
    std::shared_ptr<Hub> hub(ServiceMode mode = ServiceMode::withServices) {
        secrets = std::make_shared<MemorySecretStore>();
        auto s = services(mode);
        s.notifier = notifications;
        s.sleepInhibitor = inhibitor;
        s.overlay = overlay;
        s.bluetooth = radio;
        s.usbBridge = usbBridge;
        auto made = Hub::create(s);
        // Let the listener's start-up report land now, not in the middle of a
        // test's own sequence.
        settle();
        return made;
    }

    // A device asks to draw; trusted devices are let in at once.
    std::string join(Hub& h, const std::string& id, const std::string& name, Channel channel,
                     Trust trust = Trust::askPresenter, const std::string& device = "iPad",
                     const std::string& code = "") {
        // A device keeps its credential across visits.
        if (!credentials.contains(id)) credentials[id] = crypto::hexLower(crypto::randomBytes(32));
        const std::string credential = credentials[id];
        const AdmissionStatus status = h.participants().registerDevice(id, credential, name, device, channel, trust,
                                                                       code, Rejoin::fresh, clock.now());
        EXPECT_TRUE(status == AdmissionStatus::pending || status == AdmissionStatus::approved) << id;
        return credential;
    }
    // A device that is connected: joined, approved, heard from now.
    void connect(Hub& h, const std::string& id, const std::string& name, Channel channel,
                 const std::string& device = "iPad") {
        join(h, id, name, channel, Trust::alwaysAllowed, device);
        h.connectionsController().recordContact(id, channel);
    }
    // The presenter starts USB with the code the tablet shows; the bridge
    // comes up and the first exchange goes out. Whether that bridge ended.
    std::shared_ptr<bool> startUsb(Hub& h) {
        h.usbController().setUsbPIN("123456");
        h.usbController().connectUSB();
        EXPECT_TRUE(h.usbController().tunnelRunning());
        advance(UsbController::syncInterval, UsbController::syncInterval);
        return usbBridge->launches.back().terminated;
    }
    // The tablet answers the exchange under way as session `session`, with
    // `events` and what it has of the picture and the frame.
    void usbAnswers(const std::string& session, Json events = Json::array(), Json extra = Json::object()) {
        Json body = {{"session", session},
                     {"events", std::move(events)},
                     {"transport", "usb"},
                     {"name", "Tablet"},
                     {"credential", test::credentialA}};
        body.update(extra);
        ASSERT_EQ(usbBridge->pending(), 1u);
        usbBridge->answer(200, json::dump(body));
    }

    // The device's next request, which keeps it in the connected list.
    void hearFrom(Hub& h, const std::string& id) {
        const ControllerParticipant* entry = h.participants().find(id);
        ASSERT_TRUE(entry);
        ASSERT_TRUE(h.participants().access(id, credentials[id], entry->channel, clock.now()));
        h.connectionsController().recordContact(id, entry->channel);
    }

    static std::vector<std::string> ids(const std::vector<ControllerParticipant>& people) {
        std::vector<std::string> out;
        for (const auto& person : people) out.push_back(person.id);
        return out;
    }

    std::map<std::string, std::string> credentials;
};

// ---- The refresh ----------------------------------------------------------------

TEST_F(ConnectionsTest, ContactsAgeOutByTheirTransportAndOnlyKnownDevicesKeepOne) {
    struct Case {
        const char* name;
        Channel transport;
        double age;
        bool registered;
        bool kept;
    };
    const Case cases[] = {
        {"Wi-Fi just inside", Channel::network, 2.9, true, true},
        {"Wi-Fi at 3 s", Channel::network, 3.0, true, false},
        {"USB at 3 s", Channel::usb, 3.0, true, false},
        {"Bluetooth at 14.9 s", Channel::bluetooth, 14.9, true, true},
        {"Bluetooth at 15 s", Channel::bluetooth, 15.0, true, false},
        {"an id no device registered", Channel::network, 0.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = hub(ServiceMode::withoutServices);
        if (c.registered) join(*h, "dev", "Anna", c.transport, Trust::alwaysAllowed);
        h->connectionsController().recordContact("dev", c.transport);
        h->connectionsController().refreshConnections(clock.now() + c.age);
        EXPECT_EQ(h->connectionsController().contacts().contains("dev"), c.kept);
    }
}

TEST_F(ConnectionsTest, EveryChangeToWhoIsThereIsAnnouncedOnceWithTheListsAlreadyCurrent) {
    // Each change starts from Anna connected over `transport` and Ben waiting.
    struct Case {
        const char* name;
        Channel transport;
        std::function<void(Hub&, const std::string& annaCredential)> change;
        std::vector<std::string> connectedAfter;
        std::vector<std::string> waitingAfter;
    };
    const Case cases[] = {
        {"a new device asks",
         Channel::network,
         [](Hub& h, const std::string&) {
             h.connectionsController().registerDevice("cleo", std::string(64, 'c'), "Cleo", "iPad", Channel::network,
                                                      Trust::askPresenter, "", Rejoin::fresh);
         },
         {"anna"},
         {"ben", "cleo"}},
        {"a device leaves with its credential",
         Channel::network,
         [](Hub& h, const std::string& credential) {
             EXPECT_TRUE(h.connectionsController().leave("anna", credential));
         },
         {},
         {"ben"}},
        {"a Bluetooth link is lost",
         Channel::bluetooth,
         [](Hub& h, const std::string&) { h.connectionsController().linkLost("anna"); },
         {},
         {"ben"}},
        {"the contact of its transport ends",
         Channel::usb,
         [](Hub& h, const std::string&) { h.connectionsController().endContact("anna", Channel::usb); },
         {"anna"},
         {"ben"}},
        {"the presenter approves",
         Channel::network,
         [](Hub& h, const std::string&) { h.connectionsController().approveController("ben"); },
         {"anna", "ben"},
         {}},
        {"the presenter removes",
         Channel::network,
         [](Hub& h, const std::string&) { h.connectionsController().removeController("anna"); },
         {},
         {"ben"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        credentials.clear();
        auto h = hub();
        connect(*h, "anna", "Anna", c.transport);
        join(*h, "ben", "Ben", Channel::network);
        h->connectionsController().refreshConnections(clock.now());

        std::vector<std::vector<std::string>> heard;
        const auto token = h->connectionsController().participantsChanged.subscribe([&](double now) {
            EXPECT_EQ(now, clock.now());
            heard.push_back(ids(h->connectionsController().connectedPeople.get()));
            heard.push_back(ids(h->connectionsController().waitingPeople.get()));
        });
        c.change(*h, credentials["anna"]);
        h->connectionsController().participantsChanged.unsubscribe(token);

        const std::vector<std::vector<std::string>> expected = {c.connectedAfter, c.waitingAfter};
        EXPECT_EQ(heard, expected);
    }
}

TEST_F(ConnectionsTest, ChangesThatChangeNobodyAreNotAnnounced) {
    auto h = hub();
    connect(*h, "anna", "Anna", Channel::network);
    int heard = 0;
    h->connectionsController().participantsChanged.subscribe([&](double) { ++heard; });

    EXPECT_FALSE(h->connectionsController().leave("anna", "not-her-credential"));
    // Her contact came over Wi-Fi: USB has none of hers to end.
    h->connectionsController().endContact("anna", Channel::usb);
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(h->connectionsController().contacts().contains("anna"));
}

// Guests poll and devices draw many times a second: a request that finds the
// device listed as it is goes unannounced, and one that changes what the
// lists show (it started or stopped drawing, came another way, came back, or
// another device went quiet meanwhile) is heard at once.
TEST_F(ConnectionsTest, ADeviceHeardFromAgainIsAnnouncedOnlyWhenWhatIsShownOfItChanges) {
    struct Case {
        const char* name;
        std::function<void(Hub&)> before;
        std::function<void(Hub&)> request;
        int announced;
        bool drawingShown;
    };
    const auto again = [this](Hub& h) { hearFrom(h, "anna"); };
    const Case cases[] = {
        {"polled again", [](Hub&) {}, again, 0, false},
        {"polled again a second later", [this](Hub&) { clock.advance(1); }, again, 0, false},
        {"a drawing device sends its next batch",
         [](Hub& h) {
             h.participants().drawing("anna", h.clock.now());
             h.connectionsController().refreshConnections(h.clock.now());
         },
         [this](Hub& h) {
             clock.advance(0.5);
             h.participants().drawing("anna", h.clock.now());
             h.connectionsController().recordContact("anna", Channel::network);
         },
         0, true},
        {"it starts drawing", [](Hub&) {},
         [](Hub& h) {
             h.participants().drawing("anna", h.clock.now());
             h.connectionsController().recordContact("anna", Channel::network);
         },
         1, true},
        {"its drawing ended a moment ago and it polls",
         [this](Hub& h) {
             h.participants().drawing("anna", h.clock.now());
             h.connectionsController().refreshConnections(h.clock.now());
             clock.advance(2);
         },
         again, 1, false},
        {"it comes by USB", [](Hub&) {}, [](Hub& h) { h.connectionsController().recordContact("anna", Channel::usb); },
         1, false},
        {"another device went quiet meanwhile",
         [this](Hub& h) {
             connect(h, "ben", "Ben", Channel::network);
             clock.advance(2);
             hearFrom(h, "anna");
             h.connectionsController().refreshConnections(h.clock.now());
             clock.advance(1.5);
         },
         again, 1, false},
        {"it comes back after its contact aged out",
         [this](Hub& h) {
             clock.advance(5);
             h.connectionsController().refreshConnections(h.clock.now());
             EXPECT_TRUE(h.connectionsController().connectedPeople.get().empty());
         },
         again, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        credentials.clear();
        auto h = hub();
        connect(*h, "anna", "Anna", Channel::network);
        c.before(*h);
        int heard = 0;
        const auto token = h->connectionsController().participantsChanged.subscribe([&](double) { ++heard; });
        c.request(*h);
        h->connectionsController().participantsChanged.unsubscribe(token);
        EXPECT_EQ(heard, c.announced);
        EXPECT_EQ(ids(h->connectionsController().connectedPeople.get()), std::vector<std::string>{"anna"});
        EXPECT_EQ(h->connectionsController().contacts().at("anna").seen, clock.now());
        const auto& listed = h->connectionsController().connectedPeople.get();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(clock.now() < listed.front().drawingUntil, c.drawingShown);
    }
}

TEST_F(ConnectionsTest, SummaryNamesEveryConnectedDeviceWhileTheCardLeavesTheComputersOwnWindowOut) {
    auto h = hub();
    connect(*h, "mac-window", "This Mac", Channel::local, "Browser");
    EXPECT_EQ(connectionSummary(h->connectionsController().connectedPeople.get()), "This Mac · Vellora Canvas active");
    EXPECT_TRUE(overlay->cardLines.empty());
    EXPECT_FALSE(inhibitor->handle.has_value());

    // A browser shows only its description on the card, but the channel in
    // the summary; an app shows both everywhere.
    connect(*h, "anna", "Anna", Channel::network, "Browser");
    connect(*h, "ben", "Ben", Channel::bluetooth, "iPad");
    EXPECT_EQ(ids(h->connectionsController().connectedPeople.get()),
              (std::vector<std::string>{"anna", "ben", "mac-window"}));
    EXPECT_EQ(connectionSummary(h->connectionsController().connectedPeople.get()),
              "Anna · Browser · Wi-Fi active\nBen · iPad · Bluetooth active\nThis Mac · Vellora Canvas active");
    EXPECT_EQ(overlay->cardLines, (std::vector<std::string>{"Anna · Browser", "Ben · iPad · Bluetooth"}));
    EXPECT_EQ(h->overlayController().card().badgeMembers(), (std::vector<std::string>{"anna", "ben"}));

    clock.advance(20);
    h->connectionsController().refreshConnections(clock.now());
    EXPECT_EQ(connectionSummary(h->connectionsController().connectedPeople.get()), "No devices connected");
    EXPECT_TRUE(h->connectionsController().connectedPeople->empty());
}

TEST_F(ConnectionsTest, UnchangedListsAreNotRepublishedEverySecond) {
    auto h = hub();
    connect(*h, "anna", "Anna", Channel::bluetooth);
    int connectedAssignments = 0;
    h->connectionsController().connectedPeople.subscribe([&](const auto&) { ++connectedAssignments; });
    const int cardUpdates = overlay->cardUpdates;

    h->connectionsController().refreshConnections(clock.now() + 1);
    h->connectionsController().refreshConnections(clock.now() + 2);
    EXPECT_EQ(connectedAssignments, 0);
    EXPECT_EQ(overlay->cardUpdates, cardUpdates);

    clock.advance(16);
    h->connectionsController().refreshConnections(clock.now());
    EXPECT_EQ(connectedAssignments, 1);
}

TEST_F(ConnectionsTest, SleepIsHeldExactlyWhileOtherDevicesAreConnectedAndOnlyWithServices) {
    {
        SCOPED_TRACE("with services");
        auto h = hub();
        connect(*h, "mac-window", "This Mac", Channel::local, "Browser");
        EXPECT_EQ(inhibitor->taken, 0);

        connect(*h, "anna", "Anna", Channel::network);
        EXPECT_TRUE(inhibitor->handle.has_value());
        EXPECT_EQ(inhibitor->reason, "Devices are drawing on this computer with Vellora");
        h->connectionsController().refreshConnections(clock.now());
        EXPECT_EQ(inhibitor->taken, 1);

        clock.advance(3);
        hearFrom(*h, "mac-window");
        EXPECT_FALSE(inhibitor->handle.has_value());
        EXPECT_EQ(inhibitor->released, 1);
    }
    {
        SCOPED_TRACE("a refused hold is asked for again");
        inhibitor = std::make_shared<FakeSleepInhibitor>();
        inhibitor->refuse = true;
        auto h = hub();
        connect(*h, "anna", "Anna", Channel::network);
        EXPECT_FALSE(h->connectionsController().sleepHeld());
        inhibitor->refuse = false;
        h->connectionsController().refreshConnections(clock.now());
        EXPECT_TRUE(h->connectionsController().sleepHeld());
        EXPECT_EQ(inhibitor->taken, 1);
    }
    {
        SCOPED_TRACE("without services");
        inhibitor = std::make_shared<FakeSleepInhibitor>();
        auto h = hub(ServiceMode::withoutServices);
        connect(*h, "anna", "Anna", Channel::network);
        EXPECT_EQ(inhibitor->taken, 0);
    }
}

TEST_F(ConnectionsTest, DeviceCardShowsForThreeSecondsWhenTheSetOfDevicesChanges) {
    settings.put("showConnectedDevicesOnScreen", true);
    auto h = hub();
    const double t0 = clock.now();
    connect(*h, "anna", "Anna", Channel::bluetooth);
    connect(*h, "ben", "Ben", Channel::bluetooth);
    EXPECT_EQ(overlay->cardShownUntil, t0 + 3);
    EXPECT_EQ(overlay->cardPinning, InkOverlay::CardPinning::timed);

    // Drawing changes Anna's line but not who is there.
    clock.advance(1);
    h->participants().drawing("anna", clock.now());
    h->connectionsController().refreshConnections(clock.now());
    EXPECT_EQ(overlay->cardLines,
              (std::vector<std::string>{"Anna · iPad · Bluetooth · drawing", "Ben · iPad · Bluetooth"}));
    EXPECT_EQ(overlay->cardShownUntil, t0 + 3);

    clock.advance(1);
    h->participants().disconnected("ben");
    h->connectionsController().refreshConnections(clock.now());
    EXPECT_EQ(overlay->cardLines, (std::vector<std::string>{"Anna · iPad · Bluetooth · drawing"}));
    const double shownUntil = clock.now() + 3;
    EXPECT_EQ(overlay->cardShownUntil, shownUntil);

    // The moment passes: told once, so the overlay takes the card down.
    clock.setNow(shownUntil);
    h->connectionsController().refreshConnections(clock.now());
    EXPECT_EQ(overlay->cardShownUntil, distantPast);
    const int updates = overlay->cardUpdates;
    h->connectionsController().refreshConnections(clock.now() + 1);
    EXPECT_EQ(overlay->cardUpdates, updates);

    h->participants().disconnected("anna");
    h->connectionsController().refreshConnections(clock.now());
    EXPECT_TRUE(overlay->cardLines.empty());
    EXPECT_EQ(overlay->cardShownUntil, distantPast);

    // Setting it again, even unchanged, shows the card again.
    connect(*h, "anna", "Anna", Channel::bluetooth);
    clock.advance(5);
    h->overlayController().card().setShowDeviceBadge(true);
    EXPECT_EQ(overlay->cardShownUntil, clock.now() + 3);
}

TEST_F(ConnectionsTest, WithTheDeviceCardSettingOffTheCardNeverShows) {
    auto h = hub();
    ASSERT_FALSE(h->overlayController().card().showDeviceBadge());
    connect(*h, "anna", "Anna", Channel::network);
    EXPECT_EQ(overlay->cardLines, std::vector<std::string>{"Anna · iPad · Wi-Fi"});
    EXPECT_EQ(overlay->cardShownUntil, distantPast);

    h->overlayController().card().setShowDeviceBadge(true);
    EXPECT_EQ(overlay->cardShownUntil, clock.now() + 3);
    h->overlayController().card().setShowDeviceBadge(false);
    EXPECT_EQ(overlay->cardShownUntil, distantPast);
}

TEST_F(ConnectionsTest, ZoomAndSpotlightReturnWhenTheirOwnerIsGone) {
    struct Case {
        const char* name;
        std::string owner;
        Channel transport;
        double silence;
        bool leaves;
        bool released;
    };
    const Case cases[] = {
        {"Wi-Fi owner silent 9.9 s", "anna", Channel::network, 9.9, false, false},
        {"Wi-Fi owner silent 10 s", "anna", Channel::network, 10, false, true},
        {"Bluetooth owner silent 19.9 s", "anna", Channel::bluetooth, 19.9, false, false},
        {"Bluetooth owner silent 20 s", "anna", Channel::bluetooth, 20, false, true},
        {"owner that left", "anna", Channel::network, 0, true, true},
        {"owner the registry never knew", "ghost", Channel::network, 0, false, true},
        {"the presenter", "local", Channel::network, 1000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = hub();
        if (c.owner != "local") connect(*h, "anna", "Anna", c.transport);
        if (c.leaves) h->participants().leave("anna", credentials["anna"]);
        show(h->model(), PresentationZoom{2.5, 0.3, 0.3});
        show(h->model(), Spotlight{.enabled = true});
        h->overlayController().zoom().setZoomOwner(c.owner);
        h->overlayController().zoom().setSpotlightOwner(c.owner);
        const std::int64_t revision = h->model().revision();

        clock.advance(c.silence);
        h->connectionsController().refreshConnections(clock.now());
        EXPECT_EQ(h->overlayController().zoom().zoomOwner().has_value(), !c.released);
        EXPECT_EQ(h->overlayController().zoom().spotlightOwner().has_value(), !c.released);
        EXPECT_EQ(h->model().zoom().scale, c.released ? 1.0 : 2.5);
        EXPECT_EQ(h->model().spotlight().enabled, !c.released);
        EXPECT_EQ(overlay->zoomHint, c.released ? "" : "Zoomed 250% · Ctrl+Alt+Super+0 to reset");
        EXPECT_EQ(h->model().revision(), revision + (c.released ? 2 : 0));
    }
}

TEST_F(ConnectionsTest, ZoomHintRoundsHalvesUpAndMentionsTheShortcutOnlyWhileShortcutsAreOn) {
    auto h = hub(ServiceMode::withoutServices);
    show(h->model(), PresentationZoom{1.125, 0.5, 0.5});
    h->overlayController().card().refreshZoomHint();
    EXPECT_EQ(overlay->zoomHint, "Zoomed 113% · Ctrl+Alt+Super+0 to reset");
    h->overlayController().keys().setShortcutsEnabled(false);
    EXPECT_EQ(overlay->zoomHint, "Zoomed 113%");
    show(h->model(), PresentationZoom{});
    h->overlayController().card().refreshZoomHint();
    EXPECT_EQ(overlay->zoomHint, "");
}

TEST_F(ConnectionsTest, StrokesWhoseInputStoppedAreCancelledAfterFourSeconds) {
    struct Case {
        const char* name;
        std::string client;
        double age;
        bool cancelled;
    };
    const Case cases[] = {
        {"device at 4.5 s", "anna", 4.5, true},
        {"device at exactly 4 s", "anna", 4.0, false},
        {"the Mac's mouse after 10 s", std::string(wire::client::mouse), 10.0, false},
        {"an id the registry no longer knows", "ghost", 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = hub(ServiceMode::withoutServices);
        connect(*h, "anna", "Anna", Channel::network);
        const bool device = c.client != wire::client::mouse;
        if (device) {
            if (c.client != "anna") connect(*h, c.client, "Ghost", Channel::network);
            h->deviceApi().applyRemote({penBegin("s1")}, c.client, Channel::network);
            ASSERT_TRUE(h->deviceApi().inputTimes().contains(c.client));
        } else {
            // The presenter's mouse draws on the model itself, watched by no
            // input time.
            h->model().apply(penBegin("s1"), c.client);
        }
        ASSERT_TRUE(h->model().drafts().contains(c.client));
        if (c.client == "ghost") h->participants().forget("ghost");

        clock.advance(c.age);
        // Anna's link stays up; only her input went quiet.
        hearFrom(*h, "anna");
        h->connectionsController().refreshConnections(clock.now());
        EXPECT_EQ(h->model().drafts().contains(c.client), !c.cancelled);
        EXPECT_EQ(h->deviceApi().inputTimes().contains(c.client), device && !c.cancelled);
    }
}

// ---- Requests -------------------------------------------------------------------

TEST_F(ConnectionsTest, EachWaitingDeviceIsAnnouncedOncePerStayInTheWaitingList) {
    auto h = hub();
    int requestChanges = 0;
    h->onRequestsChanged.listen([&] { ++requestChanges; });

    join(*h, "anna", "Anna", Channel::network, Trust::askPresenter, "iPhone", "1A2B-3C4D-5E6F");
    join(*h, "guest", "Guest", Channel::network, Trust::askPresenter, "Browser");
    h->connectionsController().refreshConnections(clock.now());

    const FakeNotifier::Shown* anna = notifications->find("request-anna");
    ASSERT_TRUE(anna);
    EXPECT_EQ(anna->title, "Anna wants to draw");
    EXPECT_EQ(anna->body, "Check this code matches their screen: 1A2B-3C4D-5E6F");
    EXPECT_EQ(anna->category, "vellora.request");
    EXPECT_EQ(anna->userInfo, (std::map<std::string, std::string>{{"id", "anna"}}));
    const FakeNotifier::Shown* guest = notifications->find("request-guest");
    ASSERT_TRUE(guest);
    EXPECT_EQ(guest->body, "Open Vellora to allow or decline.");
    EXPECT_EQ(requestChanges, 1);
    EXPECT_EQ(h->connectionsController().announcedRequests(), (std::set<std::string>{"anna", "guest"}));

    // The same devices still waiting: nothing new.
    h->connectionsController().refreshConnections(clock.now() + 1);
    EXPECT_EQ(notifications->notifyCalls, 2);
    EXPECT_EQ(requestChanges, 1);

    // Approved: its notification goes away.
    h->connectionsController().approveController("anna");
    EXPECT_EQ(notifications->find("request-anna"), nullptr);
    EXPECT_TRUE(notifications->find("request-guest"));
    EXPECT_EQ(requestChanges, 2);

    // Silent for 30 s: withdrawn; asking again announces it again.
    clock.advance(30);
    h->connectionsController().refreshConnections(clock.now());
    EXPECT_EQ(notifications->onScreen(), 0u);
    join(*h, "guest", "Guest", Channel::network, Trust::askPresenter, "Browser");
    h->connectionsController().refreshConnections(clock.now());
    EXPECT_TRUE(notifications->find("request-guest"));
    EXPECT_EQ(notifications->notifyCalls, 3);

    // A device that leaves takes its request with it.
    ASSERT_TRUE(h->connectionsController().leave("guest", credentials["guest"]));
    EXPECT_EQ(notifications->onScreen(), 0u);

    // Requests never expire on the desktop, so quitting withdraws those still
    // waiting.
    join(*h, "ben", "Ben", Channel::network);
    join(*h, "cara", "Cara", Channel::network);
    h->connectionsController().refreshConnections(clock.now());
    ASSERT_EQ(notifications->onScreen(), 2u);
    h->shutdown();
    EXPECT_EQ(notifications->onScreen(), 0u);
}

// The loop may turn once more between the withdrawal at quit and the end of
// the program: a second's refresh, or a device asking. A request shown then
// would outlive the program, so none is.
TEST_F(ConnectionsTest, NoRequestIsShownAfterTheWithdrawalAtQuit) {
    auto h = hub();
    join(*h, "ben", "Ben", Channel::network);
    h->connectionsController().refreshConnections(clock.now());
    ASSERT_EQ(notifications->onScreen(), 1u);
    const int posts = notifications->notifyCalls;
    h->shutdown();
    ASSERT_EQ(notifications->onScreen(), 0u);

    clock.advance(1);
    h->connectionsController().tick(clock.now());
    join(*h, "cara", "Cara", Channel::network);
    join(*h, "ben", "Ben", Channel::network, Trust::askPresenter, "iPhone", "9Z8Y-7X6W-5V4U");
    h->connectionsController().refreshConnections(clock.now());
    EXPECT_EQ(notifications->onScreen(), 0u);
    EXPECT_EQ(notifications->notifyCalls, posts);
}

// A device that keeps asking while the presenter decides is shown once and
// rings once; a request that changes while it waits is updated where it is,
// silently; a device that comes back after going quiet is shown again without
// ringing.
TEST_F(ConnectionsTest, AWaitingDeviceRingsOnceAndItsNotificationIsUpdatedInPlace) {
    auto h = hub();
    int requestChanges = 0;
    h->onRequestsChanged.listen([&] { ++requestChanges; });
    join(*h, "anna", "Anna", Channel::network, Trust::askPresenter, "iPhone", "1A2B-3C4D-5E6F");
    h->connectionsController().refreshConnections(clock.now());
    const FakeNotifier::Shown* shown = notifications->find("request-anna");
    ASSERT_TRUE(shown);
    const std::uint32_t serverID = shown->serverID;
    EXPECT_EQ(notifications->rings, 1);

    // Two minutes of asking every two seconds, with the hub's every-second
    // refresh in between: the same notification stays up, untouched.
    for (int i = 0; i < 60; ++i) {
        advance(2);
        join(*h, "anna", "Anna", Channel::network, Trust::askPresenter, "iPhone", "1A2B-3C4D-5E6F");
        h->connectionsController().refreshConnections(clock.now());
    }
    EXPECT_EQ(notifications->notifyCalls, 1);
    EXPECT_EQ(notifications->closeCalls, 0);
    EXPECT_EQ(requestChanges, 1);

    // A new secure session while it waits: the code the presenter compares
    // must be the new one, in the same notification, without a second ring.
    join(*h, "anna", "Anna", Channel::network, Trust::askPresenter, "iPhone", "9999-8888-7777");
    h->connectionsController().refreshConnections(clock.now());
    shown = notifications->find("request-anna");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->serverID, serverID) << "the request was shown anew instead of updated";
    EXPECT_EQ(shown->body, "Check this code matches their screen: 9999-8888-7777");
    EXPECT_EQ(notifications->closeCalls, 0);
    EXPECT_EQ(notifications->rings, 1);
    EXPECT_EQ(requestChanges, 1) << "an updated request is not a new one";

    // Quiet for 30 s: withdrawn. Back again: shown anew, silently.
    clock.advance(ParticipantRegistry::staleAfter);
    h->connectionsController().refreshConnections(clock.now());
    EXPECT_EQ(notifications->find("request-anna"), nullptr);
    join(*h, "anna", "Anna", Channel::network, Trust::askPresenter, "iPhone", "9999-8888-7777");
    h->connectionsController().refreshConnections(clock.now());
    ASSERT_TRUE(notifications->find("request-anna"));
    EXPECT_EQ(notifications->rings, 1);

    // Another device rings for itself.
    join(*h, "ben", "Ben", Channel::network, Trust::askPresenter, "Pixel", "0000-1111-2222");
    h->connectionsController().refreshConnections(clock.now());
    EXPECT_EQ(notifications->rings, 2);
}

TEST_F(ConnectionsTest, WithoutServicesNothingIsPostedButTheBadgeStillHears) {
    auto h = hub(ServiceMode::withoutServices);
    int requestChanges = 0;
    h->onRequestsChanged.listen([&] { ++requestChanges; });
    join(*h, "anna", "Anna", Channel::network);
    h->connectionsController().refreshConnections(clock.now());
    EXPECT_EQ(notifications->notifyCalls, 0);
    EXPECT_FALSE(h->connectionsController().notificationsAvailable());
    EXPECT_EQ(requestChanges, 1);
    EXPECT_EQ(h->connectionsController().announcedRequests(), (std::set<std::string>{"anna"}));
}

TEST_F(ConnectionsTest, NotificationHintEndsThirtySecondsAfterTheFirstRequest) {
    auto h = hub();
    join(*h, "anna", "Anna", Channel::network);
    h->connectionsController().refreshConnections(clock.now());
    advance(29.9);
    EXPECT_TRUE(h->connectionsController().firstRequestThisSession.get());
    advance(0.2);
    EXPECT_FALSE(h->connectionsController().firstRequestThisSession.get());
}

// ---- The presenter's actions ----------------------------------------------------

TEST_F(ConnectionsTest, ApprovingRemembersOnlyDevicesThatCanProveThemselvesLater) {
    struct Case {
        const char* name;
        Channel transport;
        bool alwaysAllowOff;
        bool plainGuest;
        ConnectionsController::Remember remember;
        bool remembered;
    };
    const Case cases[] = {
        {"app over Wi-Fi", Channel::network, false, false, ConnectionsController::Remember::asChosen, true},
        {"presenter unticked always allow", Channel::network, true, false, ConnectionsController::Remember::asChosen,
         false},
        {"explicit always", Channel::bluetooth, true, false, ConnectionsController::Remember::always, true},
        {"explicit never", Channel::network, false, false, ConnectionsController::Remember::never, false},
        {"guest of the any-browser link", Channel::network, false, true, ConnectionsController::Remember::always,
         false},
        {"the Mac's own window", Channel::local, false, false, ConnectionsController::Remember::always, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = hub();
        if (c.plainGuest) {
            credentials["anna"] = test::credentialA;
            ASSERT_EQ(test::admissionOf(test::joinThroughPlainLink(*h, "anna", credentials["anna"], "Anna")),
                      "pending");
        } else {
            join(*h, "anna", "Anna", c.transport);
        }
        if (c.alwaysAllowOff) h->connectionsController().setAlwaysAllow("anna", false);

        h->connectionsController().approveController("anna", c.remember);
        EXPECT_EQ(h->participants().find("anna")->status, ParticipantStatus::approved);
        EXPECT_FALSE(h->connectionsController().alwaysAllowOff().contains("anna"));
        EXPECT_EQ(h->connectionsController().isRemembered("anna"), c.remembered);
        EXPECT_EQ(h->rememberedDevices()->isRemembered("anna", credentials["anna"]), c.remembered);
        EXPECT_EQ(ids(h->connectionsController().connectedPeople.get()), std::vector<std::string>{"anna"});
    }
}

TEST_F(ConnectionsTest, TheAlwaysAllowChoiceIsKeptByTheControllerAndAnnouncedOnce) {
    auto h = hub();
    join(*h, "anna", "Anna", Channel::network);
    int announcements = 0;
    h->willChange.subscribe([&] { ++announcements; });

    h->connectionsController().setAlwaysAllow("anna", false);
    EXPECT_EQ(announcements, 1);
    EXPECT_TRUE(h->connectionsController().alwaysAllowOff().contains("anna"));
    h->connectionsController().setAlwaysAllow("anna", true);
    EXPECT_EQ(announcements, 2);
    EXPECT_FALSE(h->connectionsController().alwaysAllowOff().contains("anna"));

    // Unticked again, the approval leaves the device unremembered.
    h->connectionsController().setAlwaysAllow("anna", false);
    h->connectionsController().approveController("anna");
    EXPECT_FALSE(h->connectionsController().isRemembered("anna"));
}

TEST_F(ConnectionsTest, RemovingDeclinesOrDisconnectsAndForgetsTheDevice) {
    auto h = hub();
    connect(*h, "anna", "Anna", Channel::network);
    h->connectionsController().approveController("anna", ConnectionsController::Remember::always);
    ASSERT_TRUE(h->connectionsController().isRemembered("anna"));
    h->deviceApi().applyRemote({penBegin("s1")}, "anna", Channel::network);
    ASSERT_TRUE(h->model().drafts().contains("anna"));
    join(*h, "ben", "Ben", Channel::network);
    h->connectionsController().refreshConnections(clock.now());
    ASSERT_TRUE(notifications->find("request-ben"));

    h->connectionsController().removeController("anna");
    EXPECT_EQ(h->participants().find("anna")->status, ParticipantStatus::denied);
    EXPECT_FALSE(h->connectionsController().contacts().contains("anna"));
    EXPECT_FALSE(h->connectionsController().isRemembered("anna"));
    EXPECT_FALSE(h->rememberedDevices()->isRemembered("anna", credentials["anna"]));
    EXPECT_FALSE(h->model().drafts().contains("anna"));
    EXPECT_FALSE(h->deviceApi().inputTimes().contains("anna"));
    EXPECT_TRUE(h->connectionsController().connectedPeople->empty());

    h->connectionsController().removeController("ben");
    EXPECT_EQ(h->participants().find("ben")->status, ParticipantStatus::denied);
    EXPECT_TRUE(h->connectionsController().waitingPeople->empty());
    EXPECT_EQ(notifications->find("request-ben"), nullptr);

    // Unknown ids change nothing but the lists.
    h->connectionsController().removeController("nobody");
    EXPECT_EQ(h->participants().find("nobody"), nullptr);

    // Told so on its next look, a removed device may ask again, and the
    // presenter is asked about it anew.
    EXPECT_FALSE(h->participants().access("anna", credentials["anna"], Channel::network, clock.now()));
    advance(ParticipantRegistry::askAgainPause + 0.5);
    EXPECT_EQ(h->connectionsController().registerDevice("anna", credentials["anna"], "Anna", "iPad", Channel::network,
                                                        Trust::askPresenter, "", Rejoin::fresh),
              AdmissionStatus::pending);
    EXPECT_EQ(ids(h->connectionsController().waitingPeople.get()), std::vector<std::string>{"anna"});
    EXPECT_TRUE(notifications->find("request-anna"));
}

TEST_F(ConnectionsTest, RemovingTheUsbTabletStopsUsbButNoOtherIdDoes) {
    struct Case {
        const char* name;
        std::string session;  // the tablet's answer, none when empty
        std::string removed;
        bool stopped;
    };
    const Case cases[] = {
        {"the tablet of the session", "S1", "tablet-S1", true},
        {"a tablet of another session", "S1", "tablet-S2", false},
        {"a device named like a tablet while USB has no session", "", "tablet-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = hub();
        const std::shared_ptr<bool> terminated = startUsb(*h);
        if (!c.session.empty()) usbAnswers(c.session);
        if (!h->participants().find(c.removed)) connect(*h, c.removed, "Tablet", Channel::usb);
        const UsbStatus before = h->usbController().usbStatus.get();
        EXPECT_EQ(before, c.session.empty() ? UsbStatus::waiting : UsbStatus::connected);

        h->connectionsController().removeController(c.removed);
        EXPECT_EQ(*terminated, c.stopped);
        EXPECT_EQ(!h->usbController().hasTunnel(), c.stopped);
        EXPECT_EQ(h->usbController().usbStatus.get(), c.stopped ? UsbStatus::stopped : before);
        h->usbController().disconnectUSB();
    }
}

TEST_F(ConnectionsTest, StoppingUsbResetsItsFieldsWithOrWithoutABridge) {
    for (bool bridge : {true, false}) {
        SCOPED_TRACE(bridge ? "bridge running" : "never started");
        auto h = hub();
        std::shared_ptr<bool> terminated = std::make_shared<bool>(false);
        if (bridge) {
            // A session in the middle of its exchanges: events acknowledged,
            // the picture and a frame known, the next exchange under way.
            terminated = startUsb(*h);
            usbAnswers("S1", Json::array({toJson(penBegin("s1")), toJson(penEnd("s1"))}),
                       {{"knownImage", "img"}, {"knownPreview", 4}});
            advance(UsbController::syncInterval, UsbController::syncInterval);
            ASSERT_TRUE(h->usbController().usbBusy());
            ASSERT_EQ(h->usbController().usbAck(), 2);
            ASSERT_EQ(h->usbController().usbKnownImage(), "img");
            ASSERT_EQ(h->usbController().usbKnownPreview(), 4);
            ASSERT_TRUE(h->connectionsController().contacts().contains("tablet-S1"));
        }

        h->usbController().disconnectUSB();
        EXPECT_EQ(*terminated, bridge);
        EXPECT_FALSE(h->usbController().hasTunnel());
        EXPECT_FALSE(h->usbController().syncScheduled());
        EXPECT_FALSE(h->connectionsController().contacts().contains("tablet-S1"));
        EXPECT_FALSE(h->usbController().usbBusy());
        EXPECT_EQ(h->usbController().usbAck(), 0);
        EXPECT_EQ(h->usbController().usbSession(), "");
        EXPECT_EQ(h->usbController().usbKnownImage(), "");
        EXPECT_EQ(h->usbController().usbKnownPreview(), -1);
        EXPECT_EQ(h->usbController().usbStatus.get(), UsbStatus::stopped);
        // The registry entry is left to age out.
        if (bridge) {
            EXPECT_TRUE(h->participants().find("tablet-S1"));
        }
        // The exchange under way is answered late; no more go out.
        const std::size_t exchanges = usbBridge->exchanges.size();
        if (usbBridge->pending() > 0) usbBridge->answer(200, "{}");
        advance(0.2);
        EXPECT_EQ(usbBridge->exchanges.size(), exchanges);
        EXPECT_FALSE(h->usbController().usbBusy());
    }
}

TEST_F(ConnectionsTest, ForgettingTheComputersOwnWindowOnlyEditsTheStore) {
    struct Case {
        const char* name;
        Channel transport;
        bool entryStays;
    };
    const Case cases[] = {
        {"a device", Channel::network, false},
        {"the Mac's own window", Channel::local, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = hub();
        connect(*h, "dev", "Dev", c.transport);
        h->rememberedDevices()->remember("dev", credential::hash(credentials["dev"]), "Dev", "iPad", clock.now());
        h->connectionsController().rememberedChanged();
        h->model().apply(penBegin("s1"), "dev");

        h->connectionsController().forgetDevice("dev");
        EXPECT_FALSE(h->connectionsController().isRemembered("dev"));
        EXPECT_EQ(h->participants().find("dev") != nullptr, c.entryStays);
        EXPECT_EQ(h->connectionsController().contacts().contains("dev"), c.entryStays);
        EXPECT_EQ(h->model().drafts().contains("dev"), c.entryStays);
    }
}

TEST_F(ConnectionsTest, ResetAllMakesEveryDeviceAskAgainButKeepsTheComputersOwnWindow) {
    auto h = hub();
    connect(*h, "mac-window", "This Mac", Channel::local, "Browser");
    connect(*h, "anna", "Anna", Channel::network);
    h->connectionsController().approveController("anna", ConnectionsController::Remember::always);
    connect(*h, "ben", "Ben", Channel::bluetooth);
    h->deviceApi().applyRemote({penBegin("s1")}, "ben", Channel::bluetooth);
    ASSERT_TRUE(h->deviceApi().inputTimes().contains("ben"));
    const std::shared_ptr<bool> terminated = startUsb(*h);
    const std::string oldToken = h->accessToken();
    const std::string oldKey = h->secureLAN().publicKey();

    h->connectionsController().resetAllConnections();
    EXPECT_TRUE(h->connectionsController().rememberedDevices->empty());
    EXPECT_NE(h->accessToken(), oldToken);
    EXPECT_EQ(h->accessToken().size(), 32u);
    EXPECT_NE(h->secureLAN().publicKey(), oldKey);
    EXPECT_TRUE(*terminated);
    EXPECT_EQ(ids(h->connectionsController().connectedPeople.get()), std::vector<std::string>{"mac-window"});
    EXPECT_FALSE(h->model().drafts().contains("ben"));
    EXPECT_TRUE(h->deviceApi().inputTimes().empty());
    EXPECT_EQ(test::toastText(*h),
              "All connections were reset. Devices need the new connection link or QR code, and you'll be asked to "
              "allow each one.");

    // Coming back at once still needs the presenter.
    const AdmissionStatus again =
        h->participants().registerDevice("anna", credentials["anna"], "Anna", "iPad", Channel::network,
                                         Trust::askPresenter, "", Rejoin::fresh, clock.now());
    EXPECT_EQ(again, AdmissionStatus::pending);
}

TEST_F(ConnectionsTest, ResetAlsoReachesApprovedDevicesThatFellOutOfTheConnectedList) {
    // Silent long enough to leave the list, not long enough for the registry
    // to ask the presenter again by itself.
    struct Case {
        const char* name;
        Channel transport;
        double silence;
        std::function<void(Hub&)> seenBy;
    };
    const Case cases[] = {
        {"a device that drew earlier", Channel::network, 10,
         [](Hub& h) {
             h.deviceApi().applyRemote({penBegin("s1"), penEnd("s1")}, "anna", Channel::network);
             ASSERT_EQ(test::acknowledgedID(h, "anna"), 2);
         }},
        {"a Bluetooth peer", Channel::bluetooth, 20,
         [this](Hub& h) {
             radio->answerRequest("peer-1", "",
                                  Json{{"client", "anna"}, {"credential", credentials["anna"]}, {"name", "Anna"}});
             ASSERT_EQ(h.bluetoothController().bluetoothClients().count("peer-1"), 1u);
         }},
        {"a browser of the controller page", Channel::network, 10,
         [this](Hub& h) {
             ASSERT_EQ(test::admissionOf(test::joinAsBrowser(h, "anna", credentials["anna"], "Anna")), "approved");
         }},
        // Known to the registry alone: the hub's own books hold no trace of it.
        {"a silent device the hub has no record of", Channel::network, 10,
         // Its contact ages out during the silence by itself.
         [](Hub& h) { h.deviceApi().stopWatchingInput(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        credentials.clear();
        auto h = hub();
        connect(*h, "anna", "Anna", c.transport);
        c.seenBy(*h);
        clock.advance(c.silence);
        h->connectionsController().refreshConnections(clock.now());
        ASSERT_TRUE(h->connectionsController().connectedPeople->empty());

        h->connectionsController().resetAllConnections();
        const AdmissionStatus again =
            h->participants().registerDevice("anna", credentials["anna"], "Anna", "iPad", c.transport,
                                             Trust::askPresenter, "", Rejoin::fresh, clock.now());
        EXPECT_EQ(again, AdmissionStatus::pending);
    }
}

TEST_F(ConnectionsTest, BluetoothSwitchDrivesTheRadioAndIsStoredOnlyWithServices) {
    for (ServiceMode mode : {ServiceMode::withoutServices, ServiceMode::withServices}) {
        SCOPED_TRACE(mode == ServiceMode::withServices ? "with services" : "without services");
        settings = test::FakeSettings();
        radio = std::make_shared<FakeBluetooth>();
        auto h = hub(mode);
        h->bluetoothController().setBluetooth(true);
        EXPECT_TRUE(h->bluetoothController().bluetoothEnabled.get());
        EXPECT_EQ(radio->starts, 1);
        h->bluetoothController().setBluetooth(false);
        EXPECT_FALSE(h->bluetoothController().bluetoothEnabled.get());
        EXPECT_EQ(radio->stops, 1);
        if (mode == ServiceMode::withServices) {
            EXPECT_EQ(settings.value("bluetoothConnectionsEnabled"), Json(false));
        } else {
            EXPECT_FALSE(settings.value("bluetoothConnectionsEnabled").has_value());
        }
    }
}

TEST_F(ConnectionsTest, DeviceChosenIdsTheRegistryNoLongerKnowsAreDroppedOnEveryRefresh) {
    auto h = hub();
    connect(*h, "anna", "Anna", Channel::network);
    for (int i = 0; i < 500; ++i) {
        const std::string id = "made-up-" + std::to_string(i);
        // A contact for an id the registry does not know never stays.
        h->connectionsController().recordContact(id, Channel::network);
        h->connectionsController().setAlwaysAllow(id, false);
    }
    // Devices whose strokes were under way when the registry let go of them.
    for (int i = 0; i < 20; ++i) {
        const std::string id = "drew-" + std::to_string(i);
        connect(*h, id, "Drew", Channel::network);
        h->deviceApi().applyRemote({penBegin("s-" + id)}, id, Channel::network);
    }
    ASSERT_EQ(h->deviceApi().inputTimes().size(), 20u);
    for (int i = 0; i < 20; ++i) h->participants().forget("drew-" + std::to_string(i));
    h->connectionsController().setAlwaysAllow("anna", false);
    h->model().apply(penBegin("m"), std::string(wire::client::mouse));

    h->connectionsController().refreshConnections(clock.now());
    EXPECT_EQ(h->connectionsController().alwaysAllowOff(), std::set<std::string>{"anna"});
    EXPECT_EQ(h->connectionsController().contacts().size(), 1u);
    EXPECT_TRUE(h->deviceApi().inputTimes().empty());
    EXPECT_EQ(h->model().drafts().size(), 1u);
    EXPECT_TRUE(h->model().drafts().contains(std::string(wire::client::mouse)));
}

TEST_F(ConnectionsTest, OnlyThePresenterAndTheComputersOwnWindowAreOnThisComputer) {
    auto h = hub(ServiceMode::withoutServices);
    connect(*h, "mac-window", "This Mac", Channel::local, "Browser");
    connect(*h, "anna", "Anna", Channel::network);
    EXPECT_TRUE(h->isOnThisComputer("local"));
    EXPECT_TRUE(h->isOnThisComputer("mac-window"));
    EXPECT_FALSE(h->isOnThisComputer("anna"));
    EXPECT_FALSE(h->isOnThisComputer("nobody"));
}

}  // namespace
}  // namespace vel

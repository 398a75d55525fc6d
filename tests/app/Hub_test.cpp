#include "app/Hub.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ActionLinksController.h"
#include "app/ConnectionsController.h"
#include "app/LibraryController.h"
#include "app/LiveViewController.h"
#include "app/MouseDrawing.h"
#include "app/OverlayController.h"
#include "app/PairingController.h"
#include "app/Published.h"
#include "app/SlidesController.h"
#include "app/StatusTexts.h"
#include "app/ToolbarController.h"
#include "app/ports/AppUpdaterPort.h"
#include "app/transports/bluetooth/BluetoothController.h"
#include "app/transports/local/LocalWindowController.h"
#include "app/transports/usb/UsbController.h"
#include "base/PollLoop.h"
#include "connections/bluetooth/BLEResume.h"
#include "connections/http/HTTPServer.h"
#include "connections/lan/LANHost.h"
#include "connections/participants/RememberedDevices.h"
#include "support/DrawnStrokes.h"
#include "support/FakeSecretStore.h"
#include "support/FreePort.h"
#include "support/HTTPServerFaultInjection.h"
#include "support/HubFixture.h"

namespace vel {
namespace {

using test::setFading;

using test::FakeBluetooth;
using test::FakeHotKeys;
using test::FakeInkOverlay;
using test::FakeScreens;
using test::HubFixture;

bool isHex(const std::string& text, bool upper) {
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f');
        if (!digit && !letter) return false;
    }
    return true;
}

using test::penBegin;
using test::penEnd;

std::optional<std::string> secret(const HubFixture& f, std::string_view account) {
    auto result = f.secrets->read(ownSecretService, account);
    if (result.status != SecretStore::ReadStatus::found) return std::nullopt;
    return toString(result.bytes);
}

class HubTest : public ::testing::Test, public HubFixture {};

// ---- Published properties ---------------------------------------------------

TEST(PublishedTest, EveryAssignmentIsAnnouncedBeforeItTakesEffect) {
    ChangeNotifier owner;
    Published<int> value(owner, 1);
    std::vector<std::string> seen;
    owner.subscribe([&] { seen.push_back("owner sees " + std::to_string(value.get())); });
    value.subscribe([&](const int& next) {
        seen.push_back("subscriber sees " + std::to_string(value.get()) + "->" + std::to_string(next));
    });

    value = 2;
    value = 2;  // unchanged, still announced: a two-way binding hears its own write

    EXPECT_EQ(seen, (std::vector<std::string>{"owner sees 1", "subscriber sees 1->2", "owner sees 2",
                                              "subscriber sees 2->2"}));
    EXPECT_EQ(value.get(), 2);
}

TEST(PublishedTest, SetIfChangedStaysQuietForAnEqualValue) {
    ChangeNotifier owner;
    Published<std::vector<std::string>> links(owner, {"a"});
    int announcements = 0;
    owner.subscribe([&] { ++announcements; });

    EXPECT_FALSE(links.setIfChanged({"a"}));
    EXPECT_EQ(announcements, 0);
    EXPECT_TRUE(links.setIfChanged({"a", "b"}));
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(links->size(), 2u);
}

// A value its owner alone may assign: the owner's intent is the one way in.
struct Thermostat {
    ChangeNotifier changes;
    Published<int, Thermostat> target{changes, 18};
    void warmer() { target = target.get() + 1; }
};
template <class P>
concept AssignableByAnyone = requires(P& p) {
    p = 1;
}
|| requires(P& p) {
    p.set(1);
}
|| requires(P& p) {
    p.setIfChanged(1);
};

TEST(PublishedTest, AnOwnedValueIsReadAndObservedByAnyoneAndAssignedOnlyByItsOwner) {
    static_assert(!AssignableByAnyone<Published<int, Thermostat>>);
    static_assert(AssignableByAnyone<Published<int>>);

    Thermostat room;
    std::vector<int> heard;
    int announcements = 0;
    room.changes.subscribe([&] { ++announcements; });
    room.target.subscribe([&](const int& next) { heard.push_back(next); });
    room.warmer();
    EXPECT_EQ(room.target.get(), 19);
    EXPECT_EQ(heard, std::vector<int>{19});
    EXPECT_EQ(announcements, 1);
}

TEST(PublishedTest, ObserversMayUnsubscribeThemselvesAndOthersWhileBeingNotified) {
    ChangeNotifier owner;
    int first = 0, second = 0;
    ChangeNotifier::Token secondToken = 0;
    ChangeNotifier::Token firstToken = owner.subscribe([&] {
        ++first;
        owner.unsubscribe(firstToken);
        owner.unsubscribe(secondToken);
    });
    secondToken = owner.subscribe([&] { ++second; });

    owner.send();
    owner.send();

    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);  // removed before its turn came
    EXPECT_EQ(owner.count(), 0u);
}

TEST(PublishedTest, ChangesOfOneTurnReachAViewOnceOnTheNextTurn) {
    ManualClock clock;
    PollLoop loop(clock);
    ChangeNotifier owner;
    Published<int> a(owner, 0);
    Published<std::string> b(owner, "");
    int redraws = 0;
    auto view = std::make_unique<CoalescedChanges>(owner, loop, [&] { ++redraws; });

    a = 1;
    b = "x";
    a = 2;
    EXPECT_EQ(redraws, 0);
    while (loop.runOnce(0)) {
    }
    EXPECT_EQ(redraws, 1);

    a = 3;
    view.reset();  // the window closed before its turn came
    while (loop.runOnce(0)) {
    }
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(owner.count(), 0u);
}

// ---- Construction: defaults and stored settings -----------------------------

TEST_F(HubTest, WithoutAnyStoredSettingsTheHubStartsWithItsDefaultsAndWritesNothing) {
    for (ServiceMode mode : {ServiceMode::withoutServices, ServiceMode::withServices}) {
        SCOPED_TRACE(mode == ServiceMode::withServices ? "with services" : "without services");
        settings.writes = 0;
        auto hub = makeHub(mode);

        EXPECT_TRUE(hub->pairingController().nearbyEnabled.get());
        EXPECT_TRUE(hub->overlayController().keys().shortcutsEnabled());
        EXPECT_FALSE(hub->overlayController().card().showDeviceBadge());
        EXPECT_FALSE(hub->bluetoothController().bluetoothEnabled.get());
        EXPECT_FALSE(hub->pairingController().localNetworkExplained.get());
        EXPECT_EQ(hub->usbController().usbPIN.get(), "");
        EXPECT_EQ(hub->overlayController().shortcutImage().shortcutImageID(), "");
        EXPECT_TRUE(hub->overlayController().screen().visible());
        EXPECT_EQ(hub->usbController().usbStatus.get(), UsbStatus::off);
        EXPECT_EQ(statusText(hub->liveViewController().status.get()), "Live view is off");
        EXPECT_EQ(test::deviceNotice(*hub), "Images and saved projects are kept on this computer.");
        EXPECT_EQ(connectionSummary(hub->connectionsController().connectedPeople.get()), "No devices connected");
        EXPECT_EQ(hub->bluetoothController().bluetoothStatus.get(), BLEStatus::switchedOff);
        EXPECT_EQ(hub->toolbarController().toolbar.get(), toolbar::allTools());
        EXPECT_EQ(hub->liveViewController().previewQuality.get(), "smooth");
        EXPECT_TRUE(hub->connectionsController().firstRequestThisSession.get());
        EXPECT_EQ(hub->pairingController().nearbyName.get(), "Computer");
        EXPECT_EQ(hub->accessToken().size(), 32u);
        EXPECT_TRUE(settings.values().empty());
        EXPECT_EQ(settings.writes, 0);
    }
}

TEST_F(HubTest, OwnerKeyAndInstanceAreFreshForEveryHub) {
    auto first = makeHub();
    auto second = makeHub();
    for (const auto& hub : {first, second}) {
        EXPECT_EQ(hub->localWindowController().ownerKey().size(), 64u);
        EXPECT_TRUE(isHex(hub->localWindowController().ownerKey(), true)) << hub->localWindowController().ownerKey();
        ASSERT_EQ(hub->instance.size(), 36u);
        EXPECT_EQ(hub->instance[8], '-');
        EXPECT_EQ(hub->instance[23], '-');
    }
    EXPECT_NE(first->localWindowController().ownerKey(), second->localWindowController().ownerKey());
    EXPECT_NE(first->instance, second->instance);
}

TEST_F(HubTest, KeysReadInEitherModeFollowWhatIsStored) {
    struct Case {
        const char* name;
        const char* stored;
        bool nearbyEnabled;
        bool explained;
        bool badge;
        bool shortcuts;
        const char* imageID;
    };
    const Case cases[] = {
        {"nothing stored", "{}", true, false, false, true, ""},
        {"Wi-Fi switch stored off", R"({"nearbyDiscoveryDisabled": true})", false, true, false, true, ""},
        {"Wi-Fi switch stored on", R"({"nearbyDiscoveryDisabled": false})", true, true, false, true, ""},
        {"explanation acknowledged", R"({"localNetworkExplained": true})", true, true, false, true, ""},
        {"explanation stored false", R"({"localNetworkExplained": false})", true, false, false, true, ""},
        {"explanation of the wrong kind", R"({"localNetworkExplained": "yes"})", true, false, false, true, ""},
        {"device card and shortcuts",
         R"({"showConnectedDevicesOnScreen": true, "globalShortcutsDisabled": true, "shortcutImageID": "A1"})", true,
         false, true, false, "A1"},
        {"wrong kinds are ignored",
         R"({"showConnectedDevicesOnScreen": 1, "globalShortcutsDisabled": "true", "shortcutImageID": 7,
             "nearbyDiscoveryDisabled": 0})",
         true, true, false, true, ""},
    };
    for (const Case& c : cases) {
        for (ServiceMode mode : {ServiceMode::withoutServices, ServiceMode::withServices}) {
            SCOPED_TRACE(c.name);
            settings = test::FakeSettings();
            ASSERT_TRUE(settings.load(c.stored));
            auto hub = makeHub(mode);
            EXPECT_EQ(hub->pairingController().nearbyEnabled.get(), c.nearbyEnabled);
            EXPECT_EQ(hub->pairingController().localNetworkExplained.get(), c.explained);
            EXPECT_EQ(hub->overlayController().card().showDeviceBadge(), c.badge);
            EXPECT_EQ(hub->overlayController().keys().shortcutsEnabled(), c.shortcuts);
            EXPECT_EQ(hub->overlayController().shortcutImage().shortcutImageID(), c.imageID);
        }
    }
}

struct FadeExpectation {
    std::set<std::string> fadeTools;
    std::map<std::string, double> fadeSeconds;
    double timeoutSeconds;
};

TEST_F(HubTest, StoredDrawingPreferencesAreCheckedKeyByKeyWithServices) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::set<std::string> allGroups(DrawingModel::fadeGroups.begin(), DrawingModel::fadeGroups.end());
    struct Case {
        const char* name;
        std::map<std::string, Json> stored;
        FadeExpectation expected;
    };
    const Case cases[] = {
        {"nothing stored", {}, {{}, {}, 5}},
        {"fade times clamped into 1...60",
         {{"drawingFadeSeconds", Json{{"pen", 0.2}, {"arrow", 300}, {"text", 12}}}},
         {{}, {{"pen", 1}, {"arrow", 60}, {"text", 12}}, 5}},
        {"unknown group and non-finite times dropped alone",
         {{"drawingFadeSeconds", Json{{"pen", 5}, {"bogus", 7}, {"arrow", nan}, {"text", inf}, {"step", -inf}}}},
         {{}, {{"pen", 5}}, 5}},
        {"one string among the times ignores them all",
         {{"drawingFadeSeconds", Json{{"pen", 5}, {"arrow", "7"}}}},
         {{}, {}, 5}},
        {"fade times that are not a dictionary", {{"drawingFadeSeconds", Json::array({5, 6})}}, {{}, {}, 5}},
        {"switch on fades every group", {{"drawingTimeoutEnabled", true}}, {allGroups, {}, 5}},
        {"switch of the wrong kind", {{"drawingTimeoutEnabled", "true"}}, {{}, {}, 5}},
        {"tool list applied after the switch",
         {{"drawingTimeoutEnabled", true}, {"drawingFadeTools", Json::array({"pen"})}},
         {{"pen"}, {}, 5}},
        {"tool list keeps only fade groups",
         {{"drawingFadeTools", Json::array({"pen", "laser", "text", "pen"})}},
         {{"pen", "text"}, {}, 5}},
        {"tool list with a number is ignored",
         {{"drawingTimeoutEnabled", true}, {"drawingFadeTools", Json::array({"pen", 3})}},
         {allGroups, {}, 5}},
        {"timeout clamped up", {{"drawingTimeoutSeconds", 0.2}}, {{}, {}, 1}},
        {"timeout clamped down", {{"drawingTimeoutSeconds", 300}}, {{}, {}, 60}},
        {"infinite timeout ignored", {{"drawingTimeoutSeconds", inf}}, {{}, {}, 5}},
        {"timeout as text ignored", {{"drawingTimeoutSeconds", "30"}}, {{}, {}, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = test::FakeSettings();
        for (const auto& [key, value] : c.stored) settings.put(key, value);

        auto hub = makeHub(ServiceMode::withServices);
        EXPECT_EQ(hub->model().fadeTools(), c.expected.fadeTools);
        EXPECT_EQ(hub->model().fadeSeconds(), c.expected.fadeSeconds);
        EXPECT_EQ(hub->model().timeoutSeconds(), c.expected.timeoutSeconds);

        // A hub that is only a model never reads them.
        auto plain = makeHub(ServiceMode::withoutServices);
        EXPECT_TRUE(plain->model().fadeTools().empty());
        EXPECT_TRUE(plain->model().fadeSeconds().empty());
        EXPECT_EQ(plain->model().timeoutSeconds(), 5);
    }
}

TEST_F(HubTest, StoredToolbarIsReadOnlyWithServices) {
    struct Case {
        const char* name;
        std::map<std::string, Json> stored;
        std::vector<std::string> toolbar;
        bool chosen;
    };
    const Case cases[] = {
        {"nothing stored: every tool, choice still to make", {}, toolbar::allTools(), false},
        {"only unknown ids leave every tool",
         {{"toolbarItems", Json::array({"brush", "lasso"})}, {"toolbarChosen", true}},
         toolbar::allTools(),
         true},
        {"stored order and repeats are kept",
         {{"toolbarItems", Json::array({"pen", "pen", "laser"})}},
         {"pen", "pen", "laser"},
         false},
        {"unknown ids among known ones are dropped",
         {{"toolbarItems", Json::array({"laser", "brush", "pen"})}},
         {"laser", "pen"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = test::FakeSettings();
        for (const auto& [key, value] : c.stored) settings.put(key, value);

        auto hub = makeHub(ServiceMode::withServices);
        EXPECT_EQ(hub->toolbarController().toolbar.get(), c.toolbar);
        EXPECT_EQ(hub->toolbarController().toolbarChosen.get(), c.chosen);

        auto plain = makeHub(ServiceMode::withoutServices);
        EXPECT_EQ(plain->toolbarController().toolbar.get(), toolbar::allTools());
        EXPECT_TRUE(plain->toolbarController().toolbarChosen.get());
    }
}

TEST_F(HubTest, ActionKeyIsMadeWhenMissingAndKeptOnlyWithServices) {
    auto plain = makeHub(ServiceMode::withoutServices);
    EXPECT_EQ(plain->actionLinks().actionKey->size(), 32u);
    EXPECT_TRUE(isHex(plain->actionLinks().actionKey, false));
    EXPECT_FALSE(secret(*this, ActionLinksController::actionKeyAccount));
    EXPECT_FALSE(settings.value("actionKey"));

    auto hub = makeHub(ServiceMode::withServices);
    EXPECT_EQ(hub->actionLinks().actionKey->size(), 32u);
    EXPECT_TRUE(isHex(hub->actionLinks().actionKey, false));
    EXPECT_NE(hub->actionLinks().actionKey.get(), plain->actionLinks().actionKey.get());
    EXPECT_EQ(secret(*this, ActionLinksController::actionKeyAccount), hub->actionLinks().actionKey.get());
    // A secret never lands in the plain settings file.
    EXPECT_FALSE(settings.value("actionKey"));

    // The next launch keeps using it, so links copied earlier still work.
    auto relaunched = makeHub(ServiceMode::withServices);
    EXPECT_EQ(relaunched->actionLinks().actionKey.get(), hub->actionLinks().actionKey.get());
}

TEST_F(HubTest, SecretsFromAnOlderSettingsFileMoveIntoTheSecretStore) {
    settings.put("actionKey", "00112233445566778899aabbccddeeff");
    settings.put("usbLastCode", "123456");

    auto plain = makeHub(ServiceMode::withoutServices);
    // The code is read always; the action key only with services.
    EXPECT_EQ(plain->usbController().usbPIN.get(), "123456");
    EXPECT_NE(plain->actionLinks().actionKey.get(), "00112233445566778899aabbccddeeff");
    EXPECT_TRUE(settings.value("usbLastCode"));
    EXPECT_TRUE(settings.value("actionKey"));

    auto hub = makeHub(ServiceMode::withServices);
    EXPECT_EQ(hub->usbController().usbPIN.get(), "123456");
    EXPECT_EQ(hub->actionLinks().actionKey.get(), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(secret(*this, UsbController::usbCodeAccount), "123456");
    EXPECT_EQ(secret(*this, ActionLinksController::actionKeyAccount), "00112233445566778899aabbccddeeff");
    EXPECT_FALSE(settings.value("usbLastCode"));
    EXPECT_FALSE(settings.value("actionKey"));
}

TEST_F(HubTest, AKeptUsbCodeWinsOverAnOldStoredOne) {
    ASSERT_TRUE(secrets->write(ownSecretService, UsbController::usbCodeAccount, toBytes("654321")).ok());
    settings.put("usbLastCode", "123456");

    auto hub = makeHub(ServiceMode::withServices);
    EXPECT_EQ(hub->usbController().usbPIN.get(), "654321");
    EXPECT_EQ(secret(*this, UsbController::usbCodeAccount), "654321");
    EXPECT_FALSE(settings.value("usbLastCode"));
}

// A store that reads but cannot write, like a locked keyring.
std::shared_ptr<test::FakeSecretStore> readOnlySecrets() {
    auto secrets = std::make_shared<test::FakeSecretStore>();
    secrets->failWrites = true;
    return secrets;
}

TEST_F(HubTest, AnOldStoredCodeStaysWhereItIsWhenTheSecretStoreRefusesIt) {
    settings.put("usbLastCode", "123456");
    settings.put("actionKey", "00112233445566778899aabbccddeeff");
    auto s = services(ServiceMode::withServices);
    s.secrets = readOnlySecrets();

    auto hub = Hub::create(s);
    EXPECT_EQ(hub->usbController().usbPIN.get(), "123456");
    EXPECT_EQ(hub->actionLinks().actionKey.get(), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(settings.value("usbLastCode"), Json("123456"));
    EXPECT_EQ(settings.value("actionKey"), Json("00112233445566778899aabbccddeeff"));
}

TEST_F(HubTest, AnActionKeyTheStoreCannotReadIsNeitherReplacedNorMovedOver) {
    settings.put("actionKey", "00112233445566778899aabbccddeeff");
    auto store = std::make_shared<test::FakeSecretStore>();
    store->failReads.insert(std::string(ActionLinksController::actionKeyAccount));
    auto s = services(ServiceMode::withServices);
    s.secrets = store;

    auto hub = Hub::create(s);
    EXPECT_EQ(hub->actionLinks().actionKey.get(), "");
    EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::actionKeyUnreadable));
    EXPECT_EQ(store->writes[std::string(ActionLinksController::actionKeyAccount)], 0);
    EXPECT_EQ(settings.value("actionKey"), Json("00112233445566778899aabbccddeeff"));
}

TEST_F(HubTest, SecretsThatCannotBeSavedAreToldOnce) {
    auto s = services(ServiceMode::withServices);
    s.secrets = readOnlySecrets();
    auto hub = Hub::create(s);
    EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::secretsNotSaved));
    // The footer lets the notice go by itself, 6 s after it came.
    advance(6.1);
    ASSERT_EQ(hub->toast.get(), std::nullopt);
    hub->connectionsController().resetAllConnections();
    EXPECT_NE(hub->toast.get(), Notice::of(Notice::Kind::secretsNotSaved)) << "told once per run";
}

// The presenter hears why every code shown before stopped working, and only
// when a stored key really was replaced.
TEST_F(HubTest, AReplacedWiFiKeyIsToldOnce) {
    const std::string service(RememberedDevices::defaultService);
    const std::string keyAccount(RememberedDevices::hostKeyAccount);
    const std::string retiredAccount(RememberedDevices::retiredAccount);
    std::string firstKey;
    {
        auto first = Hub::create(services(ServiceMode::withServices));
        EXPECT_NE(first->toast.get(), Notice::of(Notice::Kind::hostKeyReplaced)) << "a first start replaces nothing";
        firstKey = first->secureLAN().publicKey();
    }
    struct Case {
        const char* name;
        std::function<void()> damage;
        bool replaced;
    };
    const Case cases[] = {
        {"a kept key and a full list of retired keys",
         [&] { ASSERT_TRUE(secrets->write(service, retiredAccount, Bytes(LANHost::retiredLimit * 8 + 8, 1)).ok()); },
         false},
        {"a key that cannot be read", [&] { ASSERT_TRUE(secrets->write(service, keyAccount, Bytes(7, 1)).ok()); },
         true},
        {"a damaged list of retired keys",
         [&] { ASSERT_TRUE(secrets->write(service, retiredAccount, Bytes(9, 1)).ok()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        auto hub = Hub::create(services(ServiceMode::withServices));
        EXPECT_EQ(hub->toast.get() == Notice::of(Notice::Kind::hostKeyReplaced), c.replaced);
        EXPECT_EQ(hub->secureLAN().publicKey() != firstKey, c.replaced);
        firstKey = hub->secureLAN().publicKey();
    }
}

TEST_F(HubTest, ScreensAndOverlayComeFromTheWindowSystem) {
    auto screens = std::make_shared<FakeScreens>();
    screens->list = {{7, "Built-in", {0, 0, 1440, 900}, {0, 25, 1440, 875}},
                     {9, "Projector", {1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}}};
    auto overlay = std::make_shared<FakeInkOverlay>();
    for (ServiceMode mode : {ServiceMode::withoutServices, ServiceMode::withServices}) {
        auto s = services(mode);
        s.screens = screens;
        s.overlay = overlay;
        overlay->front = false;
        auto hub = Hub::create(s);
        EXPECT_EQ(hub->overlayController().screen().screens(), screens->list);
        EXPECT_EQ(hub->overlayController().screen().targetID(), 7u);
        EXPECT_EQ(overlay->frame, (ScreenRect{0, 0, 1440, 900}));
        EXPECT_EQ(overlay->model, &hub->model());
        // Only the application's hub puts its overlay on screen.
        EXPECT_EQ(overlay->front, mode == ServiceMode::withServices);
    }

    screens->list.clear();
    auto s = services();
    s.screens = screens;
    s.overlay = overlay;
    auto hub = Hub::create(s);
    EXPECT_EQ(hub->overlayController().screen().targetID(), 0u);
    EXPECT_EQ(overlay->frame, ScreenRect{});
}

TEST_F(HubTest, ALibraryThatCannotBeOpenedIsSaidOnceAndConstructionGoesOn) {
    auto s = services();
    s.openLibrary = [] { return std::shared_ptr<ImageLibraryPort>(); };
    auto hub = Hub::create(s);
    EXPECT_EQ(hub->libraryController().library(), nullptr);
    EXPECT_EQ(hub->libraryNotice.get(), Notice::failed(LibraryError::unavailable));
    EXPECT_EQ(hub->toast.get(), Notice::failed(LibraryError::unavailable));
    // The services after the library still came to life: the server listens.
    hub->startServer();
    ASSERT_TRUE(runUntil([&] { return hub->serverStatus.get() == ServerStatus::ready; }));

    // Without a library service at all there is nothing to apologise for.
    auto without = makeHub();
    EXPECT_EQ(without->libraryNotice.get(), Notice::of(Notice::Kind::libraryCaption));
    EXPECT_EQ(without->toast.get(), std::nullopt);
}

// ---- Notices ----------------------------------------------------------------

TEST_F(HubTest, EachNoticeRestartsTheFooterClock) {
    auto hub = makeHub();
    hub->showNotice(Notice::about(Notice::Kind::savedToLibrary, "Sketch"));
    advance(4);
    hub->showNotice(Notice::about(Notice::Kind::savedToLibrary, "Plan"));

    advance(2.5);  // 6.5 s after the first: its clear must not fire
    EXPECT_EQ(test::toastText(*hub), "Saved Plan to your Library.");
    advance(3.3);  // 5.8 s after the second
    EXPECT_EQ(test::toastText(*hub), "Saved Plan to your Library.");
    advance(0.3);
    EXPECT_EQ(hub->toast.get(), std::nullopt);
    // The library area keeps the latest notice.
    EXPECT_EQ(test::deviceNotice(*hub), "Saved Plan to your Library.");
}

TEST_F(HubTest, APendingFooterClearDoesNothingOnceTheHubIsGone) {
    auto hub = makeHub();
    hub->showNotice(Notice::about(Notice::Kind::savedToLibrary, "Sketch"));
    const std::size_t timersWithHub = loop.timerCount();
    EXPECT_GE(timersWithHub, 3u);  // model tick, housekeeping, footer clear
    hub.reset();
    EXPECT_EQ(loop.timerCount(), 0u);
    advance(7);
}

// ---- Timers -------------------------------------------------------------------

TEST_F(HubTest, FinishedCountdownIsRemovedOnTheFirstTickMoreThanSixSecondsAfterItsEnd) {
    auto hub = makeHub();
    const double start = clock.now();
    // Ticks come at start + 1, + 2, ...; the end is between two of them.
    advance(0.5);
    test::startCountdown(hub->model(), 3);
    ASSERT_EQ(hub->model().timer()->endsAt, start + 3.5);
    hub->model().changed();

    advance(8.5);  // last tick at start + 9, only 5.5 s after the end
    ASSERT_TRUE(hub->model().timer().has_value());
    const auto revision = hub->model().revision();

    advance(1.0);  // tick at start + 10: 6.5 s after the end
    EXPECT_FALSE(hub->model().timer().has_value());
    EXPECT_EQ(hub->model().revision(), revision + 1);

    advance(3.0);
    EXPECT_EQ(hub->model().revision(), revision + 1);
}

TEST_F(HubTest, ModelTickRemovesFadedMarksAndEveryModelChangeReachesTheViews) {
    auto overlay = std::make_shared<FakeInkOverlay>();
    auto s = services();
    s.overlay = overlay;
    auto hub = Hub::create(s);
    DrawingModel::FadePreferences fading;
    fading.setAllFade(true);
    fading.timeoutSeconds = 2;
    setFading(hub->model(), fading);
    int announcements = 0;
    hub->willChange.subscribe([&] { ++announcements; });

    hub->model().apply(penBegin("s1"), "ipad");
    hub->model().apply(penEnd("s1"), "ipad");
    ASSERT_EQ(hub->model().strokes().size(), 1u);
    EXPECT_GE(announcements, 1);
    EXPECT_GE(overlay->redraws, 1);

    advance(1.5);
    EXPECT_EQ(hub->model().strokes().size(), 1u);
    advance(1.0);
    EXPECT_TRUE(hub->model().strokes().empty());
}

TEST_F(HubTest, HousekeepingPollsTheSlidesEverySecondAndRelaysTheirChanges) {
    auto slides = std::make_shared<test::FakeSlides>();
    auto s = services();
    s.slides = slides;
    auto hub = Hub::create(s);
    int relayed = 0;
    int announcements = 0;
    hub->slidesController().onSlidesChanged.listen([&] { ++relayed; });
    hub->willChange.subscribe([&] { ++announcements; });

    advance(3.5);
    EXPECT_EQ(slides->polls, 3);

    ASSERT_TRUE(slides->onChange);
    slides->announceChange();
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(relayed, 1);

    hub->slidesController().setSlidesRemote(true);
    EXPECT_TRUE(slides->enabled);

    hub.reset();
    slides->announceChange();
    EXPECT_EQ(relayed, 1);
}

// ---- Server -------------------------------------------------------------------

TEST_F(HubTest, ServerReportsReadyOnceItsListenerIs) {
    auto hub = makeHub(ServiceMode::withServices);
    EXPECT_FALSE(hub->serverFailed.get());
    EXPECT_EQ(hub->serverStatus.get(), ServerStatus::starting);
    ASSERT_TRUE(hub->server().listening());

    ASSERT_TRUE(runUntil([&] { return hub->serverStatus.get() == ServerStatus::ready; }));
    EXPECT_FALSE(hub->serverFailed.get());
    auto reply = exchange(hub->server().port(), "GET /nothing-here HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->status, 503);
}

TEST(ServerStatusTest, EachStatusHasItsSentence) {
    const std::pair<ServerStatus, std::string_view> cases[] = {
        {ServerStatus::starting, "Starting…"},
        {ServerStatus::ready, "Ready for drawing devices"},
        {ServerStatus::failed, "Vellora can't accept connections. Another copy may be running. Quit it and try again."},
    };
    for (const auto& [status, sentence] : cases) EXPECT_EQ(userText(status), sentence);
}

TEST_F(HubTest, HubWithoutServicesNeverListens) {
    auto hub = makeHub();
    settle();
    EXPECT_FALSE(hub->server().listening());
    EXPECT_EQ(hub->serverStatus.get(), ServerStatus::starting);
}

TEST_F(HubTest, TakenPortFailsAtOnceAndTryAgainRecoversWhenThePortIsFree) {
    test::PortHolder otherCopy;
    ASSERT_NE(otherCopy.port(), 0);
    auto s = services(ServiceMode::withServices);
    s.serverPort = otherCopy.port();
    auto hub = Hub::create(s);

    EXPECT_TRUE(hub->serverFailed.get());
    EXPECT_EQ(hub->serverStatus.get(), ServerStatus::failed);
    settle();
    EXPECT_TRUE(hub->serverFailed.get());

    otherCopy.release();
    hub->startServer();
    // Cleared at once; the status line waits for the listener.
    EXPECT_FALSE(hub->serverFailed.get());
    EXPECT_EQ(hub->serverStatus.get(), ServerStatus::failed);
    ASSERT_TRUE(runUntil([&] { return hub->serverStatus.get() == ServerStatus::ready; }));
    EXPECT_FALSE(hub->serverFailed.get());
}

TEST_F(HubTest, ReadyAnnouncesTheComputerAndALaterFailureWithdrawsItWithTheFixedSentence) {
    settings.put("localNetworkExplained", true);
    auto s = services(ServiceMode::withServices);
    s.hostName = "Lab";
    auto hub = Hub::create(s);
    ASSERT_TRUE(
        runUntil([&] { return hub->pairingController().nearbyName.get() == "Lab" && !dnsSd->published.empty(); }));
    settle();
    EXPECT_EQ(hub->serverStatus.get(), ServerStatus::ready);
    EXPECT_TRUE(hub->pairingController().announcing());
    EXPECT_EQ(dnsSd->published.back().port, NearbyComputers::port);
    EXPECT_FALSE(hub->pairingController().discoveryFailed.get());

    ASSERT_TRUE(hub->server().onStatus);
    test::HTTPServerFaultInjection::failListener(hub->server(), ENETDOWN);
    EXPECT_TRUE(hub->serverFailed.get());
    // Whatever the listener said, the presenter sees the one failure.
    EXPECT_EQ(hub->serverStatus.get(), ServerStatus::failed);
    EXPECT_FALSE(hub->pairingController().announcing());

    // Try Again: cleared at once, announced again once the listener is up.
    const std::size_t announcements = dnsSd->published.size();
    hub->startServer();
    EXPECT_FALSE(hub->serverFailed.get());
    ASSERT_TRUE(runUntil([&] { return hub->serverStatus.get() == ServerStatus::ready; }));
    settle();
    EXPECT_TRUE(hub->pairingController().announcing());
    EXPECT_GT(dnsSd->published.size(), announcements);
}

TEST_F(HubTest, RequestsAfterTheHubIsGoneAreAnsweredUnavailable) {
    auto hub = makeHub();
    HTTPServer standIn(loop, clock, Hub::requestHandler(hub));
    standIn.start(0, BindAddress::loopbackOnly);

    auto before = exchange(standIn.port(), "GET /api/state HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(before);
    EXPECT_NE(before->status, 503);

    hub.reset();
    auto after = exchange(standIn.port(), "GET /api/state HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 503);
    EXPECT_EQ(json::parse(after->body), (Json{{"error", "Unavailable"}}));
}

// ---- Nearby announcement --------------------------------------------------------

TEST_F(HubTest, PublicationOutcomeSetsTheAdvertisedNameAndFailureFlag) {
    struct Case {
        const char* hostName;
        bool responderRunning;
        int collisions;
        const char* nearbyName;
        bool failed;
    };
    const Case cases[] = {
        {"Lab", true, 0, "Lab", false},
        {"Lab", true, 1, "Lab #2", false},
        {"Lab", false, 0, "Lab", true},
        {"", false, 0, "Computer", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hostName) + (c.responderRunning ? " running" : " down") + " " +
                     std::to_string(c.collisions));
        dnsSd->running = c.responderRunning;
        dnsSd->collisions = c.collisions;
        auto s = services();
        s.hostName = c.hostName;
        auto hub = Hub::create(s);
        // The listener's report announces the computer under its name.
        hub->startServer();
        ASSERT_TRUE(runUntil([&] { return hub->serverStatus.get() == ServerStatus::ready; }));
        settle();
        EXPECT_EQ(hub->pairingController().nearbyName.get(), c.nearbyName);
        EXPECT_EQ(hub->pairingController().discoveryFailed.get(), c.failed);
    }
}

// ---- Services this machine lacks ------------------------------------------------

TEST_F(HubTest, ServicesTheApplicationLeftOutAreReportedMissingAsBefore) {
    auto hub = makeHub(ServiceMode::withServices);

    EXPECT_FALSE(hub->connectionsController().notificationsAvailable());

    EXPECT_FALSE(hub->updater().updatable());
    EXPECT_FALSE(hub->updater().automatic());
    EXPECT_EQ(hub->updater().phase(), UpdatePhase{});

    LiveViewController& live = hub->liveViewController();
    live.switchPreview(true, LiveViewController::PermissionPrompt::ask);
    EXPECT_FALSE(live.previewEnabled.get());
    EXPECT_FALSE(live.screenRecordingNeeded.get());
    EXPECT_EQ(statusText(live.status.get()), "Live view didn't start");
    EXPECT_EQ(issueText(live.status.get()), userText(ScreenPreviewError::didNotStart));

    UsbController& usb = hub->usbController();
    usb.setUsbPIN("123456");
    usb.connectUSB();
    EXPECT_EQ(usb.usbStatus.get(), UsbStatus::missingBridge);
    EXPECT_FALSE(usb.hasTunnel());
}

// ---- Observers -------------------------------------------------------------------

TEST_F(HubTest, DeviceCardSettingIsStoredOnEveryAssignmentInEitherMode) {
    for (ServiceMode mode : {ServiceMode::withoutServices, ServiceMode::withServices}) {
        settings = test::FakeSettings();
        settings.put("showConnectedDevicesOnScreen", true);
        auto hub = makeHub(mode);
        ASSERT_TRUE(hub->overlayController().card().showDeviceBadge());
        EXPECT_EQ(settings.writes, 0);
        int announcements = 0;
        hub->willChange.subscribe([&] { ++announcements; });

        ControllerParticipant ipad;
        ipad.id = "ipad";
        ipad.name = "iPad";
        hub->overlayController().refreshCard({&ipad}, clock.now());
        ASSERT_EQ(hub->overlayController().card().badgeMembers(), std::vector<std::string>{"ipad"});
        hub->overlayController().card().setShowDeviceBadge(true);
        EXPECT_EQ(settings.writes, 1);
        EXPECT_EQ(announcements, 1);
        // Emptied so the next refresh shows the card again.
        EXPECT_TRUE(hub->overlayController().card().badgeMembers().empty());

        hub->overlayController().card().setShowDeviceBadge(false);
        EXPECT_EQ(settings.value("showConnectedDevicesOnScreen"), Json(false));
    }
}

TEST_F(HubTest, SettingTheDeviceCardAgainShowsItAgainForThreeSeconds) {
    settings.put("showConnectedDevicesOnScreen", true);
    auto overlay = std::make_shared<FakeInkOverlay>();
    auto s = services();
    s.overlay = overlay;
    auto hub = Hub::create(s);
    // Bluetooth keeps a quiet device connected for 15 s, longer than the wait.
    ASSERT_EQ(hub->participants().registerDevice("ipad", std::string(64, 'a'), "Ana", "iPad", Channel::bluetooth,
                                                 Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
              AdmissionStatus::approved);
    hub->connectionsController().recordContact("ipad", Channel::bluetooth);
    ASSERT_EQ(overlay->cardLines.size(), 1u);
    EXPECT_EQ(overlay->cardShownUntil, clock.now() + 3);

    advance(5);
    EXPECT_LT(overlay->cardShownUntil, clock.now());
    const int writes = settings.writes;
    hub->overlayController().card().setShowDeviceBadge(true);
    EXPECT_EQ(settings.writes, writes + 1);
    EXPECT_EQ(overlay->cardShownUntil, clock.now() + 3);
}

TEST_F(HubTest, ShortcutSwitchIsStoredAlwaysButKeysAreGrabbedOnlyWithServices) {
    for (ServiceMode mode : {ServiceMode::withoutServices, ServiceMode::withServices}) {
        const bool services_ = mode == ServiceMode::withServices;
        settings = test::FakeSettings();
        auto keys = std::make_shared<FakeHotKeys>();
        auto s = services(mode);
        s.hotKeys = keys;
        auto hub = Hub::create(s);
        EXPECT_EQ(keys->registered.size(), services_ ? 12u : 0u);

        hub->overlayController().keys().setShortcutsEnabled(false);
        EXPECT_EQ(settings.value("globalShortcutsDisabled"), Json(true));
        EXPECT_TRUE(keys->registered.empty());

        hub->overlayController().keys().setShortcutsEnabled(true);
        EXPECT_EQ(settings.value("globalShortcutsDisabled"), Json(false));
        EXPECT_EQ(keys->registered.size(), services_ ? 12u : 0u);
        if (services_) {
            EXPECT_EQ(keys->registeredSet, HotKeySet::shortcuts);
        }
    }
}

TEST_F(HubTest, ShortcutsActOnTheHubAndGoQuietWhenItIsGone) {
    auto keys = std::make_shared<FakeHotKeys>();
    auto s = services(ServiceMode::withServices);
    s.hotKeys = keys;
    auto hub = Hub::create(s);
    for (std::uint32_t id = 1; id <= 12; ++id) EXPECT_TRUE(keys->registered.count(id)) << id;

    hub->model().apply(penBegin("s1"), "local");
    hub->model().apply(penEnd("s1"), "local");
    ASSERT_EQ(hub->model().strokes().size(), 1u);

    keys->press(2);  // undo
    EXPECT_TRUE(hub->model().strokes().empty());
    hub->model().apply(penBegin("s2"), "local");
    hub->model().apply(penEnd("s2"), "local");
    keys->press(3);  // clear
    EXPECT_TRUE(hub->model().strokes().empty());

    hub.reset();
    for (std::uint32_t id = 1; id <= 12; ++id) keys->press(id);
}

// A shortcut's action asked for by name does what its key does, and only
// while the shortcuts are on: switching them off frees the keys wherever the
// desktop bound them to the command.
TEST_F(HubTest, AShortcutsActionByNameDoesWhatItsKeyDoes) {
    auto keys = std::make_shared<FakeHotKeys>();
    auto s = services(ServiceMode::withServices);
    s.hotKeys = keys;
    auto hub = Hub::create(s);
    OverlayKeys& overlayKeys = hub->overlayController().keys();
    using Outcome = OverlayKeys::ActionOutcome;

    hub->model().apply(penBegin("s1"), "local");
    hub->model().apply(penEnd("s1"), "local");
    EXPECT_EQ(overlayKeys.runAction("clear-drawings"), Outcome::done);
    EXPECT_TRUE(hub->model().strokes().empty());
    EXPECT_EQ(overlayKeys.runAction("undo"), Outcome::done);
    EXPECT_EQ(hub->model().strokes().size(), 1u);
    EXPECT_EQ(overlayKeys.runAction("toggle-mouse-arrow"), Outcome::done);
    EXPECT_EQ(hub->overlayController().mouse().mouseTool(), std::optional<std::string>("arrow"));
    EXPECT_EQ(overlayKeys.runAction("toggle-mouse-arrow"), Outcome::done);
    EXPECT_EQ(hub->overlayController().mouse().mouseTool(), std::nullopt);

    for (const char* name : {"", "Undo", "undo ", "toggle"})
        EXPECT_EQ(overlayKeys.runAction(name), Outcome::unknownAction) << name;

    overlayKeys.setShortcutsEnabled(false);
    EXPECT_EQ(overlayKeys.runAction("clear-drawings"), Outcome::shortcutsOff);
    EXPECT_EQ(hub->model().strokes().size(), 1u);
}

// Each drawing tool's shortcut picks that tool for the mouse, and the same
// key again puts the mouse back.
TEST_F(HubTest, EachToolShortcutPicksItsOwnTool) {
    auto keys = std::make_shared<FakeHotKeys>();
    auto s = services(ServiceMode::withServices);
    s.hotKeys = keys;
    auto hub = Hub::create(s);
    const MouseDrawing& mouse = hub->overlayController().mouse();
    const std::pair<std::string_view, const char*> cases[] = {
        {"Ctrl+Alt+Super+P", "pen"},
        {"Ctrl+Alt+Super+A", "arrow"},
        {"Ctrl+Alt+Super+R", "rectangle"},
    };
    for (const auto& [symbol, tool] : cases) {
        SCOPED_TRACE(symbol);
        const auto rows = hotKeyRows(HotKeySet::shortcuts);
        const std::string_view key = symbol;  // a lambda cannot capture a binding under clang 14
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const HotKeyRow& r) { return r.symbol == key; });
        ASSERT_NE(row, rows.end());
        ASSERT_TRUE(keys->press(row->id));
        EXPECT_EQ(mouse.mouseTool(), std::optional<std::string>(tool));
        ASSERT_TRUE(keys->press(row->id));
        EXPECT_EQ(mouse.mouseTool(), std::nullopt);
    }
}

// ---- Bluetooth ---------------------------------------------------------------------

TEST_F(HubTest, BluetoothLeftOnStartsAgainOnlyWithServices) {
    for (ServiceMode mode : {ServiceMode::withoutServices, ServiceMode::withServices}) {
        settings = test::FakeSettings();
        settings.put("bluetoothConnectionsEnabled", true);
        auto radio = std::make_shared<FakeBluetooth>();
        auto s = services(mode);
        s.bluetooth = radio;
        auto hub = Hub::create(s);
        const bool on = mode == ServiceMode::withServices;
        EXPECT_EQ(hub->bluetoothController().bluetoothEnabled.get(), on);
        EXPECT_EQ(radio->starts, on ? 1 : 0);
        EXPECT_EQ(settings.writes, on ? 1 : 0);

        radio->announceStatus(BLEStatus::ready);
        EXPECT_EQ(hub->bluetoothController().bluetoothStatus.get(), BLEStatus::ready);
    }
}

TEST_F(HubTest, BluetoothDisconnectEndsOnlyAConnectionThatStillUsesBluetooth) {
    struct Case {
        const char* name;
        const char* peer;
        Channel transportNow;
        bool disconnected;
    };
    const std::string credential(64, 'a');
    const Case cases[] = {
        {"client still on Bluetooth", "peer-1", Channel::bluetooth, true},
        {"client came back over Wi-Fi", "peer-1", Channel::network, false},
        {"peer that never asked for anything", "peer-9", Channel::bluetooth, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto radio = std::make_shared<FakeBluetooth>();
        auto s = services();
        s.bluetooth = radio;
        auto hub = Hub::create(s);

        // A remembered iPad resumes on peer-1's session without a code, then
        // starts a stroke over Bluetooth.
        const std::string hash = BLEResume::credentialHash(credential);
        hub->rememberedDevices()->remember("ipad", hash, "Ana", "iPad", clock.now());
        hub->connectionsController().rememberedChanged();
        radio->bindings["peer-1"] = std::string(64, 'b');
        const auto ask = [&](const Json& request) {
            return json::parse(*radio->answerRequest("peer-1", "", request)).value_or(Json());
        };
        const std::string proof = BLEResume::proof(hash, radio->bindings["peer-1"], BLERole::controller);
        ASSERT_EQ(ask({{"client", "ipad"}, {"resumeProof", proof}})["admission"], "approved");
        ask({{"client", "ipad"},
             {"credential", credential},
             {"name", "Ana"},
             {"events", Json::array({toJson(penBegin("s1"))})}});
        ASSERT_EQ(hub->participants().find("ipad")->status, ParticipantStatus::approved);
        ASSERT_EQ(hub->bluetoothController().bluetoothResumed().count("peer-1"), 1u);
        ASSERT_EQ(hub->model().drafts().count("ipad"), 1u);
        if (c.transportNow != Channel::bluetooth) {
            // Back over Wi-Fi, the stroke still under way.
            ASSERT_EQ(hub->participants().registerDevice("ipad", credential, "Ana", "iPad", c.transportNow,
                                                         Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
                      AdmissionStatus::approved);
            hub->connectionsController().recordContact("ipad", c.transportNow);
        }

        radio->announceDisconnect(c.peer);

        const bool knownPeer = std::string(c.peer) == "peer-1";
        EXPECT_EQ(hub->bluetoothController().bluetoothClients().count("peer-1"), knownPeer ? 0u : 1u);
        EXPECT_EQ(hub->bluetoothController().bluetoothResumed().count("peer-1"), knownPeer ? 0u : 1u);
        EXPECT_EQ(hub->connectionsController().contacts().count("ipad"), c.disconnected ? 0u : 1u);
        EXPECT_EQ(hub->model().drafts().count("ipad"), c.disconnected ? 0u : 1u);
        const auto active = hub->participants().active(clock.now());
        EXPECT_EQ(active.size(), c.disconnected ? 0u : 1u);
    }
}

TEST_F(HubTest, BluetoothCallbacksAfterTheHubIsGone) {
    auto radio = std::make_shared<FakeBluetooth>();
    auto s = services();
    s.bluetooth = radio;
    auto hub = Hub::create(s);
    hub.reset();

    ASSERT_TRUE(radio->onRequest);
    EXPECT_EQ(radio->answerRequest("peer-1", "ABCD-EFGH-IJKL", Json{{"client", "ipad"}}), R"({"admission":"denied"})");
    radio->announceStatus(BLEStatus::ready);
    radio->announceDisconnect("peer-1");
}

// ---- Lifetime ------------------------------------------------------------------------

// The overlay says when its see-through marks cannot show what lies under
// them; the presenter reads it in the main window's notice.
TEST_F(HubTest, SeeThroughMarksDrawnWithoutWhatLiesBeneathAreSaidInTheWindow) {
    auto overlay = std::make_shared<FakeInkOverlay>();
    auto s = services(ServiceMode::withServices);
    s.overlay = overlay;
    auto hub = Hub::create(s);
    ASSERT_TRUE(overlay->onSeeThroughApproximated);
    overlay->announceSeeThroughApproximated();
    EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::seeThroughApproximated));
}

TEST_F(HubTest, NothingKeepsTheHubAliveAndItsTimersEndWithIt) {
    auto overlay = std::make_shared<FakeInkOverlay>();
    auto screens = std::make_shared<FakeScreens>();
    auto radio = std::make_shared<FakeBluetooth>();
    auto keys = std::make_shared<FakeHotKeys>();
    auto s = services(ServiceMode::withServices);
    s.overlay = overlay;
    s.screens = screens;
    s.bluetooth = radio;
    s.hotKeys = keys;
    auto hub = Hub::create(s);
    std::weak_ptr<Hub> weak = hub;
    advance(2);

    hub.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(loop.timerCount(), 0u);
    // Late events from services that outlive the hub find nothing to do.
    overlay->announceMouseInk("begin", {10, 10});
    overlay->announceBoardClose();
    overlay->announceSeeThroughApproximated();
    screens->announceScreensChanged();
    screens->announceActiveSpaceChanged();
    advance(2);
}

}  // namespace
}  // namespace vel

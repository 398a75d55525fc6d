#include "shell/HubOwner.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ConnectionsController.h"
#include "app/LiveViewController.h"
#include "app/StatusTexts.h"
#include "app/transports/usb/UsbController.h"
#include "base/MemorySettings.h"
#include "base/PollLoop.h"
#include "connections/lan/LANHost.h"
#include "connections/participants/MemorySecretStore.h"
#include "support/FakeBluetooth.h"
#include "support/FakeLiveView.h"
#include "support/FakeNotifier.h"
#include "support/FakeSecretStore.h"
#include "support/FakeUsbBridge.h"

namespace vel {
namespace {

using UserInfo = std::map<std::string, std::string>;

// What happened at quit, in order, each with whether the server still
// listened at that moment.
struct QuitLog {
    std::vector<std::string> events;
    Hub* hub = nullptr;
    void note(const std::string& what) {
        if (!hub) return;
        const bool listening = hub->listeningPort().has_value();
        events.push_back(what + (listening ? " while listening" : " after the server stopped"));
    }
};

struct HubOwnerTest : ::testing::Test {
    std::unique_ptr<HubOwner> makeOwner(ServiceMode mode) {
        HubServices services(mode, loop, clock, settings);
        services.notifier = notifier;
        auto bluetooth = std::make_shared<test::FakeBluetooth>();
        bluetooth->onStop = [this] { quit.note("bluetooth"); };
        services.bluetooth = bluetooth;
        auto live = std::make_shared<test::FakeLiveView>();
        live->onDrop = [this] { quit.note("live view"); };
        services.liveView = live;
        auto usb = std::make_shared<test::FakeUsbBridge>();
        usb->onEnd = [this] { quit.note("usb"); };
        services.usbBridge = usb;
        // Notes when the channel host stores its resume marks.
        auto secrets = std::make_shared<test::FakeSecretStore>();
        secrets->onChange = [this](std::string_view account) {
            if (account == "lan-resume") quit.note("resume marks");
        };
        services.secrets = secrets;
        services.serverPort = 0;
        services.serverBind = BindAddress::loopbackOnly;
        auto owner = std::make_unique<HubOwner>(Hub::create(std::move(services)),
                                                [this](std::string_view line) { reported.emplace_back(line); });
        owner->onShow.listen([this] { ++shown; });
        quit.hub = &owner->state();
        return owner;
    }

    // A device waiting for the presenter.
    void waiting(Hub& hub, const std::string& id) {
        hub.participants().registerDevice(id, std::string(64, 'a'), "Ann's Phone", "iPhone", Channel::network,
                                          Trust::askPresenter, "1234-5678-9ABC", Rejoin::fresh, clock.now());
        hub.connectionsController().refreshConnections(clock.now());
    }

    static std::optional<ParticipantStatus> statusOf(Hub& hub, const std::string& id) {
        const auto* entry = hub.participants().find(id);
        return entry ? std::optional(entry->status) : std::nullopt;
    }

    ManualClock clock;
    PollLoop loop{clock};
    MemorySettings settings;
    std::shared_ptr<test::FakeNotifier> notifier = std::make_shared<test::FakeNotifier>();
    QuitLog quit;
    std::vector<std::string> reported;
    int shown = 0;
};

TEST_F(HubOwnerTest, AnswersOnRequestNotificationsActOnlyOnDevicesStillWaiting) {
    struct Case {
        const char* name;
        std::string action;
        UserInfo userInfo;
        bool alwaysAllowOff;
        bool approvedBefore;
        std::optional<ParticipantStatus> status;
        bool remembered;
        int shows;
    };
    const UserInfo ann{{"id", "ann"}};
    const Case cases[] = {
        {"allow remembers the device", "allow", ann, false, false, ParticipantStatus::approved, true, 0},
        {"allow with always-allow off approves once", "allow", ann, true, false, ParticipantStatus::approved, false, 0},
        {"deny declines", "deny", ann, false, false, ParticipantStatus::denied, false, 0},
        {"the notification itself shows the window", "", ann, false, false, ParticipantStatus::pending, false, 1},
        {"another action shows the window", "later", ann, false, false, ParticipantStatus::pending, false, 1},
        {"no id shows the window", "allow", {}, false, false, ParticipantStatus::pending, false, 1},
        {"another device's id shows the window",
         "allow",
         {{"id", "ben"}},
         false,
         false,
         ParticipantStatus::pending,
         false,
         1},
        {"a device approved meanwhile is left alone", "deny", ann, false, true, ParticipantStatus::approved, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown = 0;
        auto owner = makeOwner(ServiceMode::withoutServices);
        Hub& hub = owner->state();
        waiting(hub, "ann");
        if (c.alwaysAllowOff) hub.connectionsController().setAlwaysAllow("ann", false);
        if (c.approvedBefore)
            hub.connectionsController().approveController("ann", ConnectionsController::Remember::never);

        // The notifier hands its responses to the owner.
        ASSERT_TRUE(notifier->onResponse);
        notifier->announceResponse(c.action, c.userInfo);

        EXPECT_EQ(statusOf(hub, "ann"), c.status);
        EXPECT_EQ(hub.connectionsController().isRemembered("ann"), c.remembered);
        EXPECT_EQ(shown, c.shows);
    }
}

// Notifications stack, and one answered leaves the next where it was: a
// second answer on another device's notification right after the first is
// the second click of a double click and answers nothing (the window comes
// forward, the device still waiting there); a moment later it answers.
TEST_F(HubOwnerTest, AnAnswerOnAnotherNotificationRightAfterOneAnswersNothing) {
    for (const char* second : {"allow", "deny"}) {
        SCOPED_TRACE(second);
        shown = 0;
        auto owner = makeOwner(ServiceMode::withoutServices);
        Hub& hub = owner->state();
        waiting(hub, "ann");
        hub.participants().registerDevice("bea", std::string(64, 'b'), "Bea's Phone", "iPhone", Channel::network,
                                          Trust::askPresenter, "9ABC-5678-1234", Rejoin::fresh, clock.now());
        hub.connectionsController().refreshConnections(clock.now());

        notifier->announceResponse("allow", {{"id", "ann"}});
        ASSERT_EQ(statusOf(hub, "ann"), ParticipantStatus::approved);
        clock.advance(0.2);
        notifier->announceResponse(second, {{"id", "bea"}});
        EXPECT_EQ(statusOf(hub, "bea"), ParticipantStatus::pending);
        EXPECT_EQ(shown, 1);

        clock.advance(HubOwner::answerSettleSeconds);
        notifier->announceResponse(second, {{"id", "bea"}});
        EXPECT_EQ(statusOf(hub, "bea"),
                  std::string(second) == "allow" ? ParticipantStatus::approved : ParticipantStatus::denied);
        EXPECT_EQ(shown, 1);
    }
}

TEST_F(HubOwnerTest, QuitStopsTheServicesInOrderOnce) {
    auto owner = makeOwner(ServiceMode::withServices);
    Hub& hub = owner->state();
    ASSERT_TRUE(hub.server().listening());
    hub.liveViewController().switchPreview(true, LiveViewController::PermissionPrompt::ask);
    hub.usbController().setUsbPIN("123456");
    hub.usbController().connectUSB();
    ASSERT_TRUE(hub.usbController().tunnelRunning());

    owner->stopServices();
    EXPECT_EQ(quit.events,
              (std::vector<std::string>{"bluetooth while listening", "usb while listening", "live view while listening",
                                        "resume marks after the server stopped"}));
    EXPECT_FALSE(hub.server().listening());
    EXPECT_TRUE(hub.secureLAN().closed());

    owner->stopServices();
    EXPECT_EQ(quit.events.size(), 4u) << "a second quit stopped something again";
}

// Quitting asks only while devices are in the room, and only the presenter's
// own Quit; the question does not hold up the hub, and Cancel changes nothing.
TEST_F(HubOwnerTest, QuittingAsksFirstWhileDevicesAreConnected) {
    enum class Answer { none, quit, cancel };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Channel>> connected;  // id, channel
        bool skipConfirmation;
        bool reopen;
        Answer answer;
        std::string informative;  // "" when nothing is asked
        bool terminates;
        bool relaunches;
    };
    const std::string tail = " Quitting disconnects them and removes your drawings from the screen.";
    const auto wifi = Channel::network;
    const auto canvas = Channel::local;
    const Case cases[] = {
        {"nobody connected quits at once", {}, false, false, Answer::none, "", true, false},
        {"only the canvas window quits at once", {{"mac", canvas}}, false, false, Answer::none, "", true, false},
        {"one phone asks; Quit quits",
         {{"ann", wifi}, {"mac", canvas}},
         false,
         false,
         Answer::quit,
         "1 device is connected." + tail,
         true,
         false},
        {"three phones ask; Cancel keeps everything",
         {{"ann", wifi}, {"bo", wifi}, {"cy", wifi}},
         false,
         false,
         Answer::cancel,
         "3 devices are connected." + tail,
         false,
         false},
        // The update starts the new copy itself once this one has ended.
        {"an update's restart never asks", {{"ann", wifi}}, true, false, Answer::none, "", true, false},
        {"quit and reopen asks; Quit relaunches",
         {{"ann", wifi}},
         false,
         true,
         Answer::quit,
         "1 device is connected." + tail,
         true,
         true},
        {"quit and reopen cancelled cancels the restart",
         {{"ann", wifi}},
         false,
         true,
         Answer::cancel,
         "1 device is connected." + tail,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = makeOwner(ServiceMode::withServices);
        Hub& hub = owner->state();
        for (const auto& [id, channel] : c.connected) {
            hub.participants().registerDevice(id, std::string(64, 'a'), id, "iPhone", channel, Trust::askPresenter, "",
                                              Rejoin::fresh, clock.now());
            hub.connectionsController().approveController(id, ConnectionsController::Remember::never);
        }
        hub.connectionsController().refreshConnections(clock.now());
        ASSERT_EQ(hub.connectionsController().connectedPeople->size(), c.connected.size());
        std::vector<ui::QuitQuestion> asked;
        HubOwner::QuitAnswer answer;
        owner->askToQuit.listen([&](const ui::QuitQuestion& question, HubOwner::QuitAnswer a) {
            asked.push_back(question);
            if (a) answer = std::move(a);
        });
        int terminations = 0;
        owner->onTerminate.listen([&] { ++terminations; });

        if (c.reopen) {
            hub.quitAndReopen();
        } else if (c.skipConfirmation) {
            owner->quitOnItsOwnBehalf();
        } else {
            owner->quit();
        }
        ASSERT_EQ(asked.size(), c.informative.empty() ? 0u : 1u);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].message, "Quit Vellora?");
            EXPECT_EQ(asked[0].informative, c.informative);
            EXPECT_EQ(terminations, 0) << "quit before the presenter answered";
            // Another Quit while the question is open brings it forward; the
            // open question's answer stands.
            owner->quit();
            EXPECT_EQ(asked.size(), 2u);
            // The hub keeps serving while the question is open.
            EXPECT_TRUE(hub.server().listening());
            ASSERT_TRUE(answer);
            answer(c.answer == Answer::quit);
        }
        EXPECT_EQ(terminations, c.terminates ? 1 : 0);
        EXPECT_EQ(owner->relaunchRequested(), c.relaunches);
        if (!c.terminates) {
            EXPECT_EQ(hub.connectionsController().connectedPeople->size(), c.connected.size());
            EXPECT_TRUE(hub.server().listening());
            // A later plain Quit is not a restart.
            owner->askToQuit.listen([&](const ui::QuitQuestion&, HubOwner::QuitAnswer a) {
                if (a) a(true);
            });
            owner->quit();
            EXPECT_EQ(terminations, 1);
            EXPECT_FALSE(owner->relaunchRequested());
        }
    }
}

TEST_F(HubOwnerTest, AServerThatCannotListenIsReportedOncePerFailure) {
    // Another listener holds the port the hub wants.
    auto first = makeOwner(ServiceMode::withServices);
    const std::uint16_t taken = first->state().server().port();
    HubServices services(ServiceMode::withServices, loop, clock, settings);
    services.serverPort = taken;
    services.serverBind = BindAddress::loopbackOnly;
    HubOwner second(Hub::create(std::move(services)), [this](std::string_view line) { reported.emplace_back(line); });
    ASSERT_EQ(reported, std::vector<std::string>{std::string(userText(ServerStatus::failed))});

    // Trying again while the port is still taken says nothing new.
    second.state().startServer();
    EXPECT_EQ(reported.size(), 1u);

    // Once it listens and later fails again, that is news.
    first->stopServices();
    second.state().startServer();
    loop.runUntil([&] { return second.state().serverStatus.get() == ServerStatus::ready; }, 5);
    EXPECT_FALSE(second.state().serverFailed.get());
    second.state().serverStatusChanged("The listener failed.");
    EXPECT_EQ(reported.size(), 2u);
}

}  // namespace
}  // namespace vel

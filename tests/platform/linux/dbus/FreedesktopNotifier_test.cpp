#include "platform/linux/dbus/FreedesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/qt/QtMainQueue.h"
#include "support/FakeNotificationServer.h"
#include "support/QtTestLoop.h"
#include "support/SessionBusTest.h"

namespace vel {
namespace {

using test::runLoopUntil;
using UserInfo = std::map<std::string, std::string>;
using test::FakeNotificationServer;

struct FreedesktopNotifierTest : test::SessionBusTest {
    // A server on the bus, and a notifier that has heard its capabilities.
    void startServerAndNotifier() {
        server = std::make_unique<FakeNotificationServer>(address);
        ASSERT_TRUE(server->service.start());
        makeNotifier();
        ASSERT_TRUE(runLoopUntil([&] { return notifier->serverReadsMarkup().has_value(); }, 10));
    }

    void makeNotifier() {
        notifier = std::make_unique<FreedesktopNotifier>(queue, client->bus());
        notifier->onResponse.listen(
            [this](const std::string& action, const UserInfo& info) { responses.emplace_back(action, info); });
    }

    void postRequest(const std::string& id, const std::string& title,
                     NotificationSound sound = NotificationSound::play) {
        notifier->post("request-" + id, title, "Check this code matches their screen: 123456", "vellora.request",
                       {{"id", id}}, sound);
    }

    // Runs the loop until the server has seen n Notify calls and the
    // notifier has their answers.
    void waitForNotifies(std::size_t n) {
        ASSERT_TRUE(runLoopUntil(
            [&] { return server->notifies().size() >= n && server->service.held.empty() == !server->holdNotify; }, 10));
        roundTrip();
    }
    // A call and its answer on the notifier's own connection: answers arrive
    // in order, so everything the server answered before is handled after.
    void roundTrip() {
        auto ping = QDBusMessage::createMethodCall(FreedesktopNotifier::service, FreedesktopNotifier::path,
                                                   FreedesktopNotifier::interface, "GetCapabilities");
        QDBusPendingCallWatcher watcher(client->bus().asyncCall(ping));
        bool done = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { done = true; });
        ASSERT_TRUE(runLoopUntil([&] { return done; }, 10));
    }

    // Runs what the notifier posted to the main queue so far.
    void drainQueue() {
        bool done = false;
        queue.post([&] { done = true; });
        ASSERT_TRUE(runLoopUntil([&] { return done; }, 10));
    }

    QtMainQueue queue;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<FreedesktopNotifier> notifier;
    std::vector<std::pair<std::string, UserInfo>> responses;
};

TEST_F(FreedesktopNotifierTest, RequestsCarryTheirButtonsAndOurIdReplacesAndWithdraws) {
    startServerAndNotifier();
    postRequest("a", "Ann wants to draw");
    waitForNotifies(1);
    postRequest("a", "Ann wants to draw");
    waitForNotifies(2);
    notifier->post("note", "Saved", "Saved to your Library.", "", {}, NotificationSound::play);
    waitForNotifies(3);

    auto sent = server->notifies();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].app, "Vellora");
    EXPECT_EQ(sent[0].replaces, 0u);
    EXPECT_EQ(sent[0].summary, "Ann wants to draw");
    EXPECT_EQ(sent[0].body, "Check this code matches their screen: 123456");
    EXPECT_EQ(sent[0].actions, (QStringList{"default", "Open", "allow", "Allow", "deny", "Don't Allow"}));
    EXPECT_EQ(sent[0].hints.value("sound-name").toString(), "message-new-instant");
    EXPECT_EQ(sent[0].timeout, 0) << "a request waits for its answer";
    EXPECT_EQ(sent[0].hints.value("urgency").toInt(), 1);
    EXPECT_FALSE(sent[0].hints.contains("resident")) << "this server keeps no list to stay in";
    EXPECT_EQ(sent[2].timeout, -1) << "other notifications go as the server sees fit";
    EXPECT_FALSE(sent[2].hints.contains("urgency"));
    EXPECT_EQ(sent[1].replaces, 1u) << "posting the same id again must replace the shown one";
    EXPECT_EQ(sent[2].replaces, 0u);
    EXPECT_EQ(sent[2].actions, (QStringList{"default", "Open"})) << "only requests get Allow and Don't Allow";
    EXPECT_FALSE(sent[2].hints.contains("sound-name")) << "no sound without a category";

    notifier->withdraw("request-a");
    notifier->withdraw("request-unknown");
    ASSERT_TRUE(runLoopUntil([&] { return !server->closed().empty(); }, 10));
    roundTrip();
    EXPECT_EQ(server->closed(), (std::vector<uint>{1}));

    // After a withdrawal the same id shows a fresh notification.
    postRequest("a", "Ann wants to draw");
    waitForNotifies(4);
    EXPECT_EQ(server->notifies()[3].replaces, 0u);
}

// Where the server keeps notifications after they leave the screen, a
// request stays there until it is answered or withdrawn.
TEST_F(FreedesktopNotifierTest, ARequestStaysResidentWhereTheServerKeepsNotifications) {
    server = std::make_unique<FakeNotificationServer>(address);
    server->capabilities << "persistence";
    ASSERT_TRUE(server->service.start());
    makeNotifier();
    ASSERT_TRUE(runLoopUntil([&] { return notifier->serverReadsMarkup().has_value(); }, 10));
    postRequest("a", "Ann wants to draw");
    notifier->post("note", "Saved", "Saved to your Library.", "", {}, NotificationSound::play);
    waitForNotifies(2);
    const auto sent = server->notifies();
    EXPECT_TRUE(sent[0].hints.value("resident").toBool());
    EXPECT_EQ(sent[0].timeout, 0);
    EXPECT_FALSE(sent[1].hints.contains("resident"));
}

// At quit every request still shown is closed by the time the notifier
// returns: a close left queued would end with the program.
TEST_F(FreedesktopNotifierTest, AtQuitEveryShownRequestIsClosed) {
    startServerAndNotifier();
    postRequest("a", "Ann wants to draw");
    postRequest("b", "Bo wants to draw");
    waitForNotifies(2);
    // The server here shares the test's thread: it reads the close calls once
    // the notifier has stopped waiting for their answers.
    notifier->withdrawAllNow();
    ASSERT_TRUE(runLoopUntil([&] { return server->closed().size() == 2; }, 20));
    EXPECT_TRUE(server->shown.empty());
}

// The notification server on a thread of its own that takes a while over
// each close, as a desktop under load does. What it shows is read from the
// test's thread at any moment, without waiting for the server's.
class SlowServerThread final : public QThread {
public:
    SlowServerThread(QString address, int closeMs) : address_(std::move(address)), closeMs_(closeMs) {}
    ~SlowServerThread() override {
        quit();
        wait();
    }
    bool begin() {
        std::future<bool> started = started_.get_future();
        start();
        return started.get();
    }
    std::set<uint> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::size_t notifies() const {
        std::lock_guard lock(mutex_);
        return notifies_;
    }

protected:
    void run() override {
        FakeNotificationServer server(address_);
        auto notify = server.service.handlers["Notify"];
        server.service.handlers["Notify"] = [&, notify](const QDBusMessage& call) {
            auto reply = notify(call);
            publish(server, 1);
            return reply;
        };
        server.service.handlers["CloseNotification"] = [&](const QDBusMessage& call) {
            QThread::msleep(static_cast<unsigned long>(closeMs_));
            auto reply = server.answerClose(call);
            publish(server, 0);
            return std::optional(reply);
        };
        started_.set_value(server.service.start());
        exec();
    }

private:
    // Before the answer goes out.
    void publish(const FakeNotificationServer& server, std::size_t notified) {
        std::lock_guard lock(mutex_);
        shown_ = server.shown;
        notifies_ += notified;
    }

    QString address_;
    int closeMs_;
    std::promise<bool> started_;
    mutable std::mutex mutex_;
    std::set<uint> shown_;
    std::size_t notifies_ = 0;
};

// At quit the notifier returns only once the server has closed what it was
// asked to close, the closes sent just before among them: the program ends
// next, and a close still queued would end with it. A request posted after
// that is never shown.
TEST_F(FreedesktopNotifierTest, AtQuitASlowServerHasClosedEveryRequestWhenTheNotifierReturns) {
    SlowServerThread slow(address, 300);
    ASSERT_TRUE(slow.begin());
    makeNotifier();
    ASSERT_TRUE(runLoopUntil([&] { return notifier->serverReadsMarkup().has_value(); }, 10));

    // Both answered just before the quit.
    postRequest("a", "Ann wants to draw");
    postRequest("b", "Bo wants to draw");
    ASSERT_TRUE(runLoopUntil([&] { return slow.shown().size() == 2; }, 10));
    roundTrip();
    notifier->withdraw("request-a");
    notifier->withdraw("request-b");
    notifier->withdrawAllNow();
    EXPECT_TRUE(slow.shown().empty()) << slow.shown().size() << " shown";

    postRequest("c", "Cy wants to draw");
    roundTrip();
    EXPECT_TRUE(slow.shown().empty());
    EXPECT_EQ(slow.notifies(), 2u) << "a request was posted after the withdrawal at quit";

    // The next run's notifier quits with a request still on its way to the
    // screen: it is closed once its number is known.
    makeNotifier();
    postRequest("d", "Di wants to draw");
    notifier->withdrawAllNow();
    EXPECT_EQ(slow.notifies(), 3u);
    EXPECT_TRUE(slow.shown().empty());
}

// A request shown again or updated must not ring: no sound of ours, and
// servers that ring by themselves are asked not to.
TEST_F(FreedesktopNotifierTest, ASilentRequestAsksTheServerNotToRing) {
    startServerAndNotifier();
    postRequest("a", "Ann wants to draw", NotificationSound::play);
    waitForNotifies(1);
    postRequest("a", "Ann wants to draw", NotificationSound::silent);
    waitForNotifies(2);
    postRequest("b", "Bo wants to draw", NotificationSound::silent);
    waitForNotifies(3);

    const auto sent = server->notifies();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].hints.value("sound-name").toString(), "message-new-instant");
    EXPECT_FALSE(sent[0].hints.contains("suppress-sound"));
    for (std::size_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(sent[i].hints.contains("sound-name"));
        EXPECT_TRUE(sent[i].hints.value("suppress-sound").toBool());
    }
    EXPECT_EQ(sent[1].replaces, 1u) << "a silent update still replaces the shown request";
    EXPECT_EQ(sent[1].actions, sent[0].actions) << "a silent request keeps its buttons";
}

TEST_F(FreedesktopNotifierTest, ActionsReachOnResponseOnlyForOurNotificationsFromTheServer) {
    startServerAndNotifier();
    postRequest("a", "Ann wants to draw");
    waitForNotifies(1);
    const uint ours = 1;

    struct Case {
        const char* name;
        uint serverId;
        const char* action;
        bool fromImpostor;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"allow", ours, "allow", false, "allow"},
        {"deny", ours, "deny", false, "deny"},
        {"the notification itself", ours, "default", false, ""},
        {"another action passes through", ours, "snooze", false, "snooze"},
        {"another program's notification", 77, "allow", false, std::nullopt},
        {"a peer that is not the server", ours, "allow", true, std::nullopt},
    };
    test::FakeBusService impostor(address, "org.example.Impostor", FreedesktopNotifier::path,
                                  FreedesktopNotifier::interface);
    ASSERT_TRUE(impostor.start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        responses.clear();
        const QList<QVariant> args{QVariant::fromValue(c.serverId), QString(c.action)};
        if (c.fromImpostor)
            impostor.emitSignal("ActionInvoked", args);
        else
            server->service.emitSignal("ActionInvoked", args);
        // A later signal from the server marks the end of this case.
        server->service.emitSignal("ActionInvoked", {QVariant::fromValue(ours), QString("fence")});
        ASSERT_TRUE(runLoopUntil([&] { return !responses.empty() && responses.back().first == "fence"; }, 10));
        responses.pop_back();
        if (c.expected) {
            ASSERT_EQ(responses.size(), 1u);
            EXPECT_EQ(responses[0].first, *c.expected);
            EXPECT_EQ(responses[0].second, (UserInfo{{"id", "a"}}));
        } else {
            EXPECT_TRUE(responses.empty());
        }
    }
}

TEST_F(FreedesktopNotifierTest, ASlowServerNeverShowsAWithdrawnOrDoubledNotification) {
    startServerAndNotifier();
    server->holdNotify = true;
    postRequest("a", "Ann wants to draw");
    postRequest("a", "Ann wants to draw (again)");
    postRequest("b", "Ben wants to draw");
    ASSERT_TRUE(runLoopUntil([&] { return server->service.held.size() == 2; }, 10));
    notifier->withdraw("request-b");
    roundTrip();
    EXPECT_EQ(server->notifies().size(), 2u) << "a second post waits for the first one's number";

    server->holdNotify = false;
    server->answerHeld();
    ASSERT_TRUE(runLoopUntil([&] { return server->notifies().size() == 3 && !server->closed().empty(); }, 10));
    roundTrip();
    auto sent = server->notifies();
    EXPECT_EQ(sent[2].summary, "Ann wants to draw (again)");
    EXPECT_EQ(sent[2].replaces, 1u);
    EXPECT_EQ(server->closed(), (std::vector<uint>{2})) << "b was withdrawn before its number came";
    EXPECT_EQ(server->shown, (std::set<uint>{1}));
}

TEST_F(FreedesktopNotifierTest, AnAnswerThatOvertakesTheReplyNamingItStillCounts) {
    startServerAndNotifier();
    server->holdNotify = true;
    postRequest("a", "Ann wants to draw");
    ASSERT_TRUE(runLoopUntil([&] { return server->service.held.size() == 1; }, 10));
    // The server answers for the number it is about to hand out, before the
    // reply that tells us the number has been handled.
    server->service.emitSignal("ActionInvoked", {QVariant::fromValue(1u), QString("allow")});
    server->service.emitSignal("ActionInvoked", {QVariant::fromValue(77u), QString("deny")});
    roundTrip();
    EXPECT_TRUE(responses.empty()) << "nothing is known about number 1 yet";

    server->holdNotify = false;
    server->answerHeld();
    ASSERT_TRUE(runLoopUntil([&] { return !responses.empty(); }, 10));
    roundTrip();
    ASSERT_EQ(responses.size(), 1u) << "another program's number stays another program's";
    EXPECT_EQ(responses[0].first, "allow");
    EXPECT_EQ(responses[0].second, (UserInfo{{"id", "a"}}));
}

TEST_F(FreedesktopNotifierTest, BodiesAreEscapedUnlessTheServerShowsThemAsPlainText) {
    struct Case {
        const char* name;
        QStringList capabilities;
        QString expected;
    };
    const Case cases[] = {
        {"markup server",
         {"actions", "body", "body-markup"},
         "&lt;b&gt;Ann&lt;/b&gt; &amp; &lt;img src=&quot;x&quot;/&gt;"},
        {"plain server", {"actions", "body"}, "<b>Ann</b> & <img src=\"x\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_unique<FakeNotificationServer>(address);
        server->capabilities = c.capabilities;
        ASSERT_TRUE(server->service.start());
        makeNotifier();
        ASSERT_TRUE(runLoopUntil([&] { return notifier->serverReadsMarkup().has_value(); }, 10));
        notifier->post("x", "Title", "<b>Ann</b> & <img src=\"x\"/>", "", {}, NotificationSound::play);
        waitForNotifies(1);
        EXPECT_EQ(server->notifies()[0].body, c.expected);
        notifier.reset();
        server.reset();
    }
}

TEST_F(FreedesktopNotifierTest, ClosedNotificationsAreForgottenAndAreNoAnswer) {
    startServerAndNotifier();
    postRequest("a", "Ann wants to draw");
    waitForNotifies(1);
    // The presenter dismisses it.
    server->shown.erase(1);
    server->service.emitSignal("NotificationClosed", {QVariant::fromValue(1u), QVariant::fromValue(2u)});
    server->service.emitSignal("ActionInvoked", {QVariant::fromValue(1u), QString("allow")});
    roundTrip();
    drainQueue();
    EXPECT_TRUE(responses.empty()) << "a dismissed notification answered nothing, and its number is no longer ours";
    postRequest("a", "Ann wants to draw");
    waitForNotifies(2);
    EXPECT_EQ(server->notifies()[1].replaces, 0u);
    notifier->withdraw("request-a");
    ASSERT_TRUE(runLoopUntil([&] { return !server->closed().empty(); }, 10));
    EXPECT_EQ(server->closed(), (std::vector<uint>{2}));
}

TEST_F(FreedesktopNotifierTest, WithoutAServerOrABusNothingHappensAndNothingFails) {
    makeNotifier();
    EXPECT_TRUE(notifier->connected());
    postRequest("a", "Ann wants to draw");
    notifier->withdraw("request-a");
    postRequest("b", "Ben wants to draw");
    roundTrip();
    drainQueue();
    EXPECT_TRUE(responses.empty());
    EXPECT_FALSE(notifier->serverReadsMarkup().has_value());

    FreedesktopNotifier offline(queue, QDBusConnection(QStringLiteral("vellora-no-such-connection")));
    EXPECT_FALSE(offline.connected());
    offline.post("request-a", "Ann wants to draw", "", "vellora.request", {{"id", "a"}}, NotificationSound::play);
    offline.withdraw("request-a");
}

}  // namespace
}  // namespace vel

#include "platform/linux/dbus/PortalGlobalShortcuts.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QStringList>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/qt/QtMainQueue.h"
#include "support/FakeBusService.h"
#include "support/QtTestLoop.h"
#include "support/SessionBusTest.h"

// The portal's a(sa{sv}) entries as the desktop writes them.
struct PortalEntry {
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalEntry)

QDBusArgument& operator<<(QDBusArgument& argument, const PortalEntry& entry) {
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalEntry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

namespace vel {
namespace {

using test::runLoopUntil;

// The GlobalShortcuts portal as its published interface describes it: each
// method answers with a Request object that later says Response; sessions
// are made by CreateSession; BindShortcuts answers with the shortcuts as the
// desktop bound them (KDE names the Super key Meta); Activated says a key
// was pressed.
struct FakePortal {
    explicit FakePortal(const QString& address)
        : service(address, PortalGlobalShortcuts::service, PortalGlobalShortcuts::path,
                  PortalGlobalShortcuts::interface) {
        qDBusRegisterMetaType<PortalEntry>();
        qDBusRegisterMetaType<QList<PortalEntry>>();
        service.handlers["Get"] = [](const QDBusMessage& call) {
            return call.createReply(QVariant::fromValue(QDBusVariant(1u)));
        };
        service.handlers["CreateSession"] = [this](const QDBusMessage& call) {
            const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments().at(0));
            session = "/org/freedesktop/portal/desktop/session/" + sender(call) + "/" +
                      options.value("session_handle_token").toString();
            return answer(call, options.value("handle_token").toString(), QVariantMap{{"session_handle", session}});
        };
        service.handlers["BindShortcuts"] = [this](const QDBusMessage& call) {
            boundSession = call.arguments().at(0).value<QDBusObjectPath>().path();
            bound = qdbus_cast<QList<PortalEntry>>(call.arguments().at(1).value<QDBusArgument>());
            QList<PortalEntry> given;
            for (const PortalEntry& entry : bound) {
                QStringList keys = entry.properties.value("preferred_trigger").toString().split('+');
                for (QString& key : keys)
                    key = key == "CTRL" ? "Ctrl" : key == "ALT" ? "Alt" : key == "LOGO" ? "Meta" : key.toUpper();
                given.push_back({entry.id,
                                 {{"description", entry.properties.value("description")},
                                  {"trigger_description", keys.join('+')}}});
            }
            const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments().at(3));
            return answer(call, options.value("handle_token").toString(),
                          QVariantMap{{"shortcuts", QVariant::fromValue(given)}});
        };
    }

    static QString sender(const QDBusMessage& call) {
        QString name = call.service();
        name.remove(0, 1);
        return name.replace('.', '_');
    }

    // The Request's path now, its Response right after.
    QDBusMessage answer(const QDBusMessage& call, const QString& token, const QVariantMap& results) {
        const QString request = "/org/freedesktop/portal/desktop/request/" + sender(call) + "/" + token;
        QDBusMessage response = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        response.setArguments({0u, results});
        pending.push_back(response);
        return call.createReply(QVariant::fromValue(QDBusObjectPath(request)));
    }
    // Says the Responses of the requests answered so far.
    void respond() {
        for (const QDBusMessage& response : pending) service.send(response);
        pending.clear();
    }

    test::FakeBusService service;
    QString session;
    QString boundSession;
    QList<PortalEntry> bound;
    std::vector<QDBusMessage> pending;
};

struct PortalGlobalShortcutsTest : test::SessionBusTest {
    QtMainQueue queue;
};

TEST_F(PortalGlobalShortcutsTest, TheShortcutsAreBoundThroughThePortalAndItsKeysRunTheirActions) {
    // Asked as the program asks at start, waiting for the answer; the
    // stand-in answers on this thread meanwhile.
    const auto offered = [&] {
        auto answer = std::async(std::launch::async, [&] { return PortalGlobalShortcuts::offered(client->bus()); });
        runLoopUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10);
        return answer.get();
    };
    EXPECT_FALSE(offered());
    FakePortal portal(address);
    ASSERT_TRUE(portal.service.start());
    EXPECT_TRUE(offered());

    PortalGlobalShortcuts shortcuts(queue, client->bus());
    std::vector<std::uint32_t> fired;
    GlobalHotKeysPort::Actions actions;
    for (const HotKeyRow& row : hotKeyRows(HotKeySet::shortcuts))
        actions[row.id] = [&fired, id = row.id] { fired.push_back(id); };
    int changes = 0;
    shortcuts.onTriggersChanged = [&] { ++changes; };
    shortcuts.registerKeys(HotKeySet::shortcuts, actions);
    // Escape is the X11 grab's alone.
    shortcuts.registerKeys(HotKeySet::escape, {{1, [] {}}});

    ASSERT_TRUE(runLoopUntil([&] { return !portal.pending.empty(); }, 10));
    EXPECT_TRUE(portal.service.callsOf("BindShortcuts").empty()) << "bound before the session was made";
    portal.respond();
    ASSERT_TRUE(runLoopUntil([&] { return portal.service.callsOf("BindShortcuts").size() == 1; }, 10));
    EXPECT_EQ(portal.boundSession, portal.session);
    ASSERT_EQ(portal.bound.size(), 12);
    const auto rows = hotKeyRows(HotKeySet::shortcuts);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(portal.bound[static_cast<int>(i)].id.toStdString(), rows[i].action);
        EXPECT_EQ(portal.bound[static_cast<int>(i)].properties.value("description").toString().toStdString(),
                  rows[i].title);
    }
    EXPECT_EQ(portal.bound[0].properties.value("preferred_trigger").toString(), "CTRL+ALT+LOGO+d");
    EXPECT_EQ(portal.bound[3].properties.value("preferred_trigger").toString(), "CTRL+ALT+LOGO+0");

    // The chords as the desktop reports them.
    ASSERT_TRUE(runLoopUntil([&] { return !portal.pending.empty(); }, 10));
    portal.respond();
    ASSERT_TRUE(runLoopUntil([&] { return changes == 1; }, 10));
    ASSERT_EQ(shortcuts.triggers().size(), 12u);
    EXPECT_EQ(shortcuts.triggers().at(1), "Ctrl+Alt+Meta+D");

    // A key pressed in any app.
    portal.service.emitSignal("Activated", {QVariant::fromValue(QDBusObjectPath(portal.session)),
                                            QString("toggle-whiteboard"), qulonglong(7), QVariantMap()});
    ASSERT_TRUE(runLoopUntil([&] { return !fired.empty(); }, 10));
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{6}));
    // Another program's session, and a name that is no shortcut of ours.
    portal.service.emitSignal("Activated",
                              {QVariant::fromValue(QDBusObjectPath("/org/freedesktop/portal/desktop/session/1_9/x")),
                               QString("undo"), qulonglong(8), QVariantMap()});
    portal.service.emitSignal("Activated", {QVariant::fromValue(QDBusObjectPath(portal.session)),
                                            QString("format-disk"), qulonglong(9), QVariantMap()});
    portal.service.emitSignal("Activated", {QVariant::fromValue(QDBusObjectPath(portal.session)), QString("undo"),
                                            qulonglong(10), QVariantMap()});
    ASSERT_TRUE(runLoopUntil([&] { return fired.size() >= 2; }, 10));
    runLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{6, 2}));

    // Switched off: the keys do nothing any more.
    shortcuts.unregisterAll();
    EXPECT_TRUE(shortcuts.triggers().empty());
    portal.service.emitSignal("Activated", {QVariant::fromValue(QDBusObjectPath(portal.session)), QString("undo"),
                                            qulonglong(11), QVariantMap()});
    runLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(fired.size(), 2u);
}

}  // namespace
}  // namespace vel

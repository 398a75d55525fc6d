#pragma once

// An AT-SPI bus of the test's own and a client for it that reads and drives
// another process's accessibility tree, as a screen reader does. The session
// bus is private (PrivateBus) and starts the real at-spi-bus-launcher on
// demand, which runs the accessibility bus and its registry; a program under
// test that gets environment() registers there. The client speaks the AT-SPI
// D-Bus interfaces directly, with no cache, so every read is the program's
// current answer. It needs the test's QCoreApplication (test::qtApp()).

#include <atspi/atspi-constants.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/PrivateBus.h"
#include "support/QtTestLoop.h"

namespace vel::test {

// One object of an application's tree: its bus name and object path.
struct AtSpiNode {
    QString service;
    QString path;
    bool operator==(const AtSpiNode&) const = default;
};

class AtSpi {
public:
    static constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
    static constexpr const char* launcher = "/usr/libexec/at-spi-bus-launcher";

    // Why the buses cannot run here, or nullopt when they can.
    static std::optional<std::string> missing() {
        if (!test::PrivateBus::available()) return "dbus-daemon is not installed";
        if (::access(launcher, X_OK) != 0) return "at-spi2-core is not installed";
        return std::nullopt;
    }

    AtSpi() : bus_(test::PrivateBus::Type::session, {serviceFile()}) {}
    ~AtSpi() {
        if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
    }
    AtSpi(const AtSpi&) = delete;
    AtSpi& operator=(const AtSpi&) = delete;

    // The private session bus, for other services a test puts beside the
    // accessibility bus.
    const std::string& sessionAddress() const { return bus_.address(); }

    // Starts the session bus, has it start the accessibility bus, and
    // connects to the latter; false with the reason in `failure`.
    bool start() {
        test::qtApp();
        const std::string session = bus_.start();
        if (session.empty()) return fail("the private session bus did not start");
        static std::atomic<int> serial{0};
        const QString sessionName = QStringLiteral("vel-atspi-session-%1").arg(++serial);
        QDBusConnection sessionBus = QDBusConnection::connectToBus(QString::fromStdString(session), sessionName);
        if (!sessionBus.isConnected()) return fail("cannot connect to the private session bus");
        // The first call starts the launcher, which answers once its bus runs.
        const QDBusMessage reply = sessionBus.call(
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"), QDBus::Block,
            30000);
        QDBusConnection::disconnectFromBus(sessionName);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return fail("the accessibility bus did not start: " + reply.errorMessage().toStdString());
        address_ = reply.arguments().at(0).toString();
        connectionName_ = QStringLiteral("vel-atspi-%1").arg(++serial);
        if (!connection().isConnected()) return fail("cannot connect to the accessibility bus");
        return true;
    }

    // What a program under test needs to show its tree here: the private
    // session bus, and Qt's bridge on even without a screen reader running.
    // Entries replace those of the same name in `base`.
    std::vector<std::string> environment(std::vector<std::string> base = {}) const {
        const std::vector<std::string> ours{"DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
                                            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_ACCESSIBILITY=1"};
        std::erase_if(base, [&](const std::string& entry) {
            const std::string key = entry.substr(0, entry.find('=') + 1);
            for (const std::string& o : ours)
                if (o.starts_with(key)) return true;
            return false;
        });
        base.insert(base.end(), ours.begin(), ours.end());
        return base;
    }

    // The root of the registered application named `name`, waiting for it to
    // register.
    std::optional<AtSpiNode> application(const QString& name, double limitSeconds = 30) {
        std::optional<AtSpiNode> found;
        waitFor(
            [&] {
                for (const AtSpiNode& app : children({"org.a11y.atspi.Registry", rootPath}))
                    if (this->name(app) == name) {
                        found = app;
                        return true;
                    }
                return false;
            },
            limitSeconds);
        return found;
    }

    // The first node below `root`, depth first, of the role and for which
    // `matches` holds on its name; waits until one shows.
    std::optional<AtSpiNode> find(const AtSpiNode& root, AtspiRole role,
                                  const std::function<bool(const QString&)>& matches, double limitSeconds = 20) {
        std::optional<AtSpiNode> found;
        waitFor(
            [&] {
                found = search(root, role, matches, 0);
                return found.has_value();
            },
            limitSeconds);
        return found;
    }
    std::optional<AtSpiNode> find(const AtSpiNode& root, AtspiRole role, const QString& name,
                                  double limitSeconds = 20) {
        return find(
            root, role, [&](const QString& n) { return n == name; }, limitSeconds);
    }

    // The node below `root` that has the keyboard focus, if any: the
    // deepest, since a container around it reports the focus too. Only the
    // branches on screen are searched.
    std::optional<AtSpiNode> focused(const AtSpiNode& root, int depth = 0) {
        if (depth > 40) return std::nullopt;
        for (const AtSpiNode& child : children(root)) {
            const bool here = hasState(child, ATSPI_STATE_FOCUSED);
            if (!here && !hasState(child, ATSPI_STATE_SHOWING)) continue;
            if (auto below = focused(child, depth + 1)) return below;
            if (here) return child;
        }
        return std::nullopt;
    }

    std::vector<AtSpiNode> children(const AtSpiNode& node) {
        std::vector<AtSpiNode> out;
        const QDBusMessage reply = call(node, "org.a11y.atspi.Accessible", "GetChildren");
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath path;
            list.beginStructure();
            list >> service >> path;
            list.endStructure();
            out.push_back({service, path.path()});
        }
        list.endArray();
        return out;
    }

    QString name(const AtSpiNode& node) { return property(node, "Name").toString(); }
    // The whole text of a node with the Text interface (a field's contents).
    QString text(const AtSpiNode& node) {
        const QDBusMessage reply =
            call(node, "org.a11y.atspi.Text", "GetText", {QVariant::fromValue(0), QVariant::fromValue(-1)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments().at(0).toString();
    }
    QString description(const AtSpiNode& node) { return property(node, "Description").toString(); }

    std::optional<AtspiRole> role(const AtSpiNode& node) {
        const QDBusMessage reply = call(node, "org.a11y.atspi.Accessible", "GetRole");
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return static_cast<AtspiRole>(reply.arguments().at(0).toUInt());
    }

    bool hasState(const AtSpiNode& node, AtspiStateType state) {
        const QDBusMessage reply = call(node, "org.a11y.atspi.Accessible", "GetState");
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
        const QDBusArgument words = reply.arguments().at(0).value<QDBusArgument>();
        std::vector<std::uint32_t> bits;
        words.beginArray();
        while (!words.atEnd()) {
            std::uint32_t word = 0;
            words >> word;
            bits.push_back(word);
        }
        words.endArray();
        const auto index = static_cast<std::size_t>(state);
        return index / 32 < bits.size() && (bits[index / 32] >> (index % 32)) & 1u;
    }

    struct Extents {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Where the node is on the screen, for a test that clicks it as a person would.
    std::optional<Extents> extents(const AtSpiNode& node) {
        const QDBusMessage reply = call(node, "org.a11y.atspi.Component", "GetExtents",
                                        {QVariant::fromValue(static_cast<uint>(ATSPI_COORD_TYPE_SCREEN))});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        const QDBusArgument box = reply.arguments().at(0).value<QDBusArgument>();
        Extents e;
        box.beginStructure();
        box >> e.x >> e.y >> e.width >> e.height;
        box.endStructure();
        return e;
    }

    // The node's action names, in order.
    std::vector<QString> actions(const AtSpiNode& node) {
        std::vector<QString> out;
        const QDBusMessage reply = call(node, "org.a11y.atspi.Action", "GetActions");
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString actionName, description, keys;
            list.beginStructure();
            list >> actionName >> description >> keys;
            list.endStructure();
            out.push_back(actionName);
        }
        list.endArray();
        return out;
    }

    // Performs the action whose name is one of `names` (any case), as an
    // assistive tool would; false when the node has none or refuses it.
    bool act(const AtSpiNode& node, const std::vector<QString>& names) {
        const std::vector<QString> offered = actions(node);
        for (std::size_t i = 0; i < offered.size(); ++i)
            for (const QString& wanted : names)
                if (offered[i].compare(wanted, Qt::CaseInsensitive) == 0) {
                    const QDBusMessage reply =
                        call(node, "org.a11y.atspi.Action", "DoAction", {QVariant::fromValue(static_cast<int>(i))});
                    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                           reply.arguments().at(0).toBool();
                }
        return false;
    }
    bool press(const AtSpiNode& node) { return act(node, {"Press", "click", "press"}); }
    // Opens the menu named `menu` below `root` and chooses its item `item`
    // once the menu shows it; false when either was not there.
    bool choose(const AtSpiNode& root, const QString& menu, const QString& item) {
        const auto opener = find(root, ATSPI_ROLE_MENU_ITEM, menu);
        if (!opener || !press(*opener)) return false;
        const auto entry = find(root, ATSPI_ROLE_MENU_ITEM, item);
        if (!entry) return false;
        waitFor([&] { return hasState(*entry, ATSPI_STATE_SHOWING); }, 20);
        return press(*entry);
    }
    bool toggle(const AtSpiNode& node) { return act(node, {"Toggle", "toggle", "Press", "click"}); }

    // Turns the test's loop until done() holds or the limit passes. The
    // program answers on its own schedule; the limit is a safety net.
    static bool waitFor(const std::function<bool()>& done, double limitSeconds) {
        return test::runLoopUntil(done, limitSeconds);
    }

    std::string failure;

private:
    static std::filesystem::path serviceFile() { return "/usr/share/dbus-1/services/org.a11y.Bus.service"; }

    QDBusConnection connection() const { return QDBusConnection::connectToBus(address_, connectionName_); }

    QDBusMessage call(const AtSpiNode& node, const char* interface, const char* method,
                      const QList<QVariant>& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        message.setArguments(arguments);
        return connection().call(message, QDBus::Block, 10000);
    }

    QVariant property(const AtSpiNode& node, const char* name) {
        const QDBusMessage reply = call(node, "org.freedesktop.DBus.Properties", "Get",
                                        {QStringLiteral("org.a11y.atspi.Accessible"), QString::fromLatin1(name)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments().at(0).value<QDBusVariant>().variant();
    }

    std::optional<AtSpiNode> search(const AtSpiNode& node, AtspiRole wanted,
                                    const std::function<bool(const QString&)>& matches, int depth) {
        // Deep enough for any window of ours; a cycle in a broken tree ends here.
        if (depth > 40) return std::nullopt;
        for (const AtSpiNode& child : children(node)) {
            if (role(child) == wanted && matches(name(child))) return child;
            if (auto below = search(child, wanted, matches, depth + 1)) return below;
        }
        return std::nullopt;
    }

    bool fail(const std::string& why) {
        failure = why;
        return false;
    }

    test::PrivateBus bus_;
    QString address_;
    QString connectionName_;
};

}  // namespace vel::test

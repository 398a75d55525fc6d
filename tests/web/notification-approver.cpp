// The presenter's side of a connection request, for tests that drive the
// program from another language: a private session bus with a notification
// server on it, which reports each notification the program shows and clicks
// the action it is told to.
//
// Prints {"bus": <address>} first, then one line per notification:
// {"id": n, "summary": ..., "body": ..., "actions": [...]}. Reads lines
// {"id": n, "action": "allow"} and answers that notification with the action.
// Ends when its standard input ends.
//
// Started with "--settings", the bus also carries the accessibility bus, and
// the first line adds "environment": what the program needs to show its
// windows there. The presenter then also uses the settings window: a line
// {"tool": "Laser pointer", "shown": false} opens Vellora > Settings…, goes to
// Tools and sets that tool's switch; the answer is {"tool": ..., "shown": b}
// with the switch as it then is, or {"tool": ..., "error": ...}.

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "support/AtSpi.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateBus.h"
#include "support/QtTestLoop.h"

namespace {

using vel::test::AtSpi;
using vel::test::AtSpiNode;

void printLine(const QJsonObject& object) {
    std::cout << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

enum class Windows { untouched, settings };

// The presenter at the settings window, through the accessibility bus.
class SettingsHand {
public:
    explicit SettingsHand(AtSpi& atspi) : atspi_(atspi) {}

    QJsonObject setTool(const QString& tool, bool shown) {
        const auto error = [&](const char* why) { return QJsonObject{{"tool", tool}, {"error", why}}; };
        if (!app_) app_ = atspi_.application("Vellora");
        if (!app_) return error("the program never registered on the accessibility bus");
        // The window stays open between orders, as a presenter leaves it.
        auto window = atspi_.find(*app_, ATSPI_ROLE_FRAME, "Vellora Settings", 0.5);
        if (!window) {
            if (!atspi_.choose(*app_, "Vellora", "Settings\u2026")) return error("no Vellora > Settings… menu");
            window = atspi_.find(*app_, ATSPI_ROLE_FRAME, "Vellora Settings");
        }
        if (!window) return error("the settings window did not open");
        const auto tab = atspi_.find(*window, ATSPI_ROLE_PAGE_TAB, "Tools");
        if (!tab || !atspi_.press(*tab)) return error("no Tools tab");
        const auto box = atspi_.find(*window, ATSPI_ROLE_CHECK_BOX, tool);
        if (!box) return error("no switch of that name on the Tools tab");
        // The tab may build its rows again once the toolbar changes: the
        // switch is looked up anew each time.
        const auto checked = [&] {
            const auto now = atspi_.find(*window, ATSPI_ROLE_CHECK_BOX, tool, 1);
            return now && atspi_.hasState(*now, ATSPI_STATE_CHECKED);
        };
        if (checked() != shown && !atspi_.toggle(*box)) return error("the switch did not toggle");
        AtSpi::waitFor([&] { return checked() == shown; }, 20);
        return {{"tool", tool}, {"shown", checked()}};
    }

private:
    AtSpi& atspi_;
    std::optional<AtSpiNode> app_;
};

}  // namespace

int main(int argc, char** argv) {
    // One application for the process, shared with the accessibility client.
    QCoreApplication& app = vel::test::qtApp();
    const Windows windows =
        argc > 1 && std::strcmp(argv[1], "--settings") == 0 ? Windows::settings : Windows::untouched;
    if (!vel::test::PrivateBus::available()) {
        std::cerr << "dbus-daemon is not installed\n";
        return 2;
    }
    // With the settings window, the bus is the accessibility client's own,
    // which starts the accessibility bus on it.
    vel::test::PrivateBus plainBus;
    std::unique_ptr<AtSpi> atspi;
    QJsonObject first;
    QString address;
    if (windows == Windows::settings) {
        if (auto why = AtSpi::missing()) {
            std::cerr << *why << "\n";
            return 2;
        }
        atspi = std::make_unique<AtSpi>();
        if (!atspi->start()) {
            std::cerr << atspi->failure << "\n";
            return 1;
        }
        address = QString::fromStdString(atspi->sessionAddress());
        QJsonObject environment;
        for (const std::string& entry : atspi->environment()) {
            const auto equals = entry.find('=');
            environment.insert(QString::fromStdString(entry.substr(0, equals)),
                               QString::fromStdString(entry.substr(equals + 1)));
        }
        first.insert("environment", environment);
    } else {
        address = QString::fromStdString(plainBus.start());
    }
    if (address.isEmpty()) return 1;
    first.insert("bus", address);
    vel::test::FakeNotificationServer server(address);
    server.service.handlers["Notify"] = [&server](const QDBusMessage& call) -> std::optional<QDBusMessage> {
        const uint id = server.number(call);
        const auto a = call.arguments();
        printLine({{"id", static_cast<qint64>(id)},
                   {"summary", a.value(3).toString()},
                   {"body", a.value(4).toString()},
                   {"actions", QJsonArray::fromStringList(a.value(5).toStringList())}});
        return call.createReply(QVariant::fromValue(id));
    };
    if (!server.service.start()) return 1;
    printLine(first);
    std::optional<SettingsHand> hand;
    if (atspi) hand.emplace(*atspi);

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const auto line = QByteArray::fromStdString(pending.substr(0, end));
            pending.erase(0, end + 1);
            const auto order = QJsonDocument::fromJson(line).object();
            if (order.contains("tool")) {
                // The window is driven while the loop turns; the next
                // order waits until this one is answered.
                input.setEnabled(false);
                printLine(hand ? hand->setTool(order.value("tool").toString(), order.value("shown").toBool())
                               : QJsonObject{{"tool", order.value("tool")}, {"error", "started without --settings"}});
                input.setEnabled(true);
                continue;
            }
            const auto id = static_cast<uint>(order.value("id").toInteger());
            server.service.emitSignal("ActionInvoked",
                                      {QVariant::fromValue(id), QVariant(order.value("action").toString())});
        }
    });
    return app.exec();
}

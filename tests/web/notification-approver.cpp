// The presenter's side of a connection request, for tests that drive the
// program from another language: a private session bus with a notification
// server on it, which reports each notification the program shows and clicks
// the action it is told to.
//
// Prints {"bus": <address>} first, then one line per notification:
// {"id": n, "summary": ..., "body": ..., "actions": [...]}. Reads lines
// {"id": n, "action": "allow"} and answers that notification with the action.
// Ends when its standard input ends.

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <unistd.h>

#include <iostream>
#include <string>

#include "support/FakeNotificationServer.h"
#include "support/PrivateBus.h"

namespace {

void printLine(const QJsonObject& object) {
    std::cout << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!vel::test::PrivateBus::available()) {
        std::cerr << "dbus-daemon is not installed\n";
        return 2;
    }
    vel::test::PrivateBus bus;
    const QString address = QString::fromStdString(bus.start());
    if (address.isEmpty()) return 1;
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
    printLine({{"bus", address}});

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
            const auto id = static_cast<uint>(order.value("id").toInteger());
            server.service.emitSignal("ActionInvoked",
                                      {QVariant::fromValue(id), QVariant(order.value("action").toString())});
        }
    });
    return app.exec();
}

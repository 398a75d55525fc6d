// The Vellora program: the hub with its services on the Qt event loop,
// headless for now (the windows, tray and overlay come later).

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/MacState.h"
#include "base/Clock.h"
#include "platform/linux/dbus/FreedesktopNotifier.h"
#include "platform/linux/dbus/LogindSleepInhibitor.h"
#include "platform/linux/dnssd/AvahiPublisher.h"
#include "platform/linux/network/LinuxNetworkInterfaces.h"
#include "platform/linux/network/QrencodeEncoder.h"
#include "platform/linux/qt/QtMainQueue.h"
#include "platform/linux/secrets/SecretStoreFactory.h"
#include "platform/linux/settings/JsonFileSettings.h"
#include "shell/AppDelegate.h"
#include "shell/CommandLine.h"
#include "shell/SingleInstance.h"
#include "shell/TerminationSignals.h"

namespace {

// The computer's name as the network knows it; "" lets the hub say "Mac".
std::string localHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vel;

    std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = parseCommandLine(arguments);
    if (const auto* problem = std::get_if<CommandLineProblem>(&parsed)) {
        std::cerr << userText(problem->error, problem->argument) << '\n';
        return 2;
    }
    const ShellOptions options = std::get<ShellOptions>(parsed);
    if (options.action == ShellOptions::Action::showHelp) {
        std::cout << usageText();
        return 0;
    }

    // A second copy hands over to the first and ends without a word: two
    // copies would share one settings file and one secret store.
    std::unique_ptr<SingleInstance> instance;
    if (const auto folder = SingleInstance::defaultFolder()) {
        instance = SingleInstance::claim(*folder);
        if (!instance) {
            SingleInstance::askRunningCopyToShow(*folder);
            return 0;
        }
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vellora"));

    QtMainQueue queue;
    SystemClock clock;
    JsonFileSettings settings;

    // Installed before the server listens: a signal that arrives while the
    // hub is being built waits in the pipe until the loop runs, instead of
    // killing the process before the resume marks are written.
    std::unique_ptr<AppDelegate> delegate;
    TerminationSignals terminationSignals(queue, [&](int) {
        // A second signal during shutdown changes nothing.
        if (delegate) delegate->willTerminate();
        QCoreApplication::quit();
    });

    if (instance) {
        instance->listen(queue, [&] {
            if (delegate) delegate->show();
        });
    }

    MacStateServices services(ServiceMode::withServices, queue, clock, settings);
    services.secrets = openPlatformSecretStore().store;
    services.dnsSd = std::make_shared<AvahiPublisher>(queue);
    services.network = std::make_shared<LinuxNetworkInterfaces>();
    services.qr = std::make_shared<QrencodeEncoder>();
    services.notifier = std::make_shared<FreedesktopNotifier>(queue, QDBusConnection::sessionBus());
    services.sleepInhibitor = std::make_shared<LogindSleepInhibitor>(queue, QDBusConnection::systemBus());
    services.hostName = localHostName();
    services.serverPort = options.port;

    delegate = std::make_unique<AppDelegate>(MacState::create(std::move(services)),
                                             [](std::string_view line) { std::cerr << line << std::endl; });

    const int status = QCoreApplication::exec();
    delegate->willTerminate();
    // The hub and the hand-over socket go before the loop, clock and
    // settings they refer to.
    delegate.reset();
    instance.reset();
    return status;
}

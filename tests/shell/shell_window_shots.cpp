// The shell's own small windows drawn for fixed states, for a person to look
// at: a device's request window (a phone with its code, and an unencrypted
// browser guest) and the question before quitting. scripts/screenshots.sh
// runs it.

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>

#include "app/ConnectionsController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "base/MemorySettings.h"
#include "base/PollLoop.h"
#include "shell/QuitPrompt.h"
#include "shell/RequestWindows.h"
#include "support/HubFixture.h"
#include "ui/main/Menus.h"

namespace {

// Lets the window be shown and laid out, then keeps its picture.
bool shoot(QApplication& app, QWidget& window, const QString& file) {
    window.show();
    QImage picture;
    QTimer::singleShot(300, &app, [&] {
        picture = window.grab().toImage();
        app.quit();
    });
    app.exec();
    const bool saved = !picture.isNull() && picture.save(file);
    std::printf("%s\n", file.toLocal8Bit().constData());
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: shell-window-shots FOLDER\n");
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    int status = 0;

    vel::ManualClock clock;
    vel::PollLoop loop{clock};
    vel::MemorySettings settings;
    std::shared_ptr<vel::Hub> hub =
        vel::Hub::create(vel::HubServices(vel::ServiceMode::withoutServices, loop, clock, settings));
    const auto ask = [&](const std::string& id, const std::string& name, const std::string& device,
                         const std::string& code) {
        hub->participants().registerDevice(id, std::string(64, 'a'), name, device, vel::Channel::network,
                                           vel::Trust::askPresenter, code, vel::Rejoin::fresh, clock.now());
        hub->connectionsController().refreshConnections(clock.now());
    };
    ask("ann", "Ann's iPhone", "iPhone", "1A2B-3C4D-5E6F");
    vel::test::joinThroughPlainLink(*hub, "bo", std::string(64, 'b'), "Bo");
    hub->connectionsController().refreshConnections(clock.now());

    vel::RequestWindows windows(hub);
    for (const auto& [id, name] : {std::pair{"ann", "request-phone"}, std::pair{"bo", "request-browser-guest"}}) {
        if (!windows.open(id) || !windows.window(id)) return 1;
        if (!shoot(app, *windows.window(id),
                   folder + QStringLiteral("/shell-") + QLatin1String(name) + QStringLiteral(".png")))
            status = 2;
        if (QWidget* shown = windows.window(id)) shown->hide();
    }

    vel::ControllerParticipant phone;
    phone.id = "p1";
    phone.channel = vel::Channel::network;
    const auto question = vel::ui::quitQuestion(vel::ui::QuitReason::presenter, {phone, phone});
    if (!question) return 1;
    vel::showQuitPrompt(*question, [](bool) {});
    QWidget* box = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("quitQuestion")) box = top;
    if (!box || !shoot(app, *box, folder + QStringLiteral("/shell-quit-question.png"))) status = 2;
    return status;
}

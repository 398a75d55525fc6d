// The settings window drawn for fixed states, for a person to look at:
//
//   settings-window-shots FOLDER
//
// writes FOLDER/settings-<state>.png: every tab, the Updates card in each of
// the updater's phases, a button's outcome, and the tabs' dialogs. Each state
// is a hand-made snapshot; the controls do nothing. The exit status is 2 when
// a picture could not be saved, 3 when QML warned.

#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ports/DesktopShortcutsPort.h"
#include "app/ports/GlobalHotKeysPort.h"
#include "app/ports/NoLoginItem.h"
#include "system/UpdateError.h"
#include "ui/WindowShots.h"
#include "ui/main/RecordingHubActions.h"
#include "ui/settings/qt/SettingsWindowHost.h"
#include "ui/settings/qt/SettingsWindowModel.h"

namespace {

using namespace vel::ui::settings;

// GNOME's own keyboard shortcuts, held in memory.
class MemoryShortcuts final : public vel::DesktopShortcutsPort {
public:
    bool available() const override { return true; }
    bool added() const override { return present; }
    bool add() override { return present = true; }
    bool remove() override {
        present = false;
        return true;
    }
    bool present = false;
};

class NoServices final : public SettingsServices {
public:
    vel::KeysSession session = vel::KeysSession::x11;
    MemoryShortcuts shortcuts;
    vel::DesktopShortcutsPort* desktopShortcuts() override {
        return session == vel::KeysSession::gnome ? &shortcuts : nullptr;
    }
    vel::KeysSession keysSession() const override { return session; }
    std::string program() const override { return "/usr/local/bin/Vellora"; }
    vel::NoLoginItem login;
    vel::LoginItemPort& loginItem() override { return login; }
    void setAutomaticUpdates(bool) override {}
    void checkForUpdates() override {}
    void reveal(const std::string&) override {}
    void requestAutomation(const std::string&) override {}
};

SettingsSnapshot base() {
    SettingsSnapshot s;
    s.hub.versionLabel = "1.4 (57)";
    s.updatable = true;
    s.automaticUpdates = true;
    s.hub.libraryAvailable = true;
    s.hub.libraryImages = {{"i1", "Company logo"},
                           {"i2", "A screenshot with a very long name that does not fit on one line at all"}};
    s.hub.shortcutImageID = "i1";
    s.fadeTools = {"pen", "highlighter", "arrow"};
    s.timeoutSeconds = 5;
    s.fadeAfter = {{"pen", 12}, {"highlighter", 5}, {"shapes", 5}, {"arrow", 5.5}, {"step", 5}, {"text", 5}};
    s.hub.toolbar = {"pen", "highlighter", "arrow", "laser", "spotlight", "zoom", "timer"};
    s.currentUseCase = "presenting";
    s.actions = {{"toggle", "Show or hide drawings", "http://127.0.0.1:49217/action/toggle?key=k"},
                 {"clear", "Clear drawings", "http://127.0.0.1:49217/action/clear?key=k"},
                 {"timer?minutes=5", "Start a 5-minute timer", "http://127.0.0.1:49217/action/timer?minutes=5&key=k"}};
    s.hub.urls = {"link-a", "link-b"};
    s.hub.pairingURL = "link-a";
    s.linkHosts = {{"link-a", "192.168.1.20"}, {"link-b", "10.8.0.2"}};
    s.hub.bluetoothEnabled = true;
    s.hub.bluetoothStatus = vel::BLEStatus::ready;
    s.hub.rememberedDevices = {
        vel::RememberedDevice{.id = "d1", .credentialHash = "", .name = "Ana's iPad", .device = "iPad", .lastSeen = 0}};
    s.lastSeenTexts = {{"d1", "12/15/26 10:15 AM"}};
    s.libraryProjects = {{"p1", "Quarterly review"}};
    s.permissions.copy = {"/usr/local/bin/Vellora", "1.4 (57)", "Not signed", "", "Installed build"};
    s.permissions.targets = {"LibreOffice Impress"};
    s.permissions.others = {"/opt/vellora/Vellora"};
    s.permissions.buildCopies = 2;
    return s;
}

struct State {
    std::string name;
    SettingsSnapshot snapshot;
    std::string tab;
    // Controls pressed before the picture, by key.
    std::vector<QString> keys{};
    // The session the keys are pressed in: what the shortcuts card offers.
    vel::KeysSession session = vel::KeysSession::x11;
};

std::vector<State> states() {
    std::vector<State> out;
    for (const char* tab : {"general", "tools", "connections", "library", "permissions"})
        out.push_back({tab, base(), tab});
    out.push_back({"general-gnome", base(), "general", {}, vel::KeysSession::gnome});
    out.push_back({"general-other-wayland", base(), "general", {}, vel::KeysSession::otherWayland});
    using Kind = vel::UpdatePhase::Kind;
    const std::pair<const char*, Kind> phases[] = {{"idle", Kind::idle},
                                                   {"checking", Kind::checking},
                                                   {"available", Kind::available},
                                                   {"downloading", Kind::downloading},
                                                   {"installing", Kind::installing},
                                                   {"up-to-date", Kind::upToDate},
                                                   {"failed", Kind::failed}};
    for (const auto& [name, kind] : phases) {
        SettingsSnapshot s = base();
        s.hub.update.kind = kind;
        out.push_back({std::string("updates-") + name, s, "general"});
    }
    {
        SettingsSnapshot s = base();
        s.updatable = false;
        out.push_back({"updates-cannot-update", s, "general"});
        // "Check Now" on it: the sentence once, under the button.
        s.hub.update.kind = vel::UpdatePhase::Kind::failed;
        s.hub.update.message = vel::cannotUpdateItselfText();
        out.push_back({"updates-cannot-update-checked", s, "general", {QStringLiteral("general/0/2/b0")}});
    }
    {
        SettingsSnapshot s = base();
        s.hub.bluetoothStatus = vel::BLEStatus::unsupported;
        s.hub.bluetoothAuthorization = vel::ui::BluetoothAuthorization::restricted;
        out.push_back({"connections-no-bluetooth", s, "connections"});
        s.hub.bluetoothStatus = vel::BLEStatus::radioOff;
        s.hub.bluetoothAuthorization = vel::ui::BluetoothAuthorization::denied;
        s.hub.openableSettings = {vel::ui::SystemPage::bluetooth};
        out.push_back({"connections-bluetooth-off", s, "connections"});
    }
    {
        // A button's outcome, under the button.
        SettingsSnapshot s = base();
        s.permissions.screenRecording = true;
        s.hub.toast = vel::Notice{.kind = vel::Notice::Kind::noSettingsApp, .page = vel::SystemPage::screenRecording};
        out.push_back({"permissions-outcome", s, "permissions", {QStringLiteral("permissions/1/2/b0")}});
        // The last button of the tab: its outcome is scrolled into view.
        s.hub.toast = vel::Notice{.kind = vel::Notice::Kind::noSettingsApp, .page = vel::SystemPage::automation};
        out.push_back({"permissions-outcome-automation", s, "permissions", {QStringLiteral("permissions/1/4/b0")}});
    }
    out.push_back({"connections-reset", base(), "connections", {QStringLiteral("connections/3/2/b0")}});
    out.push_back({"library-rename", base(), "library", {QStringLiteral("library/1/0/b1")}});
    out.push_back({"library-delete", base(), "library", {QStringLiteral("library/2/0/b2")}});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const vel::ui::test::QmlWarningWatch warnings;
    QGuiApplication::setApplicationName(QStringLiteral("settings-window-shots"));
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: settings-window-shots FOLDER\n");
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    int status = 0;
    struct Size {
        const char* suffix;
        int height;
    };
    const Size sizes[] = {{"", 560}, {"-full", 1500}};
    for (const State& state : states())
        for (const Size& size : sizes) {
            vel::ui::test::RecordingHubActions actions;
            NoServices services;
            services.session = state.session;
            ThumbnailCache thumbnails;
            const SettingsSnapshot snapshot = state.snapshot;
            SettingsWindowModel model([snapshot] { return snapshot; }, actions, services);
            model.reset(state.tab);
            for (const QString& key : state.keys) model.act(key);
            QQmlApplicationEngine engine;
            QQuickWindow* window = loadSettingsWindow(engine, model, thumbnails);
            if (!window) return 1;
            window->setMaximumHeight(size.height);
            window->resize(window->width(), size.height);
            const vel::ui::test::WindowShot shot = vel::ui::test::shootWindow(app, window);
            const QString file = folder + QStringLiteral("/settings-") + QString::fromStdString(state.name) +
                                 QLatin1String(size.suffix) + QStringLiteral(".png");
            if (shot.image.isNull() || !shot.image.save(file)) {
                std::fprintf(stderr, "settings-window-shots: no picture of %s after %d frames\n", state.name.c_str(),
                             shot.frames);
                status = 2;
            }
            std::printf("%s\n", file.toLocal8Bit().constData());
        }
    if (status == 0 && warnings.warned()) status = 3;
    return status;
}

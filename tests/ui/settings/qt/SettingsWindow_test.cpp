// The real Vellora.Settings window, offscreen, over hand-made snapshots: every
// tab loads without a QML warning and shows its cards, pressing a control by
// its key reaches the hub, a dialog opens over its tab; and library previews
// are decoded away from the main thread, an undecodable image getting none.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QtTest/QTest>

#include <atomic>
#include <cstdlib>
#include <functional>

#include "support/HubFixture.h"
#include "support/OffscreenGui.h"
#include "ui/main/RecordingHubActions.h"
#include "ui/settings/qt/SettingsWindowHost.h"
#include "ui/settings/qt/SettingsWindowModel.h"

namespace vel::ui::settings {
namespace {

QGuiApplication& guiApp() {
    return vel::test::offscreenGuiApp();
}

// Turns the loop until done() holds, within a generous bound. (The shared
// test loop would make a core application of its own.)
bool turnUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 20000);
}

QStringList warnings;
void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) warnings << message;
}

class FixedLoginItem final : public LoginItemPort {
public:
    bool on = false;
    bool enabled() const override { return on; }
    bool setEnabled(bool value) override {
        on = value;
        return true;
    }
};

class Services final : public SettingsServices {
public:
    FixedLoginItem login;
    LoginItemPort& loginItem() override { return login; }
    void setAutomaticUpdates(bool) override {}
    void checkForUpdates() override {}
    void reveal(const std::string&) override {}
    void requestAutomation(const std::string&) override {}
};

SettingsSnapshot fullSnapshot() {
    SettingsSnapshot s;
    s.hub.libraryAvailable = true;
    s.hub.libraryImages = {{"i1", "Logo"}};
    s.libraryProjects = {{"p1", "Talk"}};
    s.fadeTools = {"pen"};
    s.hub.toolbar = {"pen", "zoom"};
    s.actions = {{"toggle", "Show or hide drawings", "http://127.0.0.1:49217/action/toggle?key=k"}};
    s.hub.urls = {"a", "b"};
    s.linkHosts = {{"a", "192.168.1.2"}, {"b", "10.0.0.2"}};
    s.hub.rememberedDevices = {
        RememberedDevice{.id = "d1", .credentialHash = "", .name = "Pad", .device = "iPad", .lastSeen = 0}};
    s.permissions.copy = {"/usr/bin/Vellora", "1.0 (1)", "Not signed", "", "Installed build"};
    s.permissions.targets = {"LibreOffice Impress"};
    s.permissions.others = {"/opt/Vellora"};
    return s;
}

// The visible items of `root` whose accessible name is `name`.
int countNamed(QQuickItem* root, const QString& name) {
    int count = 0;
    for (QQuickItem* child : root->childItems()) {
        if (child->isVisible() && child->property("text").toString() == name) ++count;
        count += countNamed(child, name);
    }
    return count;
}

// The real window's QML over the full hand-made snapshot, shown.
struct ShownWindow {
    const bool app = (guiApp(), true);
    test::RecordingHubActions hub;
    Services services;
    ThumbnailCache thumbnails;
    const SettingsSnapshot snapshot = fullSnapshot();
    SettingsWindowModel model{[this] { return snapshot; }, hub, services};
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;

    ShownWindow() {
        window = loadSettingsWindow(engine, model, thumbnails);
        if (window) window->show();
    }
};

TEST(SettingsWindowTest, EveryTabLoadsWithoutWarningsAndShowsItsCards) {
    guiApp();
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    ShownWindow shown;
    ASSERT_TRUE(shown.window);
    QQuickWindow* window = shown.window;
    SettingsWindowModel& model = shown.model;
    test::RecordingHubActions& hub = shown.hub;
    EXPECT_EQ(window->title(), "Vellora Settings");
    EXPECT_EQ(window->width(), 640);
    EXPECT_EQ(window->height(), 560);
    const std::pair<const char*, const char*> tabs[] = {{"general", "On screen"},
                                                        {"tools", "Shortcuts and Stream Deck"},
                                                        {"connections", "Allowed devices"},
                                                        {"library", "Projects"},
                                                        {"permissions", "This copy of Vellora"}};
    for (const auto& [tab, lastCard] : tabs) {
        SCOPED_TRACE(tab);
        ASSERT_TRUE(model.act(QStringLiteral("tab/") + QLatin1String(tab)));
        EXPECT_EQ(model.page(), QLatin1String(tab));
        EXPECT_TRUE(turnUntil([&] { return countNamed(window->contentItem(), lastCard) == 1; }));
    }
    // The library's delete confirmation opens over its tab and sends nothing
    // until confirmed.
    ASSERT_TRUE(model.act(QStringLiteral("tab/library")));
    ASSERT_TRUE(model.act(QStringLiteral("library/2/0/b2")));
    EXPECT_TRUE(model.dialog().value("shown").toBool());
    EXPECT_EQ(model.dialog().value("title").toString(), "Delete \"Talk\"?");
    EXPECT_TRUE(hub.calls.empty());
    ASSERT_TRUE(model.act(QStringLiteral("dialog/0")));
    EXPECT_FALSE(model.dialog().value("shown").toBool());
    EXPECT_EQ(hub.calls, (std::vector<std::string>{"handleCommand(deleteProject, imageID=p1)"}));
    // A key no control has now does nothing.
    EXPECT_FALSE(model.act(QStringLiteral("dialog/0")));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// The accessible objects below `root` of the role, by their names.
QStringList accessibleNames(QQuickItem* root, QAccessible::Role role) {
    QStringList names;
    for (QQuickItem* child : root->childItems()) {
        if (!child->isVisible()) continue;
        if (QAccessibleInterface* item = QAccessible::queryAccessibleInterface(child); item && item->role() == role)
            names << item->text(QAccessible::Name);
        names << accessibleNames(child, role);
    }
    return names;
}

TEST(SettingsWindowTest, AToolsSwitchIsNamedForAssistiveToolsWithoutASecondLabel) {
    ShownWindow shown;
    ASSERT_TRUE(shown.window);
    QQuickWindow* window = shown.window;
    ASSERT_TRUE(shown.model.act(QStringLiteral("tab/tools")));
    ASSERT_TRUE(turnUntil([&] { return countNamed(window->contentItem(), "Shortcuts and Stream Deck") == 1; }));
    // The row's own line names the tool, once on screen.
    for (const QString tool : {"Pen", "Zoom", "Highlighter"}) {
        SCOPED_TRACE(tool.toStdString());
        EXPECT_EQ(countNamed(window->contentItem(), tool), 1);
    }
    const QStringList switches = accessibleNames(window->contentItem(), QAccessible::CheckBox);
    EXPECT_TRUE(switches.contains("Pen")) << switches.join(", ").toStdString();
    EXPECT_TRUE(switches.contains("Highlighter")) << switches.join(", ").toStdString();
}

TEST(SettingsWindowTest, ANewContentStartsItsViewStateAgain) {
    guiApp();
    test::RecordingHubActions hub;
    Services services;
    const SettingsSnapshot snapshot = fullSnapshot();
    SettingsWindowModel model([snapshot] { return snapshot; }, hub, services);
    ASSERT_TRUE(model.act(QStringLiteral("tab/library")));
    ASSERT_TRUE(model.act(QStringLiteral("library/1/0/b1")));
    model.setNewName(QStringLiteral("typed"));
    EXPECT_TRUE(model.view().renaming);
    services.login.on = true;
    model.reset("permissions");
    EXPECT_FALSE(model.view().renaming);
    EXPECT_EQ(model.view().tab, "permissions");
    EXPECT_TRUE(model.view().loginItem);
    EXPECT_EQ(model.page(), "permissions");
}

TEST(ThumbnailCacheTest, PreviewsAreMadeOffTheMainThreadAndAnUndecodableImageGetsNone) {
    guiApp();
    QImage big(800, 400, QImage::Format_RGB32);
    big.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(big.save(&buffer, "PNG"));

    ThumbnailCache cache;
    std::atomic<int> reads = 0;
    const auto read = [&](const std::string& id) {
        ++reads;
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        if (id == "bad") return Bytes{1, 2, 3};
        if (id == "gone") throw std::runtime_error("missing");
        return Bytes(png.begin(), png.end());
    };
    cache.want({"good", "bad", "gone"}, read);
    ASSERT_TRUE(turnUntil([&] { return cache.ready().contains("good"); }));
    const QImage preview = cache.image(QStringLiteral("good"));
    EXPECT_EQ(preview.width(), ThumbnailCache::width);
    EXPECT_LE(preview.height(), ThumbnailCache::height);
    EXPECT_EQ(cache.ready(), (std::set<std::string>{"good"}));
    // Asked again, nothing is read a second time.
    cache.want({"good", "bad"}, read);
    EXPECT_EQ(reads.load(), 3);
}

}  // namespace
TEST(SettingsSnapshotTest, TheUpdatesCardReadsTheUpdatersOwnAnswers) {
    // A release copy's updater: it can replace itself and checks on its own
    // until told not to.
    struct ReleaseUpdater final : AppUpdaterPort {
        bool on = true;
        void start() override {}
        bool updatable() const override { return true; }
        bool automatic() const override { return on; }
        void setAutomatic(bool value) override { on = value; }
    };
    vel::testing::HubFixture fixture;
    auto services = fixture.services();
    const auto updater = std::make_shared<ReleaseUpdater>();
    services.updater = updater;
    const auto hub = Hub::create(services);
    const SettingsSnapshot shown = settingsSnapshotOf(*hub, {}, {});
    EXPECT_TRUE(shown.updatable) << "a release copy was shown as one that can't update itself";
    EXPECT_TRUE(shown.automaticUpdates);
    updater->on = false;
    EXPECT_FALSE(settingsSnapshotOf(*hub, {}, {}).automaticUpdates);

    // Without an updater the copy cannot update itself.
    const auto bare = fixture.makeHub();
    EXPECT_FALSE(settingsSnapshotOf(*bare, {}, {}).updatable);
}

}  // namespace vel::ui::settings

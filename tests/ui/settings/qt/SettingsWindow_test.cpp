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

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "support/FakeLoginItem.h"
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

// GNOME's own keyboard shortcuts, held in memory: Vellora's are there once added.
class GnomeShortcuts final : public DesktopShortcutsPort {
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

class Services final : public SettingsServices {
public:
    KeysSession session = KeysSession::x11;
    GnomeShortcuts gnome;
    DesktopShortcutsPort* desktopShortcuts() override { return &gnome; }
    KeysSession keysSession() const override { return session; }
    vel::test::FakeLoginItem login;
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
    for (const auto& [tab, card] : tabs) {
        SCOPED_TRACE(tab);
        const char* lastCard = card;  // lambdas cannot capture a binding under clang 14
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
    services.login.status = true;
    model.reset("permissions");
    EXPECT_FALSE(model.view().renaming);
    EXPECT_EQ(model.view().tab, "permissions");
    EXPECT_TRUE(model.view().loginItem);
    EXPECT_EQ(model.page(), "permissions");
}

// The visible items below `root` whose `text` is `name`, deepest last.
QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    for (QQuickItem* child : root->childItems()) {
        if (!child->isVisible()) continue;
        if (child->property("text").toString() == name) found << child;
        found << itemsNamed(child, name);
    }
    return found;
}

QQuickItem* firstOfType(QQuickItem* root, const char* type) {
    for (QQuickItem* child : root->childItems()) {
        if (child->inherits(type) || QString::fromLatin1(child->metaObject()->className()).startsWith(type))
            return child;
        if (QQuickItem* found = firstOfType(child, type)) return found;
    }
    return nullptr;
}

void clickAt(QQuickWindow* window, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

TEST(SettingsWindowTest, EachTabAndEachFreshContentOpensAtItsTop) {
    ShownWindow shown;
    ASSERT_TRUE(shown.window);
    QQuickItem* content = shown.window->contentItem();
    ASSERT_TRUE(turnUntil([&] { return countNamed(content, "On screen") == 1; }));
    QQuickItem* page = firstOfType(content, "QQuickFlickable");
    ASSERT_TRUE(page);
    const auto scrollDown = [&] {
        page->setProperty("contentY", 200);
        return page->property("contentY").toDouble() == 200;
    };
    ASSERT_TRUE(scrollDown()) << "the General tab is too short to scroll";
    ASSERT_TRUE(shown.model.act(QStringLiteral("tab/library")));
    EXPECT_TRUE(turnUntil([&] { return countNamed(content, "Projects") == 1; }));
    EXPECT_EQ(page->property("contentY").toDouble(), 0) << "the Library tab opened where General was scrolled to";

    ASSERT_TRUE(shown.model.act(QStringLiteral("tab/general")));
    ASSERT_TRUE(turnUntil([&] { return countNamed(content, "On screen") == 1; }));
    ASSERT_TRUE(scrollDown());
    // Opened again on the same tab: a fresh content, at its top.
    shown.model.reset("general");
    EXPECT_TRUE(turnUntil([&] { return page->property("contentY").toDouble() == 0; }));
}

// Keyboard users reach every control with Tab and Shift+Tab: each one the
// focus lands on inside a tab's scrolling page is scrolled into view, on
// every tab, down past the last card shown at first and back up again.
TEST(SettingsWindowTest, EveryControlTheKeyboardReachesIsScrolledIntoView) {
    ShownWindow shown;
    ASSERT_TRUE(shown.window);
    QQuickWindow* window = shown.window;
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QQuickItem* content = window->contentItem();
    QQuickItem* page = firstOfType(content, "QQuickFlickable");
    ASSERT_TRUE(page);
    QQuickItem* inner = page->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(inner);
    const auto within = [&](QQuickItem* item) {
        for (QQuickItem* p = item; p; p = p->parentItem())
            if (p == inner) return true;
        return false;
    };
    for (const char* tab : {"general", "tools", "connections", "library", "permissions"}) {
        SCOPED_TRACE(tab);
        ASSERT_TRUE(shown.model.act(QStringLiteral("tab/") + QLatin1String(tab)));
        ASSERT_TRUE(turnUntil([&] { return page->property("contentY").toDouble() == 0; }));
        for (const Qt::KeyboardModifiers direction :
             {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            double furthest = 0;
            int reached = 0;
            for (int press = 0; press < 60; ++press) {
                QTest::keyClick(window, Qt::Key_Tab, direction);
                QCoreApplication::processEvents();
                QQuickItem* focused = window->activeFocusItem();
                if (!focused || !within(focused)) continue;
                ++reached;
                const double top = focused->mapToItem(page, QPointF(0, 0)).y();
                const double bottom = top + focused->height();
                furthest = std::max(furthest, page->property("contentY").toDouble());
                const QAccessibleInterface* named = QAccessible::queryAccessibleInterface(focused);
                EXPECT_TRUE(top >= 0 && bottom <= page->height())
                    << "\"" << (named ? named->text(QAccessible::Name).toStdString() : std::string())
                    << "\" focused at " << top << ".." << bottom << " of a page " << page->height() << " high";
            }
            EXPECT_GT(reached, 0) << "Tab reached no control on the page";
            // The General tab is longer than the window: its lower controls
            // (Fade drawings, Show connected devices on screen) need scrolling.
            if (std::string(tab) == "general") EXPECT_GT(furthest, 0) << "the page never scrolled";
        }
    }
}

SettingsSnapshot fadingEverything() {
    SettingsSnapshot s = fullSnapshot();
    s.fadeTools = {"pen", "highlighter", "shapes", "arrow", "step", "text"};
    for (const char* group : {"pen", "highlighter", "shapes", "arrow", "step", "text"}) s.fadeAfter[group] = 5;
    return s;
}

TEST(SettingsWindowTest, FadeTitlesAreWholeAndEveryStepperSitsByItsValue) {
    guiApp();
    test::RecordingHubActions hub;
    Services services;
    const SettingsSnapshot snapshot = fadingEverything();
    SettingsWindowModel model([snapshot] { return snapshot; }, hub, services);
    ThumbnailCache thumbnails;
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadSettingsWindow(engine, model, thumbnails);
    ASSERT_TRUE(window);
    window->show();
    QQuickItem* content = window->contentItem();
    ASSERT_TRUE(turnUntil([&] { return countNamed(content, "after 5 s") == 6; }));

    std::optional<double> column;
    for (const QString title : {"Pen", "Highlighter", "Shapes", "Arrow", "Steps", "Text"}) {
        SCOPED_TRACE(title.toStdString());
        QQuickItem* box = nullptr;
        for (QQuickItem* item : itemsNamed(content, title))
            if (item->inherits("QQuickCheckBox")) box = item;
        ASSERT_TRUE(box);
        EXPECT_GE(box->width(), box->implicitWidth()) << "the title is cut off";
        auto* label = box->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(label);
        EXPECT_FALSE(label->property("truncated").toBool()) << "the title is cut off";
        // One column: every row's stepper starts at the same place.
        if (!column) column = box->width();
        EXPECT_EQ(box->width(), *column);
    }

    // A stepper's buttons stand right after its value, not across the card.
    const QList<QQuickItem*> values = itemsNamed(content, "Fade after 5 s");
    ASSERT_EQ(values.size(), 1);
    QQuickItem* less = nullptr;
    for (QQuickItem* item : itemsNamed(content, QStringLiteral("\u2212")))
        if (item->inherits("QQuickAbstractButton") && item->parentItem() == values[0]->parentItem()) less = item;
    ASSERT_TRUE(less);
    const double valueEnd = values[0]->mapToScene(QPointF(values[0]->width(), 0)).x();
    EXPECT_LE(less->mapToScene(QPointF(0, 0)).x() - valueEnd, 12);
}

TEST(SettingsWindowTest, TheAddressPickerIsTheKitsChoicePicker) {
    ShownWindow shown;
    ASSERT_TRUE(shown.window);
    QQuickWindow* window = shown.window;
    QQuickItem* content = window->contentItem();
    ASSERT_TRUE(shown.model.act(QStringLiteral("tab/connections")));
    ASSERT_TRUE(turnUntil([&] { return countNamed(content, "Allowed devices") == 1; }));
    QQuickItem* overlay = firstOfType(content, "ChoiceOverlay");
    ASSERT_TRUE(overlay) << "the window has no layer for a choice picker's list";
    QQuickItem* button = nullptr;
    for (QQuickItem* item : itemsNamed(content, "Network address in connection links"))
        if (item->inherits("QQuickAbstractButton")) button = item;
    ASSERT_TRUE(button) << "no picker button titled with the picker";
    // Clicked once the new tab has been laid out and drawn, as a person sees it.
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
    window->update();
    ASSERT_TRUE(turnUntil([&] { return frames >= 2; }));
    clickAt(window, button);
    ASSERT_TRUE(turnUntil([&] { return overlay->isVisible() && !itemsNamed(overlay, "10.0.0.2").isEmpty(); }))
        << "the picker's list did not open";
    EXPECT_TRUE(shown.model.pickerOpen());
    QQuickItem* second = itemsNamed(overlay, "10.0.0.2").constFirst();
    while (second && !second->inherits("QQuickAbstractButton")) second = second->parentItem();
    ASSERT_TRUE(second);
    clickAt(window, second);
    EXPECT_TRUE(turnUntil([&] { return !overlay->isVisible(); }));
    EXPECT_FALSE(shown.model.pickerOpen());
    EXPECT_EQ(shown.hub.calls, (std::vector<std::string>{"setSelectedURL(b)"}));
}

// A switch whose feature can't work here is off and can't be flipped,
// whatever was stored.
TEST(SettingsWindowTest, ASwitchThatCannotWorkIsOffAndDisabled) {
    struct Case {
        const char* tab;
        const char* title;
        std::function<void(SettingsSnapshot&)> make;
    };
    const Case cases[] = {
        {"general", "Check for updates automatically",
         [](SettingsSnapshot& s) {
             s.updatable = false;
             s.automaticUpdates = true;
         }},
        {"connections", "Bluetooth connections",
         [](SettingsSnapshot& s) {
             s.hub.bluetoothEnabled = true;
             s.hub.bluetoothStatus = BLEStatus::unsupported;
         }},
    };
    guiApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        test::RecordingHubActions hub;
        Services services;
        SettingsSnapshot snapshot = fullSnapshot();
        c.make(snapshot);
        SettingsWindowModel model([snapshot] { return snapshot; }, hub, services);
        model.reset(c.tab);
        ThumbnailCache thumbnails;
        QQmlApplicationEngine engine;
        QQuickWindow* window = loadSettingsWindow(engine, model, thumbnails);
        ASSERT_TRUE(window);
        window->show();
        QQuickItem* toggle = nullptr;
        ASSERT_TRUE(turnUntil([&] {
            for (QQuickItem* item : itemsNamed(window->contentItem(), c.title))
                if (item->inherits("QQuickAbstractButton")) toggle = item;
            return toggle != nullptr;
        }));
        EXPECT_FALSE(toggle->property("checked").toBool());
        EXPECT_FALSE(toggle->isEnabled());
        clickAt(window, toggle);
        EXPECT_TRUE(hub.calls.empty());
    }
}

// In a GNOME session the button that adds the shortcuts to GNOME's own is
// named for assistive tools, and its press adds them and turns it into the
// button that removes them.
TEST(SettingsWindowTest, TheGnomeShortcutsButtonIsNamedAndAddsThenRemoves) {
    guiApp();
    test::RecordingHubActions hub;
    Services services;
    services.session = KeysSession::gnome;
    const SettingsSnapshot snapshot = fullSnapshot();
    SettingsWindowModel model([snapshot] { return snapshot; }, hub, services);
    ThumbnailCache thumbnails;
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadSettingsWindow(engine, model, thumbnails);
    ASSERT_TRUE(window);
    window->show();
    // As a screen reader finds and presses it.
    const auto button = [&](const QString& name) -> QAccessibleInterface* {
        for (QQuickItem* item : itemsNamed(window->contentItem(), name)) {
            if (!item->inherits("QQuickAbstractButton") || !item->isVisible()) continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
            if (accessible && accessible->role() == QAccessible::Button &&
                accessible->text(QAccessible::Name) == name && accessible->actionInterface())
                return accessible;
        }
        return nullptr;
    };
    const QString add = QString::fromUtf8(text::addToGnome.data(), text::addToGnome.size());
    const QString remove = QString::fromUtf8(text::removeFromGnome.data(), text::removeFromGnome.size());
    ASSERT_TRUE(turnUntil([&] { return button(add) != nullptr; }))
        << accessibleNames(window->contentItem(), QAccessible::Button).join(", ").toStdString();
    button(add)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(turnUntil([&] { return services.gnome.present && button(remove) != nullptr; }));
    button(remove)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(turnUntil([&] { return !services.gnome.present && button(add) != nullptr; }));
    EXPECT_TRUE(hub.calls.empty());
}

TEST(SettingsWindowPlacementTest, OpensCentredOverTheMainWindowAndStaysOnTheScreen) {
    struct Case {
        const char* what;
        std::optional<QRect> owner;
        QPoint expected;
    };
    const QRect screen(0, 0, 1280, 1024);
    const QSize size(640, 560);
    const Case cases[] = {
        {"over the main window", QRect(100, 50, 760, 820), QPoint(160, 180)},
        {"no main window shown: the screen's middle", std::nullopt, QPoint(320, 232)},
        {"main window partly off the right and bottom", QRect(900, 700, 760, 820), QPoint(640, 464)},
        {"main window partly off the left and top", QRect(-500, -300, 760, 820), QPoint(0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(centredPosition(size, c.owner, screen), c.expected) << c.what;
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
    vel::test::HubFixture fixture;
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

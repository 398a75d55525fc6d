#include "shell/AppMenus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandRouter.h"
#include "app/ConnectionsController.h"
#include "app/OverlayController.h"
#include "app/transports/local/LocalWindowController.h"
#include "shell/QuitPrompt.h"
#include "support/DrawnStrokes.h"
#include "support/FakeLiveView.h"
#include "support/FakeSlides.h"
#include "support/HubFixture.h"

namespace vel {

// The pages the desktop was asked to open.
class OpenedPages : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> pages;
public slots:
    void open(const QUrl& url) { pages.push_back(url); }
};

namespace {

// Menus need a widget application; the offscreen platform gives one without a
// display.
class AppMenusTest : public ::testing::Test, public test::HubFixture {
protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance()) return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    static void TearDownTestSuite() { app_.reset(); }

    void SetUp() override {
        if (!app_) GTEST_SKIP() << "another application already runs in this process";
        hub = makeHub();
        AppMenus::Hooks hooks;
        hooks.show = [this] { calls.push_back("show"); };
        hooks.quit = [this] { calls.push_back("quit"); };
        hooks.approveFromMenu = [this](const std::string& id) { calls.push_back("approve " + id); };
        hooks.runInCanvasPage = [this](const std::string& script) {
            if (!canvasActive) return false;
            calls.push_back(script);
            return true;
        };
        menus = std::make_unique<AppMenus>(hub, std::move(hooks));
    }

    void waiting(const std::string& id, const std::string& name) {
        hub->participants().registerDevice(id, std::string(64, 'a'), name, "iPhone", Channel::network,
                                           Trust::askPresenter, "1234-5678-9ABC", Rejoin::fresh, clock.now());
        hub->connectionsController().refreshConnections(clock.now());
    }

    void drawStroke() {
        hub->commandRouter().handleCommand(test::penBegin("s1"), "phone");
        hub->commandRouter().handleCommand(test::penEnd("s1"), "phone");
        ASSERT_EQ(hub->model().strokes().size(), 1u);
    }

    // Turns the loop until `done` holds; the limit only guards against an
    // event that never comes.
    static bool until(const std::function<bool()>& done) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    }

    static QAction* named(const QMenu& menu, const QString& title) {
        for (QAction* action : menu.actions())
            if (action->text() == title) return action;
        return nullptr;
    }

    static QMenu* menuNamed(QMenuBar& bar, const QString& title) {
        for (QAction* action : bar.actions())
            if (action->text() == title) return action->menu();
        return nullptr;
    }

    std::shared_ptr<Hub> hub;
    std::unique_ptr<AppMenus> menus;
    std::vector<std::string> calls;
    bool canvasActive = false;

    static inline int argc_ = 1;
    static inline char name_[] = "shell_tests";
    static inline char* argv_[] = {name_, nullptr};
    static inline std::unique_ptr<QApplication> app_;
};

TEST_F(AppMenusTest, TheTrayMenuIsRebuiltFromTheHubAndItsItemsActOnIt) {
    QMenu menu;
    menus->fillStatusMenu(menu);
    ASSERT_NE(named(menu, "No devices connected"), nullptr);
    EXPECT_EQ(named(menu, QString::fromUtf8("Allow Ann\u2026")), nullptr);

    // A second opening shows what changed meanwhile, and only that.
    waiting("ann", "Ann");
    menus->fillStatusMenu(menu);
    QAction* allow = named(menu, QString::fromUtf8("Allow Ann\u2026"));
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(menu.actions().count(allow), 1);
    const QList<QAction*> items = menu.actions();
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](QAction* a) { return a->text() == QStringLiteral("Show Drawings"); }),
              1);
    allow->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"approve ann"}));

    // Show Drawings is checked while drawings show and flips them.
    QAction* drawings = named(menu, "Show Drawings");
    ASSERT_TRUE(drawings && drawings->isCheckable());
    EXPECT_TRUE(drawings->isChecked());
    drawings->trigger();
    EXPECT_FALSE(hub->overlayController().screen().visible());
    menus->fillStatusMenu(menu);
    EXPECT_FALSE(named(menu, "Show Drawings")->isChecked());

    // Reset Zoom waits for something to reset.
    EXPECT_FALSE(named(menu, "Reset Zoom")->isEnabled());
    named(menu, "Whiteboard")->trigger();
    EXPECT_FALSE(hub->model().board().empty());

    // Clear goes straight to the drawing.
    drawStroke();
    menus->fillStatusMenu(menu);
    named(menu, "Clear Drawings")->trigger();
    EXPECT_TRUE(hub->model().strokes().empty());

    calls.clear();
    named(menu, "Open Vellora")->trigger();
    named(menu, "Quit Vellora")->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"show", "quit"}));
}

// Every toggle, in the tray and in the menu bar alike, flips what its check
// shows, and choosing it again flips it back.
TEST_F(AppMenusTest, EachToggleFlipsWhatItsCheckShowsAndBack) {
    HubServices s = services();
    s.slides = std::make_shared<test::FakeSlides>();
    s.liveView = std::make_shared<test::FakeLiveView>();
    hub = Hub::create(std::move(s));
    menus = std::make_unique<AppMenus>(hub, AppMenus::Hooks{});
    QMainWindow window;
    menus->installMainMenus(*window.menuBar());
    QMenu* view = menuNamed(*window.menuBar(), "View");
    ASSERT_NE(view, nullptr);

    struct Case {
        const char* title;
        bool inTray;
    };
    for (const Case& c : {Case{"Show Drawings", true}, Case{"Slides Remote", true}, Case{"Whiteboard", true},
                          Case{"Show Drawings", false}, Case{"Whiteboard", false}, Case{"Live View", false}}) {
        SCOPED_TRACE(std::string(c.title) + (c.inTray ? " in the tray" : " in the View menu"));
        QMenu tray;
        const auto check = [&]() -> QAction* {
            if (c.inTray) {
                menus->fillStatusMenu(tray);
                return named(tray, c.title);
            }
            emit view->aboutToShow();
            return named(*view, c.title);
        };
        QAction* item = check();
        ASSERT_TRUE(item && item->isCheckable());
        const bool before = item->isChecked();
        item->trigger();
        item = check();
        EXPECT_NE(item->isChecked(), before);
        item->trigger();
        EXPECT_EQ(check()->isChecked(), before);
    }
}

TEST_F(AppMenusTest, SettingsGoesToTheHubsSettingsHookOnItsGeneralTab) {
    std::vector<std::string> tabs;
    hub->onShowSettings.listen([&](const std::string& tab) { tabs.push_back(tab); });
    QMenu menu;
    menus->fillStatusMenu(menu);
    named(menu, QString::fromUtf8("Settings\u2026"))->trigger();
    QMainWindow window;
    menus->installMainMenus(*window.menuBar());
    named(*menuNamed(*window.menuBar(), "Vellora"), QString::fromUtf8("Settings\u2026"))->trigger();
    EXPECT_EQ(tabs, (std::vector<std::string>{"general", "general"}));
}

TEST_F(AppMenusTest, TheMainMenusKeysReachTheTextFieldThenTheCanvasPageThenTheDrawing) {
    QMainWindow window;
    auto* field = new QLineEdit;
    window.setCentralWidget(field);
    menus->installMainMenus(*window.menuBar());
    QMenu* edit = menuNamed(*window.menuBar(), "Edit");
    ASSERT_NE(edit, nullptr);
    QAction* clear = named(*edit, "Clear Drawings");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    EXPECT_FALSE(clear->autoRepeat()) << "a held key would clear again and again";
    drawStroke();

    // A field being edited takes the keys.
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    field->insert(QStringLiteral("abc"));
    ASSERT_TRUE(until([&] { return QGuiApplication::focusObject() == field; }));
    clear->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
    named(*edit, "Undo")->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_EQ(hub->model().strokes().size(), 1u) << "typing's undo reached the drawing";

    // A read-only field is not being edited.
    field->setReadOnly(true);
    canvasActive = true;
    clear->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "if (!document.activeElement?.matches('input,textarea,[contenteditable=true]') && "
                         "!document.querySelector('dialog[open]')) document.querySelector('#clear')?.click();"}));
    EXPECT_EQ(hub->model().strokes().size(), 1u);

    canvasActive = false;
    clear->trigger();
    EXPECT_TRUE(hub->model().strokes().empty());
}

TEST_F(AppMenusTest, HelpOpensTheSupportPageThatTheCanvasWindowAlsoLetsThrough) {
    OpenedPages opened;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    QMainWindow window;
    menus->installMainMenus(*window.menuBar());
    named(*menuNamed(*window.menuBar(), "Help"), QStringLiteral("Vellora Help"))->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(opened.pages.size(), 1u);
    const std::string page = opened.pages[0].toString().toStdString();
    EXPECT_TRUE(hub->localWindowController().controllerPolicy().allowsExternalLink(page)) << page;
}

TEST_F(AppMenusTest, AMainMenuSetsItsStatesAsItOpensAndKeepsItsKeysWorking) {
    QMainWindow window;
    menus->installMainMenus(*window.menuBar());
    QMenu* view = menuNamed(*window.menuBar(), "View");
    ASSERT_NE(view, nullptr);
    QAction* reset = named(*view, "Reset Zoom");
    EXPECT_EQ(reset->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Meta+0"), QKeySequence::PortableText));

    emit view->aboutToShow();
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_TRUE(named(*view, "Show Drawings")->isChecked());
    emit view->aboutToHide();
    EXPECT_TRUE(reset->isEnabled()) << "the key of a closed menu must not keep a stale state";

    hub->overlayController().screen().setDrawingsVisible(false);
    test::show(hub->model(), PresentationZoom{.scale = 2});
    emit view->aboutToShow();
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_FALSE(named(*view, "Show Drawings")->isChecked());
    reset->trigger();
    EXPECT_EQ(hub->model().zoom().scale, 1);
}

// The question is a window of its own: the loop runs on while it is open, a
// second Quit brings the same one forward, and each button answers once.
TEST_F(AppMenusTest, TheQuitQuestionAnswersWithoutHoldingTheLoop) {
    ControllerParticipant phone;
    phone.id = "a";
    phone.channel = Channel::network;
    const auto question = ui::quitQuestion(ui::QuitReason::presenter, {phone});
    ASSERT_TRUE(question);
    const auto openBoxes = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.push_back(box);
        return boxes;
    };
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "Quit" : "Cancel");
        std::vector<bool> answers;
        showQuitPrompt(*question, [&](bool yes) { answers.push_back(yes); });
        showQuitPrompt(*question, nullptr);
        showQuitPrompt(*question, [&](bool yes) { answers.push_back(!yes); });
        const auto boxes = openBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]->text(), QStringLiteral("Quit Vellora?"));
        EXPECT_EQ(boxes[0]->informativeText(),
                  QStringLiteral("1 device is connected. Quitting disconnects them and removes your drawings from the "
                                 "screen."));
        EXPECT_TRUE(answers.empty());
        QPushButton* button = nullptr;
        for (QAbstractButton* candidate : boxes[0]->buttons())
            if (candidate->text() == (quit ? QStringLiteral("Quit") : QStringLiteral("Cancel")))
                button = qobject_cast<QPushButton*>(candidate);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(boxes[0]->defaultButton()->text(), QStringLiteral("Quit"));
        button->click();
        ASSERT_TRUE(until([&] { return openBoxes().empty(); }));
        EXPECT_EQ(answers, std::vector<bool>{quit});
    }
}

}  // namespace
}  // namespace vel

#include "AppMenus_test.moc"

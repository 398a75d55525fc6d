// Answering waiting devices from the tray, for a desktop without a
// notification server: the tray's "Allow …" items open the device's window on
// a private X server, and clicks there (sent through the X server) reach the
// hub.

// clang-format off
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ConnectionsController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "base/MemorySettings.h"
#include "base/PollLoop.h"
#include "shell/RequestPrompt.h"
#include "shell/RequestWindows.h"
#include "shell/StatusTray.h"
#include "support/HubFixture.h"
#include "support/XServer.h"
#include "shell/TrayManager.h"
// clang-format on

namespace vel {
namespace {

using ::vel::test::TrayManager;
using ::vel::test::XServer;

constexpr const char* annCode = "1A2B-3C4D-5E6F";

// A hub with in-memory stores, the way the program builds it, and devices
// that ask to draw.
struct RequestHub {
    RequestHub() {
        HubServices services(ServiceMode::withoutServices, loop, clock, settings);
        hub = Hub::create(std::move(services));
    }
    void ask(const std::string& id, const std::string& name, const std::string& device, const std::string& code,
             char credential = 'a') {
        hub->participants().registerDevice(id, std::string(64, credential), name, device, Channel::network,
                                           Trust::askPresenter, code, Rejoin::fresh, clock.now());
        hub->connectionsController().refreshConnections(clock.now());
    }
    // A browser that asks through the any-browser link.
    void askThroughPlainLink(const std::string& id, const std::string& name) {
        ASSERT_EQ(test::admissionOf(test::joinThroughPlainLink(*hub, id, std::string(64, 'a'), name)), "pending");
        hub->connectionsController().refreshConnections(clock.now());
    }
    std::optional<ParticipantStatus> status(const std::string& id) const {
        const auto* entry = hub->participants().find(id);
        return entry ? std::optional(entry->status) : std::nullopt;
    }

    ManualClock clock;
    PollLoop loop{clock};
    MemorySettings settings;
    std::shared_ptr<Hub> hub;
};

// Pure contents of the window: what it says for each kind of device.
TEST(RequestPromptTest, SaysWhoAsksTheCodeToCompareAndWhatToWatchOutFor) {
    struct Case {
        const char* name;
        std::string device;
        std::string code;
        bool plainGuest;
        bool alwaysAllowOff;
        std::string channel;
        std::string codeLead;
        std::string spelled;
        bool offersAlwaysAllow;
        bool alwaysAllow;
        bool warns;
        bool browserNote;
    };
    const Case cases[] = {
        {"a phone on the encrypted channel", "iPhone", annCode, false, false, "iPhone · Wi-Fi",
         "Check this code matches their screen:", "Code 1 A 2 B - 3 C 4 D - 5 E 6 F", true, true, false, false},
        {"always-allow turned off", "iPhone", annCode, false, true, "iPhone · Wi-Fi",
         "Check this code matches their screen:", "Code 1 A 2 B - 3 C 4 D - 5 E 6 F", true, false, false, false},
        {"a browser without a code", "Chrome BROWSER", "", false, false, "Chrome BROWSER", "", "", true, true, false,
         true},
        {"an unencrypted browser guest", "Browser (not encrypted)", "", true, false, "Browser (not encrypted)", "", "",
         false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestHub h;
        if (c.plainGuest) {
            h.askThroughPlainLink("ann", "Ann");
        } else {
            h.ask("ann", "Ann", c.device, c.code);
        }
        if (c.alwaysAllowOff) h.hub->connectionsController().setAlwaysAllow("ann", false);
        const std::optional<RequestPrompt> prompt = RequestPrompt::forWaiting(*h.hub, "ann");
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->title, "Ann wants to draw");
        EXPECT_EQ(prompt->channel, c.channel);
        EXPECT_EQ(prompt->codeLead, c.codeLead);
        EXPECT_EQ(prompt->code, c.code);
        EXPECT_EQ(prompt->codeAccessibleName, c.spelled);
        EXPECT_EQ(prompt->offersAlwaysAllow, c.offersAlwaysAllow);
        EXPECT_EQ(prompt->alwaysAllow, c.alwaysAllow);
        EXPECT_EQ(!prompt->plainWarning.empty(), c.warns);
        EXPECT_EQ(!prompt->browserNote.empty(), c.browserNote);
        EXPECT_FALSE(RequestPrompt::forWaiting(*h.hub, "bo")) << "a device that does not wait has no prompt";
    }
}

// One X server and one application for the suite: the application's
// connection must not outlive the server.
class RequestWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (XServer::missing()) return;
        x_ = std::make_unique<XServer>();
        if (!x_->start()) return;
        tray_ = std::make_unique<TrayManager>(*x_);
        if (QCoreApplication::instance()) return;
        qputenv("DISPLAY", x_->name.c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        // A desktop without any session bus, as in the case under test; the
        // bus library would otherwise try to start one for this X display.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    static void TearDownTestSuite() {
        app_.reset();
        tray_.reset();
        x_.reset();
    }

    void SetUp() override {
        if (auto why = XServer::missing()) GTEST_SKIP() << *why;
        ASSERT_TRUE(x_ && x_->display) << (x_ ? x_->failure : "no X server");
        if (!app_) GTEST_SKIP() << "another application already runs in this process";
    }

    // Turns the Qt loop (and reads the test's own X connection) until `done`
    // holds; the limit only guards against an event that never comes.
    static bool until(const std::function<bool()>& done) {
        // Wakes a loop that waits for events, so `done` is looked at again
        // even when nothing else happens.
        QTimer wake;
        wake.start(20);
        return x_->waitFor(
            done, {},
            [] {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            },
            30);
    }

    // The window on the screen, ready for clicks.
    static bool shown(QWidget* window) {
        return until([&] {
            return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed() &&
                   x_->viewableWindowNamed(window->windowTitle().toStdString()).has_value();
        });
    }

    // A click through the X server on the middle of a widget.
    static void click(QWidget* widget) {
        const QPoint middle = widget->mapToGlobal(widget->rect().center());
        x_->click(middle.x(), middle.y());
    }

    static std::vector<QAction*> allowItems(QMenu& menu) {
        std::vector<QAction*> items;
        for (QAction* action : menu.actions())
            if (action->text().startsWith(QStringLiteral("Allow "))) items.push_back(action);
        return items;
    }

    static inline int argc_ = 1;
    static inline char name_[] = "shell_tests";
    static inline char* argv_[] = {name_, nullptr};
    static inline std::unique_ptr<XServer> x_;
    static inline std::unique_ptr<TrayManager> tray_;
    static inline std::unique_ptr<QApplication> app_;
};

TEST_F(RequestWindowsTest, TheTraysAllowItemsOpenTheWaitingDevicesWindow) {
    RequestHub h;
    h.ask("ann", "Ann", "iPhone", annCode);
    h.ask("bo", "Bo", "Pixel", "");
    std::unique_ptr<StatusTray> tray = StatusTray::create(h.hub, [] {});
    ASSERT_TRUE(tray) << "no system tray on the test's X server";

    QMenu& menu = tray->menu();
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(until([&] { return menu.isVisible(); }));
    const std::vector<QAction*> items = allowItems(menu);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Allow Ann…"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Allow Bo…"));
    for (QAction* item : items) EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    menu.hide();

    items[0]->trigger();
    QWidget* window = tray->requests().window("ann");
    ASSERT_TRUE(window);
    ASSERT_TRUE(shown(window)) << "the device's window never showed";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ann wants to draw"));
    const auto* code = window->findChild<QLabel*>(QStringLiteral("code"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text(), QString::fromUtf8(annCode));
    EXPECT_TRUE(code->isVisible());

    // Asking again brings the same window forward instead of a second one.
    items[0]->trigger();
    EXPECT_EQ(tray->requests().window("ann"), window);
    EXPECT_EQ(tray->requests().openCount(), 1u);

    // Answered: the menu no longer offers the device.
    click(window->findChild<QPushButton*>(QStringLiteral("allow")));
    ASSERT_TRUE(until([&] { return h.status("ann") == ParticipantStatus::approved; }));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(until([&] { return menu.isVisible(); }));
    const std::vector<QAction*> left = allowItems(menu);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->text(), QStringLiteral("Allow Bo…"));
    menu.hide();
}

TEST_F(RequestWindowsTest, TheTraysSettingsItemBringsTheWindowBackAsItWasLeft) {
    RequestHub h;
    std::vector<std::string> asked;
    h.hub->onShowSettings.listen([&](const std::string& tab) { asked.push_back("tab " + tab); });
    std::unique_ptr<StatusTray> tray = StatusTray::create(
        h.hub, [] {}, [] {}, [&] { asked.push_back("as it was left"); });
    ASSERT_TRUE(tray) << "no system tray on the test's X server";
    QMenu& menu = tray->menu();
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(until([&] { return menu.isVisible(); }));
    QAction* settings = nullptr;
    for (QAction* action : menu.actions())
        if (action->text() == QString::fromUtf8("Settings\u2026")) settings = action;
    ASSERT_TRUE(settings);
    menu.hide();
    settings->trigger();
    EXPECT_EQ(asked, (std::vector<std::string>{"as it was left"})) << "the tray reopened a tab of its own choosing";
}

TEST_F(RequestWindowsTest, AnswersInTheWindowReachTheHubOnlyWhileTheDeviceWaits) {
    enum class Act { allow, untickThenAllow, deny, answeredElsewhere, goesQuiet };
    struct Case {
        const char* name;
        Act act;
        bool plainGuest;
        std::optional<ParticipantStatus> status;
        bool remembered;
        bool waiting;
    };
    const Case cases[] = {
        {"Allow lets the device in and remembers it", Act::allow, false, ParticipantStatus::approved, true, false},
        {"unticking always-allow lets it in this time only", Act::untickThenAllow, false, ParticipantStatus::approved,
         false, false},
        {"Don't Allow declines it", Act::deny, false, ParticipantStatus::denied, false, false},
        {"an unencrypted guest is let in but never remembered", Act::allow, true, ParticipantStatus::approved, false,
         false},
        {"answered from its notification, the window goes", Act::answeredElsewhere, false, ParticipantStatus::approved,
         true, false},
        {"a device that went quiet takes its window with it", Act::goesQuiet, false, ParticipantStatus::pending, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestHub h;
        if (c.plainGuest) {
            h.askThroughPlainLink("ann", "Ann");
        } else {
            h.ask("ann", "Ann", "iPhone", annCode);
        }
        RequestWindows windows(h.hub);
        ASSERT_TRUE(windows.open("ann"));
        QPointer<QWidget> window = windows.window("ann");
        ASSERT_TRUE(window);
        ASSERT_TRUE(shown(window)) << "the device's window never showed";
        auto* alwaysAllow = window->findChild<QCheckBox*>(QStringLiteral("alwaysAllow"));
        ASSERT_TRUE(alwaysAllow);
        EXPECT_EQ(alwaysAllow->isVisible(), !c.plainGuest);

        switch (c.act) {
            case Act::untickThenAllow:
                click(alwaysAllow);
                ASSERT_TRUE(until([&] { return h.hub->connectionsController().alwaysAllowOff().contains("ann"); }));
                [[fallthrough]];
            case Act::allow:
                click(window->findChild<QPushButton*>(QStringLiteral("allow")));
                break;
            case Act::deny:
                click(window->findChild<QPushButton*>(QStringLiteral("deny")));
                break;
            case Act::answeredElsewhere:
                ASSERT_TRUE(answerRequest(*h.hub, "ann", RequestAnswer::allow));
                break;
            case Act::goesQuiet:
                h.clock.advance(ParticipantRegistry::staleAfter + 1);
                h.hub->connectionsController().refreshConnections(h.clock.now());
                break;
        }
        ASSERT_TRUE(until([&] { return window.isNull(); })) << "the window stayed after the device stopped waiting";
        EXPECT_EQ(h.status("ann"), c.status);
        EXPECT_EQ(h.hub->connectionsController().isRemembered("ann"), c.remembered);
        EXPECT_EQ(windows.openCount(), 0u);
        EXPECT_FALSE(windows.open("ann")) << "a window opened for a device that does not wait";
    }
}

// Two devices' windows open in one place, one over the other. A double click
// on the top one's Allow lets its device in, and the second click, landing on
// the window that lay beneath, lets nobody else in; a click there a moment
// later answers it. Bare, under openbox, and under xfwm4 compositing itself.
TEST_F(RequestWindowsTest, ADoubleClickOnAllowLetsInOnlyTheDeviceOfTheWindowOnTop) {
    using test::Manager;
    for (const auto& [manager, compositor] :
         {std::pair{Manager::none, false}, std::pair{Manager::openbox, false}, std::pair{Manager::xfwm4, true}}) {
        SCOPED_TRACE(test::managerName(manager));
        if (auto why = test::WindowManager::missing(manager)) {
            std::cout << *why << "; not tried\n";
            continue;
        }
        test::WindowManager desktop;
        ASSERT_TRUE(desktop.start(*x_, manager, compositor)) << desktop.failure;
        RequestHub h;
        h.ask("ann", "Ann", "iPhone", annCode);
        h.ask("bea", "Bea", "iPhone", "6F5E-4D3C-2B1A", 'b');
        RequestWindows windows(h.hub);
        // Shown, and framed where a manager runs.
        const bool managed = manager != Manager::none;  // a lambda cannot capture a binding under clang 14
        const auto onScreen = [&](QWidget* window) {
            return until([&] {
                const std::string title = window->windowTitle().toStdString();
                return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed() &&
                       (managed ? x_->managedWindowNamed(title) : x_->viewableWindowNamed(title)).has_value();
            });
        };
        ASSERT_TRUE(windows.open("ann"));
        ASSERT_TRUE(onScreen(windows.window("ann")));
        ASSERT_TRUE(windows.open("bea"));
        ASSERT_TRUE(onScreen(windows.window("bea")));
        auto* beneath = windows.window("ann")->findChild<QPushButton*>(QStringLiteral("allow"));
        auto* top = windows.window("bea")->findChild<QPushButton*>(QStringLiteral("allow"));
        ASSERT_TRUE(beneath && top);
        // Placed in one place once the manager framed them.
        QPoint at;
        ASSERT_TRUE(until([&] {
            at = top->mapToGlobal(top->rect().center());
            return beneath->mapToGlobal(beneath->rect().center()) == at;
        })) << "the windows did not open in one place";

        x_->click(at.x(), at.y());
        ASSERT_TRUE(until([&] { return h.status("bea") == ParticipantStatus::approved; }));
        // The window goes, Ann's lies under the pointer, and the second click
        // of the double click follows as a person's does.
        const auto gone = std::chrono::steady_clock::now();
        until([&] { return std::chrono::steady_clock::now() - gone > std::chrono::milliseconds(200); });
        x_->click(at.x(), at.y());
        const auto after = std::chrono::steady_clock::now();
        until([&] { return std::chrono::steady_clock::now() - after > std::chrono::milliseconds(1500); });
        EXPECT_EQ(h.status("ann"), ParticipantStatus::pending) << "the second click let in a device never seen";

        x_->click(at.x(), at.y());
        EXPECT_TRUE(until([&] { return h.status("ann") == ParticipantStatus::approved; }))
            << "a click a moment later did not answer the window now on top";
        EXPECT_TRUE(until([&] { return windows.openCount() == 0; }));
        EXPECT_TRUE(desktop.stop()) << desktop.failure;
    }
}

TEST_F(RequestWindowsTest, ADeviceBackWithANewSessionShowsItsNewCode) {
    RequestHub h;
    h.ask("ann", "Ann", "iPhone", annCode);
    RequestWindows windows(h.hub);
    ASSERT_TRUE(windows.open("ann"));
    QWidget* window = windows.window("ann");
    ASSERT_TRUE(window);
    const auto* code = window->findChild<QLabel*>(QStringLiteral("code"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text(), QString::fromUtf8(annCode));

    // A new secure session brings a new code; comparing the old one would
    // let in whoever holds the new session.
    h.ask("ann", "Ann", "iPhone", "9999-8888-7777");
    EXPECT_EQ(windows.window("ann"), window);
    EXPECT_EQ(code->text(), QStringLiteral("9999-8888-7777"));
    EXPECT_EQ(code->accessibleName(), QStringLiteral("Code 9 9 9 9 - 8 8 8 8 - 7 7 7 7"));
}

}  // namespace
}  // namespace vel

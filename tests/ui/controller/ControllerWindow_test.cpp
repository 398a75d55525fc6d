#include "ui/controller/ControllerWindow.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "app/ControllerBrowserPolicy.h"
#include "app/Hub.h"
#include "app/transports/local/LocalWindowController.h"
#include "base/Clock.h"
#include "connections/http/HTTPServer.h"
#include "platform/linux/qt/QtMainQueue.h"
#include "support/HubFixture.h"
#include "support/TempDir.h"
#include "ui/controller/ControllerWindowHost.h"
#include "ui/controller/WebWindowFixture.h"

namespace vel {
namespace {

using test::evaluate;
using test::turnUntil;
using test::webEnvironment;

const std::string supportPage = ControllerExternalLinks{}.support;

// Links stacked 40 pixels apart from the top-left corner, so a test can click
// each one with the real pointer.
enum class Link { away, trap, support, supportInNewWindow, popup, second };
constexpr const char* linkIds[] = {"away", "trap", "support", "supportInNewWindow", "popup", "second"};
constexpr int linkHeight = 40;

class ControllerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (webEnvironment.skipReason) GTEST_SKIP() << *webEnvironment.skipReason;
        queue = std::make_unique<QtMainQueue>();
        home = std::make_unique<HTTPServer>(*queue, clock, [this](const HTTPRequest& r) { return serveHome(r); });
        other = std::make_unique<HTTPServer>(*queue, clock, [this](const HTTPRequest& r) {
            otherRequests.push_back(r.path);
            HTTPResponse response;
            response.type = "text/html; charset=utf-8";
            response.data = test::bytesOf("<!doctype html><title>other</title><p>other</p>");
            return response;
        });
        home->start(0, BindAddress::loopbackOnly);
        other->start(0, BindAddress::loopbackOnly);
        ASSERT_TRUE(home->listening());
        ASSERT_TRUE(other->listening());
        homeURL = "http://127.0.0.1:" + std::to_string(home->port()) + "/";
        otherURL = "http://127.0.0.1:" + std::to_string(other->port()) + "/";
    }
    void TearDown() override {
        window.reset();
        other.reset();
        home.reset();
        queue.reset();
    }

    HTTPResponse serveHome(const HTTPRequest& request) {
        homeRequests.push_back({request.path, request.header("host") ? *request.header("host") : ""});
        const auto link = [](const std::string& id, const std::string& href, const std::string& extra = "") {
            return "<a id=\"" + id + "\" href=\"" + href + "\"" + extra +
                   " style=\"display:block;height:40px;width:400px\">" + id + "</a>";
        };
        std::string body = "<!doctype html><html><head><title>" + request.path +
                           "</title></head><body style=\"margin:0;font-size:20px\">" + link("away", otherURL + "away") +
                           link("trap", "http://localhost:" + std::to_string(home->port()) + "/trap") +
                           link("support", supportPage) +
                           link("supportInNewWindow", supportPage, " target=\"_blank\"") +
                           link("popup", otherURL + "popup", " target=\"_blank\"") + link("second", "/second") +
                           // What the page's own first script finds: the globals are set
                           // before any of the page's code runs.
                           "<script>window.keyAtStart = window.velOwnerKey; window.nativeAtStart = window.velNativeApp;"
                           "document.addEventListener('click', e => { window.lastClick = e.target.id; }, true);"
                           "requestAnimationFrame(() => requestAnimationFrame(() => { window.painted = true; }));"
                           "window.openedAtLoad = String(window.open('" +
                           otherURL +
                           "popup'));</script>"
                           "</body></html>";
        HTTPResponse response;
        response.type = "text/html; charset=utf-8";
        response.data = test::bytesOf(body);
        return response;
    }

    // Opens a window with `key` on the home page and waits until it loaded.
    void openWindow(const std::string& key) {
        window = std::make_unique<ControllerWindow>(
            ControllerBrowserPolicy(home->port()), key, [this](const QUrl& url) { opened.push_back(url.toString()); },
            [this](ControllerWindow& closed) { closes.push_back(&closed); });
        ASSERT_TRUE(waitForLoad([&] { window->open(QUrl(QString::fromStdString(homeURL + "?token=t"))); }));
    }

    // Runs `action` and waits until the page finished loading a document at
    // `path`. Refused navigations end as failed loads of their own, which are
    // passed over.
    bool waitForLoad(const std::function<void()>& action, const QString& path = "/") {
        bool loaded = false;
        auto connection = QObject::connect(window->page(), &QWebEnginePage::loadFinished, [&](bool success) {
            if (success && window->page()->url().path() == path) loaded = true;
        });
        action();
        const bool came = turnUntil([&] { return loaded; });
        QObject::disconnect(connection);
        return came;
    }

    // Runs `action` and waits until a load ends refused. A refused load the
    // browser itself started must be over before the next step navigates:
    // while it is pending it cancels a navigation the page's script starts.
    bool waitForRefusal(const std::function<void()>& action) {
        bool refused = false;
        auto connection = QObject::connect(window->page(), &QWebEnginePage::loadFinished, [&](bool success) {
            if (!success) refused = true;
        });
        action();
        const bool came = turnUntil([&] { return refused; });
        QObject::disconnect(connection);
        return came;
    }

    // A real click of the pointer on one of the page's links, once the page
    // is on screen; returns when the page has seen it, unless the click
    // replaces the page.
    enum class Outcome { staysOnPage, leavesPage };
    void click(Link link, Outcome outcome = Outcome::staysOnPage) {
        ASSERT_TRUE(turnUntil([&] { return js("window.painted === true").toBool(); }));
        js("window.lastClick = null");
        const QPoint inView(200, static_cast<int>(link) * linkHeight + linkHeight / 2);
        const QPoint global = window->view()->mapToGlobal(inView);
        webEnvironment.x->click(global.x(), global.y());
        if (outcome == Outcome::leavesPage) return;
        const QString id = QString::fromLatin1(linkIds[static_cast<int>(link)]);
        ASSERT_TRUE(turnUntil([&] { return js("window.lastClick").toString() == id; })) << "click never arrived";
    }

    // Loads the page's own second page and waits for it, so that whatever
    // an earlier step started has been decided by then.
    void settleWithSecondPage() {
        ASSERT_TRUE(waitForLoad([&] { js("location.href = '/second'"); }, "/second"));
    }

    std::string pagePath() const { return window->page()->url().path().toStdString(); }
    QVariant js(const char* script) { return evaluate(window->page(), QString::fromUtf8(script)).value_or(QVariant()); }

    SystemClock clock;
    std::unique_ptr<QtMainQueue> queue;
    std::unique_ptr<HTTPServer> home;
    std::unique_ptr<HTTPServer> other;
    std::string homeURL;
    std::string otherURL;
    struct Seen {
        std::string path;
        std::string host;
    };
    std::vector<Seen> homeRequests;
    std::vector<std::string> otherRequests;
    std::vector<QString> opened;
    // The windows whose close action ran, once per run.
    std::vector<ControllerWindow*> closes;
    std::unique_ptr<ControllerWindow> window;
};

TEST_F(ControllerWindowTest, TheLoopbackPageGetsTheKeyBeforeItsOwnScriptsAndKeepsItAcrossItsPages) {
    const std::string key = LocalWindowController::newOwnerKey();
    openWindow(key);
    EXPECT_EQ(window->windowTitle(), "Vellora Canvas");
    EXPECT_EQ(window->size(), QSize(1000, 740));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(js("window.keyAtStart").toString().toStdString(), key);
    EXPECT_EQ(js("window.nativeAtStart === true").toBool(), true);

    ASSERT_TRUE(waitForLoad([&] { click(Link::second, Outcome::leavesPage); }, "/second"));
    EXPECT_EQ(js("window.keyAtStart").toString().toStdString(), key);
    EXPECT_TRUE(otherRequests.empty());
}

TEST_F(ControllerWindowTest, NavigationsToAnyOtherOriginAreRefusedBeforeARequestLeaves) {
    openWindow(LocalWindowController::newOwnerKey());
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Case> cases = {
        {"a clicked link to another port", [&] { click(Link::away); }},
        {"a clicked link to localhost", [&] { click(Link::trap); }},
        {"a script sending the window away",
         [&] { evaluate(window->page(), QString::fromStdString("location.href = '" + otherURL + "scripted'")); }},
        {"a form posted away",
         [&] {
             evaluate(window->page(), QString::fromStdString(
                                          "const f = document.createElement('form'); f.method = 'post'; f.action = '" +
                                          otherURL + "form'; document.body.appendChild(f); f.submit();"));
         }},
        {"a frame from another origin",
         [&] {
             evaluate(window->page(), QString::fromStdString("const i = document.createElement('iframe'); i.src = '" +
                                                             otherURL + "frame'; document.body.appendChild(i);"));
         }},
        {"a typed address",
         [&] {
             ASSERT_TRUE(
                 waitForRefusal([&] { window->page()->load(QUrl(QString::fromStdString(otherURL + "typed"))); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(waitForLoad([&] { window->page()->load(QUrl(QString::fromStdString(homeURL))); }));
        c.act();
        settleWithSecondPage();
        EXPECT_TRUE(otherRequests.empty());
        for (const Seen& seen : homeRequests) EXPECT_NE(seen.path, "/trap");
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(ControllerWindowTest, ClickedSupportLinksOpenInTheBrowserAndThePageStays) {
    const std::string key = LocalWindowController::newOwnerKey();
    openWindow(key);
    click(Link::support);
    ASSERT_TRUE(turnUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0].toStdString(), supportPage);

    click(Link::supportInNewWindow);
    ASSERT_TRUE(turnUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1].toStdString(), supportPage);

    EXPECT_EQ(pagePath(), "/");
    EXPECT_EQ(js("window.velOwnerKey").toString().toStdString(), key);

    settleWithSecondPage();
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(ControllerWindowTest, NewWindowsAreNeverCreated) {
    openWindow(LocalWindowController::newOwnerKey());
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    EXPECT_EQ(js("window.openedAtLoad").toString(), "null");
    EXPECT_EQ(js("String(window.open('/second'))").toString(), "null");
    EXPECT_EQ(js("String(window.open('about:blank'))").toString(), "null");
    click(Link::popup);
    settleWithSecondPage();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    EXPECT_TRUE(otherRequests.empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(ControllerWindowTest, AClosedWindowStopsAndNavigatesNowhere) {
    openWindow(LocalWindowController::newOwnerKey());
    EXPECT_TRUE(closes.empty());
    window->close();
    EXPECT_EQ(closes, std::vector<ControllerWindow*>{window.get()});
    EXPECT_FALSE(window->isVisible());
    window->close();
    EXPECT_EQ(closes.size(), 1u) << "the close action runs once";
    window->page()->load(QUrl(QString::fromStdString(homeURL + "after")));
    // The page's own navigations answer at once; give the engine a turn.
    evaluate(window->page(), "1");
    for (const Seen& seen : homeRequests) EXPECT_NE(seen.path, "/after");
}

// ---- The window as the hub opens and closes it -----------------------------------

class ControllerHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (webEnvironment.skipReason) GTEST_SKIP() << *webEnvironment.skipReason;
        queue = std::make_unique<QtMainQueue>();
        HubServices services(ServiceMode::withoutServices, *queue, clock, settings);
        services.serverPort = 0;
        services.serverBind = BindAddress::loopbackOnly;
        hub = Hub::create(std::move(services));
        hub->startServer();
        ASSERT_TRUE(hub->server().listening());
        host = std::make_unique<ControllerWindowHost>(hub, [this](const QUrl& url) { opened.push_back(url); });
    }
    void TearDown() override {
        host.reset();
        hub.reset();
        queue.reset();
    }

    bool loaded(ControllerWindow* window) {
        return turnUntil([&] { return !window->page()->isLoading() && window->page()->url().isValid(); });
    }

    SystemClock clock;
    test::FakeSettings settings;
    std::unique_ptr<QtMainQueue> queue;
    std::shared_ptr<Hub> hub;
    std::unique_ptr<ControllerWindowHost> host;
    std::vector<QUrl> opened;
};

TEST_F(ControllerHostTest, TheHubsWindowCarriesItsKeyAndClosingItEndsTheSession) {
    hub->localWindowController().openController();
    QPointer<ControllerWindow> first = host->window();
    ASSERT_TRUE(first);
    ASSERT_TRUE(loaded(first));
    EXPECT_EQ(first->page()->url().port(), hub->server().port());
    EXPECT_EQ(evaluate(first->page(), "window.velOwnerKey").value_or(QVariant()).toString().toStdString(),
              hub->localWindowController().ownerKey());
    EXPECT_EQ(evaluate(first->page(), "window.velNativeApp === true").value_or(QVariant()).toBool(), true);
    const std::string firstKey = hub->localWindowController().ownerKey();

    hub->localWindowController().openController();
    EXPECT_EQ(host->window(), first.data());
    EXPECT_EQ(hub->localWindowController().ownerKey(), firstKey);

    first->close();
    EXPECT_EQ(host->window(), nullptr);
    EXPECT_FALSE(hub->localWindowController().localControllerActive());
    EXPECT_FALSE(hub->localWindowController().controllerWindowOpen());
    EXPECT_NE(hub->localWindowController().ownerKey(), firstKey);
    ASSERT_TRUE(turnUntil([&] { return first.isNull(); }));

    hub->localWindowController().openController();
    ControllerWindow* second = host->window();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(loaded(second));
    const std::string secondKey =
        evaluate(second->page(), "window.velOwnerKey").value_or(QVariant()).toString().toStdString();
    EXPECT_EQ(secondKey, hub->localWindowController().ownerKey());
    EXPECT_NE(secondKey, firstKey);
}

TEST_F(ControllerHostTest, EachNewWindowIsHandedToTheListenerBeforeItShows) {
    std::vector<std::pair<ControllerWindow*, bool>> made;
    const auto token =
        host->onWindowMade.listen([&](ControllerWindow& window) { made.emplace_back(&window, window.isVisible()); });
    hub->localWindowController().openController();
    ASSERT_NE(host->window(), nullptr);
    EXPECT_EQ(made, (std::vector<std::pair<ControllerWindow*, bool>>{{host->window(), false}}));
    hub->localWindowController().openController();
    EXPECT_EQ(made.size(), 1u) << "bringing the open window forward makes none";

    hub->localWindowController().closeController();
    host->onWindowMade.withdraw(token);
    hub->localWindowController().openController();
    ASSERT_NE(host->window(), nullptr);
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(ControllerHostTest, TheHubClosingTheSessionClosesTheWindow) {
    hub->localWindowController().openController();
    QPointer<ControllerWindow> window = host->window();
    ASSERT_TRUE(window);
    hub->localWindowController().closeController();
    EXPECT_EQ(host->window(), nullptr);
    EXPECT_FALSE(hub->localWindowController().controllerWindowOpen());
    ASSERT_TRUE(turnUntil([&] { return window.isNull(); }));
}

TEST_F(ControllerHostTest, AHostThatLeavesTakesOnlyItsOwnListenersAlong) {
    // A second host takes the hub's requests over; the first one's end
    // must not silence it.
    auto second = std::make_unique<ControllerWindowHost>(hub);
    host.reset();
    hub->localWindowController().openController();
    QPointer<ControllerWindow> window = second->window();
    ASSERT_TRUE(window);
    hub->localWindowController().closeController();
    EXPECT_EQ(second->window(), nullptr);
    ASSERT_TRUE(turnUntil([&] { return window.isNull(); }));

    // Once no host listens, the hub's requests reach nobody, and no host
    // that is gone.
    second.reset();
    hub->localWindowController().openController();
    hub->localWindowController().openController();
    EXPECT_TRUE(hub->localWindowController().localControllerActive());
    hub->localWindowController().closeController();
    EXPECT_FALSE(hub->localWindowController().controllerWindowOpen());
}

}  // namespace
}  // namespace vel

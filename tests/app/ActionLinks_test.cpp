#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/ActionLinksController.h"
#include "app/Hub.h"
#include "app/OverlayController.h"
#include "connections/http/HTTPTarget.h"
#include "support/FakeSecretStore.h"
#include "support/HubFixture.h"

namespace vel {
namespace {

using test::bodyOf;
using test::HubFixture;
using test::text;

constexpr std::string_view outOfDate =
    "This action link is out of date. Copy it again from Vellora → Settings → Tools.";
constexpr std::string_view unknownAction = "Vellora doesn't know that action.";
constexpr std::string_view notFromThisComputer = "Scan the code in Vellora → Connections on the computer.";
constexpr std::string_view linkPrefix = "http://127.0.0.1:49217";

// A slides remote whose readiness and status a test sets, switched on and
// driving session "S-1".
std::shared_ptr<test::FakeSlides> scriptedSlides() {
    auto slides = std::make_shared<test::FakeSlides>();
    slides->enabled = true;
    slides->session = "S-1";
    return slides;
}

class ActionLinksTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<test::FakeSlides> slides = scriptedSlides();
    std::shared_ptr<Hub> hub = [this] {
        HubServices s = services();
        s.slides = slides;
        return Hub::create(std::move(s));
    }();

    // The request the server hands over for a link opened on this computer.
    static HTTPRequest fromLink(const std::string& link) {
        HTTPTarget target = HTTPTarget::parse(std::string_view(link).substr(linkPrefix.size()));
        HTTPRequest r;
        r.method = "GET";
        r.path = std::move(target.path);
        r.query = std::move(target.query);
        r.loopback = true;
        r.headers["host"] = "127.0.0.1:49217";
        return r;
    }
    HTTPRequest action(const std::string& name, std::map<std::string, std::string> query = {}) {
        // The path as the server hands it over, already decoded: a "?" in
        // it was sent as %3F and is part of the name.
        HTTPRequest r = fromLink(std::string(linkPrefix) + "/action/");
        r.path = "/action/" + name;
        r.query = std::move(query);
        r.query["key"] = hub->actionLinks().actionKey.get();
        return r;
    }
    Json run(const std::string& name, std::map<std::string, std::string> query = {}) {
        return bodyOf(hub->actionLinks().handleAction(action(name, std::move(query))));
    }
    static Json ok(std::string_view message) { return Json{{"ok", true}, {"message", message}}; }

    void draw(const std::string& id) {
        const auto commands = readInkCommands(Json::array({
            {{"id", 0},
             {"kind", "begin"},
             {"stroke",
              {{"id", id},
               {"tool", "pen"},
               {"color", "#ff0000"},
               {"width", 4},
               {"points", {{{"x", 0.2}, {"y", 0.3}}}}}}},
            {{"id", 0}, {"kind", "end"}, {"strokeID", id}},
        }));
        ASSERT_TRUE(commands);
        for (const InkCommand& command : *commands) hub->model().apply(command, std::string(wire::client::local));
    }
};

// ---- Table, links and key -------------------------------------------------------

TEST_F(ActionLinksTest, EveryOfferedLinkCarriesTheKeyAndRunsItsAction) {
    const std::string key = hub->actionLinks().actionKey.get();
    ASSERT_EQ(key.size(), 32u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"toggle-drawings", "Show or hide drawings"},
        {"clear", "Clear drawings"},
        {"undo", "Undo"},
        {"spotlight", "Spotlight on or off"},
        {"whiteboard", "Whiteboard on or off"},
        {"screenshot", "Copy screenshot with drawings"},
        {"timer?minutes=5", "Start a 5-minute timer"},
        {"timer-stop", "Stop the timer"},
        {"next-slide", "Next slide"},
        {"previous-slide", "Previous slide"},
    };
    ASSERT_EQ(ActionLinksController::actions().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(ActionLinksController::actions()[i].id, expected[i].first);
        EXPECT_EQ(ActionLinksController::actions()[i].title, expected[i].second);
        const std::string link = hub->actionLinks().actionURL(ActionLinksController::actions()[i].id);
        const HTTPResponse response = hub->handle(fromLink(link));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(bodyOf(response).value("ok", false), true);
    }
    EXPECT_EQ(hub->actionLinks().actionURL("clear"), "http://127.0.0.1:49217/action/clear?key=" + key);
    EXPECT_EQ(hub->actionLinks().actionURL("timer?minutes=5"),
              "http://127.0.0.1:49217/action/timer?minutes=5&key=" + key);
    // The five-minute link starts a five-minute timer.
    hub->handle(fromLink(hub->actionLinks().actionURL("timer?minutes=5")));
    ASSERT_TRUE(hub->model().timer());
    EXPECT_EQ(hub->model().timer()->duration, 300);
}

TEST_F(ActionLinksTest, LinksNameThePortTheServerListensOn) {
    // Any free port: never the product's own, as under `--port`.
    const auto listening = Hub::create(services(ServiceMode::withServices));
    ASSERT_TRUE(runUntil([&] { return listening->server().listening(); }));
    const std::string port = std::to_string(listening->server().port());
    ASSERT_NE(port, "49217");
    const std::string link = listening->actionLinks().actionURL("clear");
    EXPECT_TRUE(link.starts_with("http://127.0.0.1:" + port + "/action/clear?key=")) << link;
}

TEST_F(ActionLinksTest, OnlyTheCurrentKeyRunsAnything) {
    const std::string key = hub->actionLinks().actionKey.get();
    std::string oneWrong = key;
    oneWrong[5] = oneWrong[5] == 'a' ? 'b' : 'a';
    struct Case {
        const char* name;
        std::optional<std::string> presented;
        std::string current;
    };
    const std::vector<Case> cases = {
        {"one character wrong", oneWrong, key},
        {"one character short", key.substr(0, key.size() - 1), key},
        {"one character more", key + "0", key},
        {"upper case",
         [&] {
             std::string upper = key;
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return upper;
         }(),
         key},
        {"no key", std::nullopt, key},
        {"empty key", std::string(), key},
        // With no key at all, not even an empty one opens a link.
        {"empty against none", std::string(), ""},
    };
    const std::shared_ptr<Hub> keyed = hub;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.current.empty()) {
            // A kept key the locked keyring cannot give back: the links run
            // without one this time.
            auto locked = std::make_shared<test::FakeSecretStore>();
            locked->failAllReads = true;
            HubServices s = services(ServiceMode::withServices);
            s.secrets = locked;
            s.slides = slides;
            hub = Hub::create(std::move(s));
            ASSERT_TRUE(runUntil([&] { return hub->server().listening(); }));
        }
        ASSERT_EQ(hub->actionLinks().actionKey.get(), c.current);
        draw("s1");
        const std::size_t strokes = hub->model().strokes().size();
        HTTPRequest r = action("clear");
        r.query.erase("key");
        if (c.presented) r.query["key"] = *c.presented;
        // The computer names the port the server listens on.
        if (hub->server().listening()) r.headers["host"] = "127.0.0.1:" + std::to_string(hub->server().port());
        const HTTPResponse response = hub->handle(r);
        EXPECT_EQ(response.status, 403);
        EXPECT_EQ(bodyOf(response), (Json{{"ok", false}, {"message", outOfDate}}));
        EXPECT_EQ(hub->model().strokes().size(), strokes);
    }

    hub = keyed;
    const std::string link = hub->actionLinks().actionURL("undo");
    EXPECT_EQ(hub->handle(fromLink(link)).status, 200);
    hub->actionLinks().resetActionKey();
    EXPECT_NE(hub->actionLinks().actionKey.get(), key);
    EXPECT_EQ(hub->handle(fromLink(link)).status, 403);
    EXPECT_EQ(hub->handle(fromLink(hub->actionLinks().actionURL("undo"))).status, 200);
}

TEST_F(ActionLinksTest, LinksAnswerOnlyTheComputerItselfUnderItsOwnName) {
    const std::string link = hub->actionLinks().actionURL("undo");
    struct Case {
        const char* name;
        bool loopback;
        std::optional<std::string> host;
        int status;
    };
    const std::vector<Case> cases = {
        {"this computer", true, "127.0.0.1:49217", 200},    {"localhost", true, "LOCALHOST:49217", 200},
        {"another machine", false, "127.0.0.1:49217", 403}, {"rebound name", true, "attacker.example:49217", 403},
        {"other port", true, "127.0.0.1:8080", 403},        {"no host", true, std::nullopt, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPRequest r = fromLink(link);
        r.loopback = c.loopback;
        r.headers.erase("host");
        if (c.host) r.headers["host"] = *c.host;
        const HTTPResponse response = hub->handle(r);
        EXPECT_EQ(response.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(bodyOf(response), (Json{{"error", notFromThisComputer}}));
        }
    }
}

// ---- What each action does -----------------------------------------------------------

TEST_F(ActionLinksTest, NamesAreMatchedExactly) {
    struct Case {
        const char* name;
        int status;
        Json body;
    };
    const std::vector<Case> cases = {
        {"redo", 200, ok("Redone")},
        {"show-drawings", 200, ok("Drawings shown")},
        {"hide-drawings", 200, ok("Drawings hidden")},
        {"Clear", 404, Json{{"ok", false}, {"message", unknownAction}}},
        {"clear/", 404, Json{{"ok", false}, {"message", unknownAction}}},
        {"timer?minutes=5", 404, Json{{"ok", false}, {"message", unknownAction}}},
        {"", 404, Json{{"ok", false}, {"message", unknownAction}}},
        {"launch", 404, Json{{"ok", false}, {"message", unknownAction}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HTTPResponse response = hub->actionLinks().handleAction(action(c.name));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.type, "application/json");
        EXPECT_EQ(bodyOf(response), c.body);
    }
    EXPECT_EQ(hub->actionLinks().runAction("nothing", std::nullopt), std::nullopt);
}

TEST_F(ActionLinksTest, DrawingActionsChangeTheCanvasAndSayWhatHappened) {
    draw("s1");
    draw("s2");
    EXPECT_EQ(run("undo"), ok("Undone"));
    ASSERT_EQ(hub->model().strokes().size(), 1u);
    EXPECT_EQ(hub->model().strokes()[0].id, "s1");
    EXPECT_EQ(run("redo"), ok("Redone"));
    EXPECT_EQ(hub->model().strokes().size(), 2u);
    EXPECT_EQ(run("clear"), ok("Drawings cleared"));
    EXPECT_TRUE(hub->model().strokes().empty());

    ASSERT_TRUE(hub->overlayController().screen().visible());
    EXPECT_EQ(run("toggle-drawings"), ok("Drawings hidden"));
    EXPECT_FALSE(hub->overlayController().screen().visible());
    EXPECT_EQ(run("toggle-drawings"), ok("Drawings shown"));
    EXPECT_TRUE(hub->overlayController().screen().visible());
    EXPECT_EQ(run("hide-drawings"), ok("Drawings hidden"));
    EXPECT_EQ(run("hide-drawings"), ok("Drawings hidden"));
    EXPECT_FALSE(hub->overlayController().screen().visible());
    EXPECT_EQ(run("show-drawings"), ok("Drawings shown"));
    EXPECT_TRUE(hub->overlayController().screen().visible());

    EXPECT_EQ(run("spotlight"), ok("Spotlight on"));
    EXPECT_TRUE(hub->model().spotlight().enabled);
    EXPECT_EQ(run("spotlight"), ok("Spotlight off"));
    EXPECT_FALSE(hub->model().spotlight().enabled);

    EXPECT_EQ(run("whiteboard"), ok("Whiteboard on"));
    EXPECT_FALSE(hub->model().board().empty());
    EXPECT_EQ(run("whiteboard"), ok("Whiteboard off"));
    EXPECT_TRUE(hub->model().board().empty());
}

TEST_F(ActionLinksTest, TimerLengthFollowsTheMinutesWithinOneTo99) {
    struct Case {
        std::optional<std::string> minutes;
        double seconds;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 300}, {"2.5", 150},   {"0.5", 60},  {"0", 60},    {"-3", 60},  {"500", 5940},
        {"99", 5940},        {"1", 60},      {"abc", 300}, {"", 300},    {"5x", 300}, {"inf", 300},
        {"nan", 300},        {"1e999", 300}, {"+2", 120},  {"1e1", 600}, {" 5", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes.value_or("<none>"));
        hub->model().endTimer();
        std::map<std::string, std::string> query;
        if (c.minutes) query["minutes"] = *c.minutes;
        EXPECT_EQ(run("timer", query), ok("Timer started"));
        ASSERT_TRUE(hub->model().timer());
        EXPECT_DOUBLE_EQ(hub->model().timer()->duration, c.seconds);
        EXPECT_DOUBLE_EQ(hub->model().timer()->endsAt, clock.now() + c.seconds);
    }
    EXPECT_EQ(run("timer-stop"), ok("Timer stopped"));
    EXPECT_FALSE(hub->model().timer());
}

TEST_F(ActionLinksTest, SlideActionsStepTheShowAndReportItsState) {
    struct Case {
        const char* name;
        const char* action;
        bool ready;
        bool loseReadiness;
        std::string session;
        std::string status;
        std::string kind;
        std::string expected;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"next", "next-slide", true, false, "S-1", "", "slideNext", "S-1", "Slide changed"},
        {"previous", "previous-slide", true, false, "S-2", "", "slidePrevious", "S-2", "Slide changed"},
        {"show ended", "next-slide", true, true, "S-1", "Start a slideshow in Keynote.", "slideNext", "S-1",
         "Start a slideshow in Keynote."},
        {"not ready", "previous-slide", false, false, "", "Let Vellora control Keynote in System Settings.",
         "slidePrevious", "", "Let Vellora control Keynote in System Settings."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slides->steps.clear();
        slides->isReady = c.ready;
        slides->loseReadiness = c.loseReadiness;
        slides->session = c.session;
        slides->status = c.status;
        EXPECT_EQ(run(c.action), ok(c.message));
        ASSERT_EQ(slides->steps.size(), 1u);
        EXPECT_EQ(slides->steps[0].kind, c.kind);
        EXPECT_EQ(slides->steps[0].expected, c.expected);
        EXPECT_EQ(slides->steps[0].device, "local");
        ASSERT_TRUE(slides->steps[0].sentAt);
        EXPECT_DOUBLE_EQ(*slides->steps[0].sentAt, clock.now());
    }
}

TEST_F(ActionLinksTest, ScreenshotWithoutAScreenSaysSo) {
    ASSERT_FALSE(hub->overlayController().screen().target());
    const Json answer = run("screenshot");
    EXPECT_EQ(answer.value("ok", false), true);
    EXPECT_EQ(answer.value("message", ""),
              "Vellora can't find a screen to copy. Check that the screen is connected, then try again.");
}

TEST_F(ActionLinksTest, WithoutASlidesRemoteTheSlideActionsSayItIsOff) {
    HubServices s = services();
    auto bare = Hub::create(std::move(s));
    EXPECT_EQ(bare->actionLinks().runAction("next-slide", std::nullopt), "Slides remote is off.");
}

// ---- Over a real socket ----------------------------------------------------------------

TEST_F(ActionLinksTest, AnAutomationToolOpensTheLinkOnThisComputer) {
    hub->startServer();
    ASSERT_TRUE(hub->server().listening());
    const std::uint16_t port = hub->server().port();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string target = hub->actionLinks().actionURL("timer?minutes=2").substr(linkPrefix.size());

    auto reply = exchange(port, "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(json::parse(reply->body), ok("Timer started"));
    ASSERT_TRUE(hub->model().timer());
    EXPECT_EQ(hub->model().timer()->duration, 120);

    auto stale = exchange(
        port, "GET /action/timer-stop?key=" + std::string(32, '0') + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 403);
    EXPECT_EQ(json::parse(stale->body), (Json{{"ok", false}, {"message", outOfDate}}));
    EXPECT_TRUE(hub->model().timer());
}

}  // namespace
}  // namespace vel

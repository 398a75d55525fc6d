#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ConnectionsController.h"
#include "app/ControllerBrowserPolicy.h"
#include "app/DeviceApi.h"
#include "app/Hub.h"
#include "app/transports/local/LocalWindowController.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"

namespace vel {
namespace {

using test::HubFixture;

constexpr std::uint16_t port = 49217;
constexpr NavigationCause click = NavigationCause::linkClicked;

bool isUpperHex(const std::string& text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// ---- Navigation policy --------------------------------------------------------

TEST(ControllerBrowserPolicyTest, OnlyTheLoopbackServersPagesLoadAndOnlyClickedProductPagesLeave) {
    const ControllerBrowserPolicy policy(port);
    const std::string support = ControllerExternalLinks{}.support;
    const std::string privacy = ControllerExternalLinks{}.privacy;
    struct Case {
        const char* name;
        std::string url;
        NavigationCause cause;
        bool allow;
        std::optional<std::string> external;
    };
    const std::vector<Case> cases = {
        {"the page with its token", "http://127.0.0.1:49217/?token=abc", NavigationCause::typed, true, std::nullopt},
        {"a script of the page", "http://127.0.0.1:49217/controller.js", NavigationCause::other, true, std::nullopt},
        {"a link within the server", "http://127.0.0.1:49217/Branding/logo.svg#x", click, true, std::nullopt},
        {"the bare origin", "http://127.0.0.1:49217", NavigationCause::reload, true, std::nullopt},
        {"the origin with a fragment", "http://127.0.0.1:49217#top", click, true, std::nullopt},
        {"another port", "http://127.0.0.1:49218/", click, false, std::nullopt},
        {"a port that starts alike", "http://127.0.0.1:492170/", click, false, std::nullopt},
        {"a port that is a prefix", "http://127.0.0.1:4921/", click, false, std::nullopt},
        {"no port", "http://127.0.0.1/", click, false, std::nullopt},
        {"localhost is another origin", "http://localhost:49217/", click, false, std::nullopt},
        {"another loopback address", "http://127.0.0.2:49217/", click, false, std::nullopt},
        {"IPv6 loopback", "http://[::1]:49217/", click, false, std::nullopt},
        {"user information hiding a host", "http://127.0.0.1:49217@evil.example/", click, false, std::nullopt},
        {"user information before the loopback", "http://me@127.0.0.1:49217/", click, false, std::nullopt},
        {"the loopback in a query", "http://evil.example/?u=http://127.0.0.1:49217/", click, false, std::nullopt},
        {"a plain web page", "http://www.vellora.example/support", click, false, std::nullopt},
        {"https on the loopback", "https://127.0.0.1:49217/", click, false, std::nullopt},
        {"a file", "file:///etc/passwd", click, false, std::nullopt},
        {"a data page", "data:text/html,<p>hi</p>", click, false, std::nullopt},
        {"javascript", "javascript:alert(1)", click, false, std::nullopt},
        {"a blank page", "about:blank", NavigationCause::other, false, std::nullopt},
        {"nothing", "", NavigationCause::other, false, std::nullopt},
        {"upper-case scheme is not canonical", "HTTP://127.0.0.1:49217/", click, false, std::nullopt},
        {"clicked support page", support, click, false, support},
        {"clicked privacy page", privacy, click, false, privacy},
        {"support page by a script", support, NavigationCause::other, false, std::nullopt},
        {"support page by a redirect", support, NavigationCause::redirect, false, std::nullopt},
        {"support page by a form", support, NavigationCause::formSubmitted, false, std::nullopt},
        {"support page with a slash", support + "/", click, false, std::nullopt},
        {"support page with a query", support + "?a=1", click, false, std::nullopt},
        {"another https page", "https://evil.example/support", click, false, std::nullopt},
        {"the product host itself", "https://www.vellora.example/", click, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NavigationDecision decision = policy.decide(c.url, c.cause);
        EXPECT_EQ(decision.allow, c.allow);
        EXPECT_EQ(decision.openExternally, c.external);
    }
}

TEST(ControllerBrowserPolicyTest, NewWindowsNeverOpenAndOnlyClickedProductPagesGoToTheBrowser) {
    const ControllerBrowserPolicy policy(port);
    const std::string support = ControllerExternalLinks{}.support;
    struct Case {
        const char* name;
        std::string url;
        NavigationCause cause;
        std::optional<std::string> external;
    };
    const std::vector<Case> cases = {
        {"clicked support link with a target", support, click, support},
        {"window.open of the support page", support, NavigationCause::other, std::nullopt},
        {"clicked loopback page", "http://127.0.0.1:49217/", click, std::nullopt},
        {"clicked other page", "https://evil.example/", click, std::nullopt},
        {"empty", "", click, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(policy.newWindowRequest(c.url, c.cause), c.external);
    }
}

TEST(ControllerBrowserPolicyTest, ExternalLinksAreSettingsComparedAsWholeTexts) {
    const ControllerBrowserPolicy policy(port,
                                         {.support = "https://help.example/s", .privacy = "http://help.example/p"});
    EXPECT_TRUE(policy.allowsExternalLink("https://help.example/s"));
    EXPECT_FALSE(policy.allowsExternalLink(ControllerExternalLinks{}.support));
    // A configured link that is not https still never leaves.
    EXPECT_FALSE(policy.allowsExternalLink("http://help.example/p"));
}

TEST(ControllerBrowserPolicyTest, StartAddressAndPageTestFollowThePort) {
    const ControllerBrowserPolicy policy(8123);
    EXPECT_EQ(policy.startURL("0123abcd"), "http://127.0.0.1:8123/?token=0123abcd");
    EXPECT_TRUE(policy.isControllerPage(policy.startURL("x")));
    EXPECT_FALSE(policy.isControllerPage("http://127.0.0.1:49217/"));
    // The default port is left out of canonical URLs.
    EXPECT_TRUE(ControllerBrowserPolicy(80).isControllerPage("http://127.0.0.1/"));
    EXPECT_FALSE(ControllerBrowserPolicy(80).isControllerPage("http://127.0.0.1:8080/"));
}

TEST(ControllerBrowserPolicyTest, InjectedScriptSetsBothGlobalsAndKeepsAnyKeyInsideItsString) {
    const std::string key = LocalWindowController::newOwnerKey();
    EXPECT_EQ(ControllerBrowserPolicy::injectedScript(key),
              "window.velNativeApp = true; window.velOwnerKey = \"" + key + "\";");
    EXPECT_EQ(ControllerBrowserPolicy::injectedScript("a\"; alert(1); \""),
              "window.velNativeApp = true; window.velOwnerKey = \"a\\\"; alert(1); \\\"\";");
    EXPECT_EQ(ControllerBrowserPolicy::injectedScript("</script>\n"),
              "window.velNativeApp = true; window.velOwnerKey = \"</script>\\n\";");
}

// ---- The hub's side of the window -----------------------------------------------

class ControllerHubTest : public ::testing::Test, public HubFixture {
protected:
    void SetUp() override {
        hub->startServer();
        ASSERT_TRUE(hub->server().listening());
        port = hub->server().port();
        hub->localWindowController().onOpenControllerWindow.listen(
            [this](const std::string& url, const std::string& key) {
                opened.push_back({url, key});
            });
        hub->localWindowController().onFocusControllerWindow.listen([this] { ++focused; });
        hub->localWindowController().onCloseControllerWindow.listen([this] { ++closed; });
    }

    std::optional<test::RawReply> post(const std::string& path, const Json& body,
                                       const std::optional<std::string>& owner) {
        const std::string text = body.dump();
        const std::string ownerLine = owner ? "X-Vellora-Owner: " + *owner + "\r\n" : "";
        return exchange(port, "POST " + path + "?token=" + hub->accessToken() +
                                  " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + ownerLine +
                                  "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
    }
    // The canvas page joining and starting a stroke under `client`.
    void joinAndStartDrawing(const std::string& client, const std::string& key) {
        const Json join{{"client", client}, {"credential", std::string(64, 'c')}};
        auto joined = post("/api/join", join, key);
        ASSERT_TRUE(joined);
        ASSERT_EQ(joined->status, 200) << joined->body;
        const Json events{{"client", client},
                          {"credential", std::string(64, 'c')},
                          {"events", Json::array({toJson(test::ink::begin(
                                         test::ink::stroke("s1", "pen", "#ff0000", 4, {InkPoint{0.1, 0.1}}), 1))})}};
        auto drawn = post("/api/events", events, key);
        ASSERT_TRUE(drawn);
        ASSERT_EQ(drawn->status, 200) << drawn->body;
    }

    struct Opened {
        std::string url;
        std::string key;
    };
    std::shared_ptr<Hub> hub = makeHub();
    std::uint16_t port = 0;
    std::vector<Opened> opened;
    int focused = 0;
    int closed = 0;
};

TEST_F(ControllerHubTest, OpeningTwiceShowsOneWindowWithOneKey) {
    const std::string before = hub->localWindowController().ownerKey();
    hub->localWindowController().openController();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].url, "http://127.0.0.1:" + std::to_string(port) + "/?token=" + hub->accessToken());
    EXPECT_EQ(opened[0].key, hub->localWindowController().ownerKey());
    EXPECT_NE(hub->localWindowController().ownerKey(), before);
    EXPECT_EQ(hub->localWindowController().ownerKey().size(), 64u);
    EXPECT_TRUE(isUpperHex(hub->localWindowController().ownerKey()));
    EXPECT_TRUE(hub->localWindowController().localControllerActive());
    EXPECT_TRUE(hub->localWindowController().controllerWindowOpen());

    hub->localWindowController().openController();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(hub->localWindowController().ownerKey(), opened[0].key);
}

TEST_F(ControllerHubTest, WithoutAServerThePageIsSoughtOnTheProductPort) {
    hub->server().stop();
    hub->localWindowController().openController();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].url, "http://127.0.0.1:49217/?token=" + hub->accessToken());
}

TEST_F(ControllerHubTest, ClosingEndsTheSessionAndTheOldKeyIsRefusedOnTheWire) {
    hub->localWindowController().openController();
    const std::string oldKey = opened.at(0).key;
    joinAndStartDrawing("canvas", oldKey);
    ASSERT_NE(hub->participants().find("canvas"), nullptr);
    ASSERT_TRUE(hub->model().drafts().contains("canvas"));
    ASSERT_TRUE(hub->connectionsController().contacts().contains("canvas"));
    ASSERT_TRUE(hub->deviceApi().lastIDs().contains("canvas"));
    ASSERT_TRUE(hub->deviceApi().inputTimes().contains("canvas"));
    ASSERT_EQ(hub->connectionsController().connectedPeople.get().size(), 1u);

    hub->localWindowController().closeController();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(hub->localWindowController().controllerWindowOpen());
    EXPECT_FALSE(hub->localWindowController().localControllerActive());
    EXPECT_NE(hub->localWindowController().ownerKey(), oldKey);
    EXPECT_EQ(hub->participants().find("canvas"), nullptr);
    EXPECT_FALSE(hub->model().drafts().contains("canvas"));
    EXPECT_FALSE(hub->connectionsController().contacts().contains("canvas"));
    EXPECT_FALSE(hub->deviceApi().lastIDs().contains("canvas"));
    EXPECT_FALSE(hub->deviceApi().inputTimes().contains("canvas"));
    EXPECT_TRUE(hub->connectionsController().connectedPeople.get().empty());

    auto stale = post("/api/join", Json{{"client", "canvas"}, {"credential", std::string(64, 'c')}}, oldKey);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 403);
    EXPECT_EQ(hub->participants().find("canvas"), nullptr);

    // Reopening builds a new window with a new key that works.
    hub->localWindowController().openController();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_NE(opened[1].key, oldKey);
    EXPECT_EQ(opened[1].key, hub->localWindowController().ownerKey());
    joinAndStartDrawing("canvas", opened[1].key);
    EXPECT_NE(hub->participants().find("canvas"), nullptr);
}

TEST_F(ControllerHubTest, ClosingLeavesOtherDevicesAndTheirStrokesAlone) {
    hub->localWindowController().openController();
    joinAndStartDrawing("canvas", hub->localWindowController().ownerKey());
    // A device on the network that the presenter let in, mid-stroke.
    ASSERT_EQ(hub->participants().registerDevice("phone", std::string(64, 'b'), "Ada", "Phone", Channel::network,
                                                 Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
              AdmissionStatus::approved);
    hub->connectionsController().recordContact("phone", Channel::network);
    hub->model().apply(test::ink::begin(test::ink::stroke("p1", "pen", "#00ff00", 3, {InkPoint{0.5, 0.5, 0.5}}), 1),
                       "phone");

    hub->localWindowController().closeController();
    EXPECT_NE(hub->participants().find("phone"), nullptr);
    EXPECT_TRUE(hub->model().drafts().contains("phone"));
    EXPECT_TRUE(hub->connectionsController().contacts().contains("phone"));
    ASSERT_EQ(hub->connectionsController().connectedPeople.get().size(), 1u);
    EXPECT_EQ(hub->connectionsController().connectedPeople.get()[0].id, "phone");
}

TEST_F(ControllerHubTest, ClosingWithoutAWindowStillReplacesTheKeyAndTellsNoWindow) {
    hub->localWindowController().beginLocalControllerSession();
    const std::string key = hub->localWindowController().ownerKey();
    EXPECT_TRUE(hub->localWindowController().localControllerActive());
    hub->localWindowController().closeController();
    EXPECT_FALSE(hub->localWindowController().localControllerActive());
    EXPECT_NE(hub->localWindowController().ownerKey(), key);
    EXPECT_EQ(closed, 0);
}

}  // namespace
}  // namespace vel

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ConnectionsController.h"
#include "app/Hub.h"
#include "app/PairingController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "base/Crypto.h"
#include "connections/lan/LANHost.h"
#include "connections/lan/LANPairing.h"
#include "connections/lan/NearbyComputers.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/HTTPServerFaultInjection.h"
#include "support/HeldQueue.h"
#include "support/HubFixture.h"

namespace vel {
namespace {

using test::FakeNetworkInterfaces;
using test::HubFixture;

bool isLowerHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

class PairingTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<FakeNetworkInterfaces> network = std::make_shared<FakeNetworkInterfaces>();

    PairingTest() {
        // A laptop on Wi-Fi with a docked Ethernet adapter and a VPN.
        network->entries = {{"en0", "192.168.1.20"}, {"en1", "10.0.0.5"}, {"utun3", "10.8.0.2"}};
        network->primary = "en0";
        network->kinds = {{"en0", InterfaceKind::wifi}, {"en1", InterfaceKind::ethernet}};
    }

    std::shared_ptr<Hub> hub(ServiceMode mode = ServiceMode::withoutServices) {
        secrets = std::make_shared<MemorySecretStore>();
        auto s = services(mode);
        s.network = network;
        s.hostName = "Studio";
        auto made = Hub::create(s);
        settle();
        return made;
    }

    // The host each link names, after checking that the link carries the
    // hub's current token and host key.
    static std::vector<std::string> hosts(const Hub& h) {
        std::vector<std::string> out;
        for (const std::string& link : h.pairingController().urls.get()) {
            const std::optional<LANPairing> pairing =
                LANPairing::parse(link, LANPairing::controllerOrigins(), h.linkPort());
            EXPECT_TRUE(pairing) << link;
            if (!pairing) continue;
            EXPECT_EQ(pairing->token, h.accessToken());
            EXPECT_EQ(pairing->hostPublic, h.secureLAN().publicKey());
            out.push_back(pairing->host);
        }
        return out;
    }

    void joinAs(Hub& h, const std::string& id, Channel channel, Trust trust) {
        const std::string credential = crypto::hexLower(crypto::randomBytes(32));
        credentials[id] = credential;
        h.participants().registerDevice(id, credential, id, "Browser", channel, trust, "", Rejoin::fresh, clock.now());
        h.connectionsController().recordContact(id, channel);
    }

    std::map<std::string, std::string> credentials;
};

// ---- Pairing links ------------------------------------------------------------

TEST_F(PairingTest, LinksNameEachOfferedAddressBestFirstWithTheTokenAndHostKey) {
    network->entries.push_back({"en0", "203.0.113.7"});
    network->entries.push_back({"en2", "192.168.1.20"});
    auto h = hub();

    // Ready from construction on, without waiting for the first second.
    EXPECT_EQ(hosts(*h), (std::vector<std::string>{"192.168.1.20", "10.0.0.5"}));
    // An address listed on two interfaces takes the later one's kind.
    EXPECT_EQ(h->pairingController().networkKinds.get(),
              (std::map<std::string, InterfaceKind>{{"192.168.1.20", InterfaceKind::other},
                                                    {"10.0.0.5", InterfaceKind::ethernet}}));
    EXPECT_EQ(h->pairingController().localAddresses(), (std::vector<std::string>{"192.168.1.20", "10.0.0.5"}));
}

TEST_F(PairingTest, LinksAndLabelsAreRepublishedOnlyWhenTheNetworkChanged) {
    auto h = hub();
    int linkAssignments = 0;
    int labelAssignments = 0;
    h->pairingController().urls.subscribe([&](const auto&) { ++linkAssignments; });
    h->pairingController().networkKinds.subscribe([&](const auto&) { ++labelAssignments; });

    h->pairingController().refreshPairingURLs();
    advance(2.5);  // the housekeeping timer refreshes twice
    EXPECT_EQ(linkAssignments, 0);
    EXPECT_EQ(labelAssignments, 0);

    network->entries.pop_back();
    network->entries.erase(network->entries.begin() + 1);  // the dock is unplugged
    advance(1);
    EXPECT_EQ(linkAssignments, 1);
    EXPECT_EQ(labelAssignments, 1);
    EXPECT_EQ(hosts(*h), std::vector<std::string>{"192.168.1.20"});
    EXPECT_EQ(h->pairingController().networkKinds.get(),
              (std::map<std::string, InterfaceKind>{{"192.168.1.20", InterfaceKind::wifi}}));
}

TEST_F(PairingTest, AChosenLinkStepsAsideWhileItsAddressIsGoneAndReturnsWithIt) {
    auto h = hub();
    ASSERT_EQ(h->pairingController().urls->size(), 2u);
    const std::string first = h->pairingController().urls->at(0);
    const std::string second = h->pairingController().urls->at(1);
    EXPECT_EQ(h->pairingController().pairingURL(), first);

    h->pairingController().selectURL(second);
    EXPECT_EQ(h->pairingController().pairingURL(), second);

    const auto everything = network->entries;
    network->entries.erase(network->entries.begin() + 1);
    h->pairingController().refreshPairingURLs();
    EXPECT_EQ(h->pairingController().pairingURL(), first);
    EXPECT_EQ(h->pairingController().selectedURL.get(), second);

    network->entries = everything;
    h->pairingController().refreshPairingURLs();
    EXPECT_EQ(h->pairingController().pairingURL(), second);

    network->entries.clear();
    h->pairingController().refreshPairingURLs();
    EXPECT_TRUE(h->pairingController().urls->empty());
    EXPECT_TRUE(h->pairingController().networkKinds->empty());
    EXPECT_EQ(h->pairingController().pairingURL(), "");
}

// The presenter serves the controller page from an https origin of their
// own: the settings name it, every link opens it, and browsers on it (and
// only on the two configured origins) may call the encrypted channel.
TEST_F(PairingTest, TheControllerOriginsComeFromTheSettings) {
    struct Case {
        const char* name;
        std::optional<std::string> controller;
        std::optional<std::string> other;
        std::string linkOrigin;
        std::vector<std::string> allowed;
        std::vector<std::string> refused;
    };
    const ControllerOrigins builtIn = LANPairing::controllerOrigins();
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, builtIn.controller, {builtIn.controller, builtIn.other}, {}},
        {"the page's origin alone",
         "https://draw.example.org",
         std::nullopt,
         "https://draw.example.org",
         {"https://draw.example.org", builtIn.other},
         {builtIn.controller}},
        {"both",
         "https://draw.example.org",
         "https://example.org",
         "https://draw.example.org",
         {"https://draw.example.org", "https://example.org"},
         {builtIn.controller, builtIn.other}},
        // Not a bare https origin: the built-in ones stay, nothing is guessed.
        {"a port in the value",
         "https://draw.example.org:8443",
         std::nullopt,
         builtIn.controller,
         {builtIn.controller},
         {"https://draw.example.org:8443", "https://draw.example.org"}},
        {"plain http", "http://draw.example.org", std::nullopt, builtIn.controller, {builtIn.controller}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.remove(Hub::Keys::controllerOrigin);
        settings.remove(Hub::Keys::otherControllerOrigin);
        if (c.controller) settings.setValue(Hub::Keys::controllerOrigin, Json(*c.controller));
        if (c.other) settings.setValue(Hub::Keys::otherControllerOrigin, Json(*c.other));
        auto h = hub();
        ASSERT_FALSE(h->pairingController().urls->empty());
        for (const std::string& link : h->pairingController().urls.get()) {
            EXPECT_TRUE(link.starts_with(c.linkOrigin + "/controller/#")) << link;
            EXPECT_TRUE(LANPairing::parse(link, h->linkOrigins(), h->linkPort())) << link;
        }
        const auto preflight = [&](const std::string& origin) {
            HTTPRequest request;
            request.method = "OPTIONS";
            request.path = "/api/secure";
            request.headers["origin"] = origin;
            return h->handle(request).status;
        };
        for (const std::string& origin : c.allowed) EXPECT_EQ(preflight(origin), 204) << origin;
        for (const std::string& origin : c.refused) EXPECT_EQ(preflight(origin), 403) << origin;
    }
}

// The presenter types their own origin into the settings window: a bare
// https origin is kept and every link follows at once; anything else is
// refused and changes nothing; an empty entry goes back to the built-in one.
TEST_F(PairingTest, TheControllerOriginTypedInIsCheckedStoredAndUsedAtOnce) {
    auto h = hub(ServiceMode::withServices);
    const ControllerOrigins builtIn = LANPairing::controllerOrigins();
    const auto linksStartWith = [&](const std::string& origin) {
        if (h->pairingController().urls->empty()) return false;
        for (const std::string& link : h->pairingController().urls.get())
            if (!link.starts_with(origin + "/controller/#")) return false;
        return true;
    };
    EXPECT_TRUE(h->controllerOriginIsBuiltIn());

    ASSERT_EQ(h->setControllerOrigin("https://draw.example.org"), Hub::OriginChange::stored);
    EXPECT_FALSE(h->controllerOriginIsBuiltIn());
    EXPECT_EQ(settings.value(Hub::Keys::controllerOrigin), Json("https://draw.example.org"));
    EXPECT_TRUE(linksStartWith("https://draw.example.org"));

    for (const std::string& refused : std::vector<std::string>{
             "http://draw.example.org", "https://draw.example.org:8443", "https://draw.example.org/",
             "draw.example.org", "https://Draw.Example.org", builtIn.other}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(h->setControllerOrigin(refused), Hub::OriginChange::refused);
        EXPECT_EQ(settings.value(Hub::Keys::controllerOrigin), Json("https://draw.example.org"));
        EXPECT_TRUE(linksStartWith("https://draw.example.org"));
    }

    ASSERT_EQ(h->setControllerOrigin(""), Hub::OriginChange::stored);
    EXPECT_TRUE(h->controllerOriginIsBuiltIn());
    EXPECT_FALSE(settings.value(Hub::Keys::controllerOrigin));
    EXPECT_TRUE(linksStartWith(builtIn.controller));
}

TEST_F(PairingTest, AResetPutsNewSecretsIntoEveryLinkAndTheAnnouncement) {
    auto h = hub(ServiceMode::withServices);
    h->pairingController().explainedLocalNetwork();
    ASSERT_TRUE(runUntil([&] { return h->serverStatus.get() == ServerStatus::ready; }));
    h->plainGuestsController().setPlainGuests(true);
    const std::vector<std::string> before = h->pairingController().urls.get();
    const std::string plainBefore = h->plainURL();
    dnsSd->published.clear();

    h->connectionsController().resetAllConnections();
    EXPECT_NE(h->pairingController().urls.get(), before);
    EXPECT_TRUE(h->plainGuestsController().plainGuestsEnabled.get());
    EXPECT_NE(h->plainURL(), plainBefore);
    // The server listens on a port of its own choosing here; the links name it.
    ASSERT_TRUE(h->server().listening());
    EXPECT_EQ(h->plainURL(), "http://192.168.1.20:" + std::to_string(h->server().port()) +
                                 "/plain/?t=" + h->plainGuestsController().plainToken());
    EXPECT_EQ(hosts(*h), (std::vector<std::string>{"192.168.1.20", "10.0.0.5"}));
    ASSERT_FALSE(dnsSd->published.empty());
    EXPECT_EQ(dnsSd->published.back(), NearbyComputers::service("Studio", h->secureLAN().publicKey()));
}

// ---- Guests of the any-browser link ---------------------------------------------

TEST_F(PairingTest, AnyBrowserLinkExistsOnlyWhileGuestsAreAllowedAndEachSwitchOnMakesANewToken) {
    auto h = hub();
    EXPECT_EQ(h->plainURL(), "");
    EXPECT_EQ(h->plainGuestsController().plainToken(), "");

    h->plainGuestsController().setPlainGuests(true);
    EXPECT_TRUE(h->plainGuestsController().plainGuestsEnabled.get());
    const std::string firstToken = h->plainGuestsController().plainToken();
    EXPECT_EQ(firstToken.size(), 32u);
    EXPECT_TRUE(isLowerHex(firstToken));
    EXPECT_EQ(h->plainURL(), "http://192.168.1.20:49217/plain/?t=" + firstToken);

    // The link follows the shown pairing link.
    h->pairingController().selectURL(h->pairingController().urls->at(1));
    EXPECT_EQ(h->plainURL(), "http://10.0.0.5:49217/plain/?t=" + firstToken);

    h->plainGuestsController().setPlainGuests(true);
    EXPECT_NE(h->plainGuestsController().plainToken(), firstToken);
    EXPECT_EQ(h->plainURL(), "http://10.0.0.5:49217/plain/?t=" + h->plainGuestsController().plainToken());

    network->entries.clear();
    h->pairingController().refreshPairingURLs();
    EXPECT_EQ(h->plainURL(), "");
}

TEST_F(PairingTest, SwitchingGuestsOffRemovesEveryBrowserGuestAndNoEncryptedDevice) {
    auto h = hub();
    h->plainGuestsController().setPlainGuests(true);
    ASSERT_EQ(test::admissionOf(test::joinThroughPlainLink(*h, "guest-1", test::credentialA)), "pending");
    h->connectionsController().approveController("guest-1");
    ASSERT_EQ(test::admissionOf(test::joinThroughPlainLink(*h, "guest-2", test::credentialB)), "pending");
    joinAs(*h, "phone", Channel::network, Trust::alwaysAllowed);
    h->connectionsController().approveController("phone", ConnectionsController::Remember::always);
    ASSERT_TRUE(h->connectionsController().isRemembered("phone"));
    ASSERT_EQ(h->connectionsController().connectedPeople->size(), 2u);
    ASSERT_EQ(h->connectionsController().waitingPeople->size(), 1u);

    h->plainGuestsController().setPlainGuests(false);
    EXPECT_FALSE(h->plainGuestsController().plainGuestsEnabled.get());
    EXPECT_EQ(h->plainGuestsController().plainToken(), "");
    EXPECT_TRUE(h->plainGuestsController().plainGuests().empty());
    EXPECT_EQ(h->plainURL(), "");
    // Gone rather than declined: with the next code each is a new guest.
    for (const char* guest : {"guest-1", "guest-2"}) {
        SCOPED_TRACE(guest);
        EXPECT_FALSE(h->participants().find(guest));
    }
    EXPECT_TRUE(h->connectionsController().waitingPeople->empty());
    ASSERT_EQ(h->connectionsController().connectedPeople->size(), 1u);
    EXPECT_EQ(h->connectionsController().connectedPeople->front().id, "phone");
    EXPECT_TRUE(h->connectionsController().isRemembered("phone"));
}

// ---- Nearby announcement ---------------------------------------------------------

TEST_F(PairingTest, AnnouncementFollowsTheSettingsTheServerAndTheExplanation) {
    struct Case {
        const char* name;
        ServiceMode mode;
        bool explained;
        bool wifiOn;
        bool serverReady;
        bool published;
        std::optional<bool> storedDisabled;
    };
    const Case cases[] = {
        {"not yet explained, with services", ServiceMode::withServices, false, true, true, false, std::nullopt},
        {"explained and on", ServiceMode::withServices, true, true, true, true, false},
        {"explained and off", ServiceMode::withServices, true, false, true, false, true},
        {"server not ready", ServiceMode::withServices, true, true, false, false, false},
        {"without services nothing waits for the explanation", ServiceMode::withoutServices, false, true, true, true,
         std::nullopt},
        {"without services nothing is stored", ServiceMode::withoutServices, true, false, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = test::FakeSettings();
        if (c.explained) settings.put("localNetworkExplained", true);
        auto h = hub(c.mode);
        // The listener up, or up and then failed as accept() reports it.
        if (c.mode == ServiceMode::withoutServices) h->startServer();
        ASSERT_TRUE(runUntil([&] { return h->serverStatus.get() == ServerStatus::ready; }));
        if (!c.serverReady) test::HTTPServerFaultInjection::failListener(h->server(), EMFILE);
        // Whatever the listener's report announced, which the switch must
        // replace or withdraw.
        settle();
        const int writes = settings.writes;
        dnsSd->published.clear();

        h->pairingController().setNearbyEnabled(c.wifiOn);

        EXPECT_EQ(h->pairingController().announcing(), c.published);
        if (c.published) {
            ASSERT_EQ(dnsSd->published.size(), 1u);
            EXPECT_EQ(dnsSd->published.front(), NearbyComputers::service("Studio", h->secureLAN().publicKey()));
        } else {
            EXPECT_TRUE(dnsSd->published.empty());
        }
        if (c.storedDisabled) {
            EXPECT_EQ(settings.value("nearbyDiscoveryDisabled"), Json(*c.storedDisabled));
        } else {
            EXPECT_EQ(settings.writes, writes);
        }
    }
}

TEST_F(PairingTest, AcknowledgingTheExplanationIsStoredInEitherModeAndAnnouncesTheComputer) {
    for (ServiceMode mode : {ServiceMode::withoutServices, ServiceMode::withServices}) {
        SCOPED_TRACE(mode == ServiceMode::withServices ? "with services" : "without services");
        settings = test::FakeSettings();
        auto h = hub(mode);
        if (mode == ServiceMode::withoutServices) h->startServer();
        ASSERT_TRUE(runUntil([&] { return h->serverStatus.get() == ServerStatus::ready; }));
        // With services nothing is announced before the explanation; without,
        // nothing waits for it.
        EXPECT_EQ(h->pairingController().announcing(), mode == ServiceMode::withoutServices);

        h->pairingController().explainedLocalNetwork();
        EXPECT_TRUE(h->pairingController().localNetworkExplained.get());
        EXPECT_EQ(settings.value("localNetworkExplained"), Json(true));
        EXPECT_TRUE(h->pairingController().announcing());
        settle();
        EXPECT_EQ(h->pairingController().nearbyName.get(), "Studio");
        EXPECT_FALSE(h->pairingController().discoveryFailed.get());
    }
}

TEST_F(PairingTest, WithdrawingTheAnnouncementClearsAFailedPublication) {
    auto h = hub();
    dnsSd->running = false;
    h->startServer();
    ASSERT_TRUE(runUntil([&] { return h->serverStatus.get() == ServerStatus::ready; }));
    settle();
    EXPECT_TRUE(h->pairingController().discoveryFailed.get());

    h->pairingController().setNearbyEnabled(false);
    EXPECT_FALSE(h->pairingController().discoveryFailed.get());
    EXPECT_FALSE(h->pairingController().announcing());
}

// ---- Firewall warning ------------------------------------------------------------

// A firewall probe that tells what the test sets and counts how often it was
// asked; the queue it runs on holds its work until the test lets it run, as a
// slow firewall would.
struct ScriptedFirewall final : FirewallProbe {
    FirewallFindings answer;
    mutable int asked = 0;
    FirewallFindings findings() const override {
        ++asked;
        return answer;
    }
};
using test::HeldQueue;

TEST_F(PairingTest, TheFirewallIsAskedAtMostOnceAMinuteOffTheMainLoopAndOnlyAChangeIsPublished) {
    const FirewallFindings blocked{FirewallFindings::Firewall::ufw, false, true};
    const auto firewall = std::make_shared<ScriptedFirewall>();
    const auto queue = std::make_shared<HeldQueue>();
    firewall->answer = blocked;
    secrets = std::make_shared<MemorySecretStore>();
    auto s = services(ServiceMode::withServices);
    s.network = network;
    s.firewall = firewall;
    s.utilityQueue = queue;
    std::shared_ptr<Hub> h = Hub::create(s);
    settle();
    // The hub's first look starts a check; until the probe answers nothing
    // is shown, and the loop goes on meanwhile.
    ASSERT_EQ(queue->tasks.size(), 1u);
    EXPECT_EQ(h->pairingController().firewall.get(), FirewallFindings{});
    queue->runAll();
    EXPECT_EQ(h->pairingController().firewall.get(), FirewallFindings{})
        << "the answer comes back through the main loop";
    settle();
    EXPECT_EQ(h->pairingController().firewall.get(), blocked);

    // Checks start only more than a minute apart, whatever the ticks between.
    const double first = h->pairingController().lastFirewallCheck();
    struct Step {
        double at;
        bool starts;
    };
    for (const Step step : {Step{30, false}, Step{60, false}, Step{61, true}, Step{90, false}, Step{122, true}}) {
        SCOPED_TRACE(step.at);
        queue->tasks.clear();
        h->pairingController().checkFirewall(first + step.at);
        EXPECT_EQ(queue->tasks.size(), step.starts ? 1u : 0u);
    }

    // The same answer again changes nothing the windows watch; a new one does.
    int changes = 0;
    const auto token = h->willChange.subscribe([&] { ++changes; });
    h->pairingController().checkFirewall(first + 200);
    queue->runAll();
    settle();
    EXPECT_EQ(changes, 0);
    // A firewall that lets devices in is nothing to show, whichever it is.
    firewall->answer = {FirewallFindings::Firewall::firewalld, false, false};
    h->pairingController().checkFirewall(first + 300);
    queue->runAll();
    settle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(h->pairingController().firewall.get(), FirewallFindings{});
    h->willChange.unsubscribe(token);

    // An answer that arrives after the hub is gone goes nowhere.
    h->pairingController().checkFirewall(first + 400);
    std::weak_ptr<Hub> weak = h;
    h.reset();
    queue->runAll();
    settle();
    EXPECT_TRUE(weak.expired());
}

TEST_F(PairingTest, AHubWithoutServicesNeverAsksTheFirewall) {
    const auto firewall = std::make_shared<ScriptedFirewall>();
    const auto queue = std::make_shared<HeldQueue>();
    auto s = services(ServiceMode::withoutServices);
    s.network = network;
    s.firewall = firewall;
    s.utilityQueue = queue;
    const auto h = Hub::create(s);
    advance(130, 1);
    queue->runAll();
    EXPECT_EQ(firewall->asked, 0);
    EXPECT_TRUE(queue->tasks.empty());
}

}  // namespace
}  // namespace vel

#include "shell/ConnectionLinks.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/NetworkAddresses.h"
#include "app/StatusTexts.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "connections/lan/LANHost.h"
#include "connections/lan/LANPairing.h"
#include "shell/CommandLine.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/FreePort.h"
#include "support/HubFixture.h"

namespace vel {
namespace {

// The computer's interfaces as a fixed list the test changes between looks:
// one wired adapter carries the default route.
std::shared_ptr<test::FakeNetworkInterfaces> wiredInterfaces() {
    auto network = std::make_shared<test::FakeNetworkInterfaces>();
    network->primary = "eth0";
    network->otherKind = InterfaceKind::ethernet;
    return network;
}

class ConnectionLinksTest : public ::testing::Test, public test::HubFixture {
protected:
    // Most presenters who print links serve the controller page from an
    // origin of their own; the built-in one has a test of its own below.
    void SetUp() override { settings.setValue(Hub::Keys::controllerOrigin, Json(std::string(ownOrigin))); }
    static constexpr std::string_view ownOrigin = "https://draw.example.org";

    // A hub meant to listen on `port`, which these tests never open.
    std::shared_ptr<Hub> startHub(std::vector<InterfaceAddress> addresses, std::uint16_t port = 49217) {
        network->entries = std::move(addresses);
        auto s = services();
        s.network = network;
        s.serverPort = port;
        return Hub::create(s);
    }
    std::string pairing(const Hub& hub, const std::string& address) const {
        return LANPairing::link(address, hub.accessToken(), hub.secureLAN().publicKey(), hub.linkOrigins(),
                                hub.linkPort());
    }

    std::shared_ptr<test::FakeNetworkInterfaces> network = wiredInterfaces();
};

TEST_F(ConnectionLinksTest, LinesForEachAddressAndTheAnyBrowserLink) {
    struct Case {
        const char* name;
        std::vector<std::string> addresses;
        BrowserGuests guests;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"two addresses, guests off", {"192.168.1.20", "10.0.0.5"}, BrowserGuests::off, 49217},
        {"one address, guests on", {"192.168.1.20"}, BrowserGuests::on, 49217},
        {"one address, guests on, another port", {"192.168.1.20"}, BrowserGuests::on, 40123},
        {"no address, guests off", {}, BrowserGuests::off, 40123},
        {"no address, guests on", {}, BrowserGuests::on, 40123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InterfaceAddress> listed;
        for (std::size_t i = 0; i < c.addresses.size(); ++i)
            listed.push_back({"eth" + std::to_string(i), c.addresses[i]});
        auto hub = startHub(listed, c.port);
        if (c.guests == BrowserGuests::on) hub->plainGuestsController().setPlainGuests(true);
        const std::string port = std::to_string(c.port);

        std::vector<std::string> expected;
        for (const std::string& address : c.addresses) {
            const std::string link = pairing(*hub, address);
            // The endpoint inside names the port, percent-encoded.
            EXPECT_NE(link.find("%3A" + port + "&token="), std::string::npos) << link;
            expected.push_back("Pair a device: " + link);
        }
        if (c.guests == BrowserGuests::on) {
            ASSERT_EQ(hub->plainGuestsController().plainToken().size(), 32u);
            if (c.addresses.empty()) {
                // Still usable from this computer, and says so.
                expected.push_back("No network address: the link below works only on this computer.");
                expected.push_back("Any browser: http://127.0.0.1:" + port +
                                   "/plain/?t=" + hub->plainGuestsController().plainToken());
            } else {
                expected.push_back("Any browser: http://" + c.addresses.front() + ":" + port +
                                   "/plain/?t=" + hub->plainGuestsController().plainToken());
            }
        }
        EXPECT_EQ(connectionLinkLines(*hub), expected);
    }
}

// The built-in origin serves no page: a browser that opens a pairing link
// finds an error. The any-browser link leads, one line says what to do, and
// the pairing links follow for the app.
TEST_F(ConnectionLinksTest, OnTheBuiltInOriginTheAnyBrowserLinkLeadsAndTheNeedIsSaid) {
    settings.remove(Hub::Keys::controllerOrigin);
    const std::string needed(ownOriginNeededText);
    struct Case {
        const char* name;
        std::vector<std::string> addresses;
        BrowserGuests guests;
    };
    const Case cases[] = {
        {"guests on", {"192.168.1.20"}, BrowserGuests::on},
        {"guests off", {"192.168.1.20", "10.0.0.5"}, BrowserGuests::off},
        // No pairing link at all: nothing to explain.
        {"no address, guests on", {}, BrowserGuests::on},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InterfaceAddress> listed;
        for (std::size_t i = 0; i < c.addresses.size(); ++i)
            listed.push_back({"eth" + std::to_string(i), c.addresses[i]});
        auto hub = startHub(listed);
        ASSERT_TRUE(hub->controllerOriginIsBuiltIn());
        if (c.guests == BrowserGuests::on) hub->plainGuestsController().setPlainGuests(true);
        const std::string token = hub->plainGuestsController().plainToken();

        std::vector<std::string> expected;
        if (c.addresses.empty()) {
            expected = {"No network address: the link below works only on this computer.",
                        "Any browser: http://127.0.0.1:49217/plain/?t=" + token};
        } else {
            if (c.guests == BrowserGuests::on)
                expected.push_back("Any browser: http://" + c.addresses.front() + ":49217/plain/?t=" + token);
            expected.push_back(needed);
            for (const std::string& address : c.addresses)
                expected.push_back("Pair a device: " + pairing(*hub, address));
        }
        EXPECT_EQ(connectionLinkLines(*hub), expected);

        // Once the presenter names an origin of their own, the links lead again.
        ASSERT_EQ(hub->setControllerOrigin(ownOrigin), Hub::OriginChange::stored);
        const std::vector<std::string> own = connectionLinkLines(*hub);
        EXPECT_EQ(std::find(own.begin(), own.end(), needed), own.end());
        if (!c.addresses.empty()) EXPECT_EQ(own.front(), "Pair a device: " + pairing(*hub, c.addresses.front()));
    }
}

TEST_F(ConnectionLinksTest, PrintsOnceAtStartThenOnlyWhenTheLinksChange) {
    auto hub = startHub({{"eth0", "192.168.1.20"}});
    std::vector<std::string> written;
    ConnectionLinkPrinter printer(loop, hub, [&](const std::string& text) { written.push_back(text); });

    printer.check();
    ASSERT_EQ(written, std::vector<std::string>{"Pair a device: " + pairing(*hub, "192.168.1.20") + "\n"});

    // Nothing changed: the terminal stays quiet however long it runs.
    advance(3);
    EXPECT_EQ(written.size(), 1u);

    // A new address reaches the hub on its own timer, and the printer
    // notices on its next look without being asked.
    network->entries.push_back({"wlan0", "10.0.0.5"});
    advance(2);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[1].find("Pair a device: " + pairing(*hub, "10.0.0.5")), std::string::npos);

    // Switching the any-browser link off and on makes a new token, which
    // is printed.
    hub->plainGuestsController().setPlainGuests(true);
    advance(1.5);
    ASSERT_EQ(written.size(), 3u);
    const std::string firstToken = hub->plainGuestsController().plainToken();
    EXPECT_NE(written[2].find("Any browser: http://192.168.1.20:49217/plain/?t=" + firstToken), std::string::npos);
    hub->plainGuestsController().setPlainGuests(false);
    hub->plainGuestsController().setPlainGuests(true);
    advance(1.5);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_NE(written[3].find("/plain/?t=" + hub->plainGuestsController().plainToken()), std::string::npos);
    EXPECT_EQ(written[3].find(firstToken), std::string::npos);

    // Losing every address is said, so an old link is not trusted.
    network->entries.clear();
    hub->plainGuestsController().setPlainGuests(false);
    advance(2);
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[4], "No pairing link: this computer has no network address right now.\n");
}

TEST_F(ConnectionLinksTest, LinksNameThePortTheServerListensOnAndNoneWhileItCannotListen) {
    struct Case {
        const char* name;
        bool portTaken;
    };
    for (const Case c : {Case{"any free port", false}, Case{"a port another program holds", true}}) {
        SCOPED_TRACE(c.name);
        test::PortHolder held;
        ASSERT_NE(held.port(), 0);
        network->entries = {{"eth0", "192.168.1.20"}};
        auto s = services(ServiceMode::withServices);
        s.network = network;
        s.serverPort = c.portTaken ? held.port() : 0;
        auto hub = Hub::create(s);
        settle();

        std::vector<std::string> written;
        ConnectionLinkPrinter printer(loop, hub, [&](const std::string& text) { written.push_back(text); });
        printer.check();
        printer.printAgain();
        advance(2);
        if (c.portTaken) {
            ASSERT_TRUE(hub->serverFailed.get());
            // Nothing a device could not reach, however often it looks or
            // is asked.
            EXPECT_TRUE(written.empty()) << written.front();
            // Once the port is free and the server listens, the links come.
            held.release();
            hub->startServer();
            advance(2);
        }
        ASSERT_TRUE(hub->server().listening());
        const std::uint16_t port = hub->server().port();
        ASSERT_NE(port, 0);
        const std::string expected = "Pair a device: " + pairing(*hub, "192.168.1.20") + "\n";
        EXPECT_NE(expected.find("%3A" + std::to_string(port) + "&"), std::string::npos) << expected;
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), expected);
        const auto parsed = LANPairing::parse(expected.substr(15, expected.size() - 16), hub->linkOrigins(), port);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->endpoint, "http://192.168.1.20:" + std::to_string(port) + "/api/secure");

        // Asked again (a later copy of the program), the same lines are
        // printed once more.
        const std::size_t before = written.size();
        printer.printAgain();
        ASSERT_EQ(written.size(), before + 1);
        EXPECT_EQ(written.back(), expected);
        hub->server().stop();
    }
}

TEST_F(ConnectionLinksTest, AHubThatIsGoneEndsThePrintingQuietly) {
    auto hub = startHub({{"eth0", "192.168.1.20"}});
    std::vector<std::string> written;
    ConnectionLinkPrinter printer(loop, hub, [&](const std::string& text) { written.push_back(text); });
    hub.reset();
    advance(2);
    EXPECT_TRUE(written.empty());
}

}  // namespace
}  // namespace vel

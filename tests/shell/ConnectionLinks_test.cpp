#include "shell/ConnectionLinks.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../app/HubFixture.h"
#include "app/NetworkAddresses.h"
#include "connections/lan/LANPairing.h"
#include "shell/CommandLine.h"

namespace vel {
namespace {

// The computer's interfaces as a fixed list the test changes between looks.
class ListedInterfaces final : public NetworkInterfaces {
public:
    std::vector<InterfaceAddress> addresses() const override { return entries; }
    std::optional<std::string> primaryInterface() const override { return std::string("eth0"); }
    InterfaceKind kind(std::string_view) const override { return InterfaceKind::ethernet; }
    std::vector<InterfaceAddress> entries;
};

class ConnectionLinksTest : public ::testing::Test, public testing::HubFixture {
protected:
    std::shared_ptr<MacState> startHub(std::vector<InterfaceAddress> addresses) {
        network->entries = std::move(addresses);
        auto s = services();
        s.network = network;
        return MacState::create(s);
    }
    std::string pairing(const MacState& hub, const std::string& address) const {
        return LANPairing::link(address, hub.token, hub.secureLAN->publicKey());
    }

    std::shared_ptr<ListedInterfaces> network = std::make_shared<ListedInterfaces>();
};

TEST_F(ConnectionLinksTest, LinesForEachAddressAndTheAnyBrowserLink) {
    struct Case {
        const char* name;
        std::vector<std::string> addresses;
        BrowserGuests guests;
    };
    const Case cases[] = {
        {"two addresses, guests off", {"192.168.1.20", "10.0.0.5"}, BrowserGuests::off},
        {"one address, guests on", {"192.168.1.20"}, BrowserGuests::on},
        {"no address, guests off", {}, BrowserGuests::off},
        {"no address, guests on", {}, BrowserGuests::on},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InterfaceAddress> listed;
        for (std::size_t i = 0; i < c.addresses.size(); ++i)
            listed.push_back({"eth" + std::to_string(i), c.addresses[i]});
        auto hub = startHub(listed);
        if (c.guests == BrowserGuests::on) hub->setPlainGuests(true);

        std::vector<std::string> expected;
        for (const std::string& address : c.addresses) expected.push_back("Pair a device: " + pairing(*hub, address));
        if (c.guests == BrowserGuests::on) {
            ASSERT_EQ(hub->plainToken.size(), 32u);
            if (c.addresses.empty()) {
                // Still usable from this computer, and says so.
                expected.push_back("No network address: the link below works only on this computer.");
                expected.push_back("Any browser: http://127.0.0.1:40123/plain/?t=" + hub->plainToken);
            } else {
                expected.push_back("Any browser: http://" + c.addresses.front() + ":49217/plain/?t=" + hub->plainToken);
            }
        }
        EXPECT_EQ(connectionLinkLines(*hub, 40123), expected);
    }
}

TEST_F(ConnectionLinksTest, PrintsOnceAtStartThenOnlyWhenTheLinksChange) {
    auto hub = startHub({{"eth0", "192.168.1.20"}});
    std::vector<std::string> written;
    ConnectionLinkPrinter printer(loop, hub, 49217, [&](const std::string& text) { written.push_back(text); });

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
    hub->setPlainGuests(true);
    advance(1.5);
    ASSERT_EQ(written.size(), 3u);
    const std::string firstToken = hub->plainToken;
    EXPECT_NE(written[2].find("Any browser: http://192.168.1.20:49217/plain/?t=" + firstToken), std::string::npos);
    hub->setPlainGuests(false);
    hub->setPlainGuests(true);
    advance(1.5);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_NE(written[3].find("/plain/?t=" + hub->plainToken), std::string::npos);
    EXPECT_EQ(written[3].find(firstToken), std::string::npos);

    // Losing every address is said, so an old link is not trusted.
    network->entries.clear();
    hub->setPlainGuests(false);
    advance(2);
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[4], "No pairing link: this computer has no network address right now.\n");
}

TEST_F(ConnectionLinksTest, AHubThatIsGoneEndsThePrintingQuietly) {
    auto hub = startHub({{"eth0", "192.168.1.20"}});
    std::vector<std::string> written;
    ConnectionLinkPrinter printer(loop, hub, 49217, [&](const std::string& text) { written.push_back(text); });
    hub.reset();
    advance(2);
    EXPECT_TRUE(written.empty());
}

}  // namespace
}  // namespace vel

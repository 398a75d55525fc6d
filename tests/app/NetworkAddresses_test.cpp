#include "app/NetworkAddresses.h"
#include "support/FakeNetworkInterfaces.h"

#include <gtest/gtest.h>

namespace vel {
namespace {

using Entries = std::vector<InterfaceAddress>;
using Addresses = std::vector<std::string>;

struct OrderCase {
    const char* name;
    Entries entries;
    std::optional<std::string> primary;
    Addresses expected;
};

class OrderedAddresses : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderedAddresses, FiltersRanksAndSorts) {
    const auto& c = GetParam();
    EXPECT_EQ(network::orderedAddresses(c.entries, c.primary), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderedAddresses,
    ::testing::Values(
        OrderCase{"primaryFirstVpnNeverOffered",
                  {{"en7", "10.0.0.5"}, {"utun3", "10.8.0.2"}, {"en0", "192.168.1.20"}},
                  "en0",
                  {"192.168.1.20", "10.0.0.5"}},
        OrderCase{"publicAddressDropped", {{"en0", "203.0.113.7"}, {"en0", "8.8.8.8"}}, "en0", {}},
        OrderCase{"numericTextOrder",
                  {{"en0", "192.168.10.4"}, {"en1", "192.168.2.3"}},
                  std::nullopt,
                  {"192.168.2.3", "192.168.10.4"}},
        OrderCase{"lastOctetByValue",
                  {{"eth0", "192.168.1.10"}, {"eth1", "192.168.1.9"}, {"eth2", "10.0.0.100"}},
                  std::nullopt,
                  {"10.0.0.100", "192.168.1.9", "192.168.1.10"}},
        OrderCase{"linkLocalLastEvenOnPrimary",
                  {{"wlan0", "169.254.3.4"}, {"br0", "172.16.0.1"}, {"eth0", "192.168.0.2"}},
                  "wlan0",
                  {"192.168.0.2", "172.16.0.1", "169.254.3.4"}},
        OrderCase{
            "duplicateOfferedOnce", {{"eth0", "192.168.1.5"}, {"wlan0", "192.168.1.5"}}, "wlan0", {"192.168.1.5"}},
        OrderCase{"firstOccurrenceDecidesRank",
                  {{"br0", "10.1.1.1"}, {"eth0", "10.1.1.1"}, {"eth1", "10.9.9.9"}},
                  std::nullopt,
                  {"10.9.9.9", "10.1.1.1"}},
        OrderCase{"linuxNamesRankedAsPreferred",
                  {{"bond0", "10.0.0.1"}, {"wlp2s0", "10.0.0.3"}, {"enp3s0", "10.0.0.4"}, {"eth0", "10.0.0.2"}},
                  std::nullopt,
                  {"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.1"}},
        OrderCase{"primaryOutranksPreferred",
                  {{"eth0", "10.0.0.1"}, {"usb0", "192.168.42.7"}},
                  "usb0",
                  {"192.168.42.7", "10.0.0.1"}},
        OrderCase{"virtualAndTunnelInterfacesSkipped",
                  {{"docker0", "172.17.0.1"},
                   {"br-1a2b3c", "172.18.0.1"},
                   {"veth12ab", "172.17.0.5"},
                   {"virbr0", "192.168.122.1"},
                   {"lxcbr0", "10.0.3.1"},
                   {"cni0", "10.22.0.1"},
                   {"flannel.1", "10.244.0.0"},
                   {"wg0", "10.66.0.2"},
                   {"tailscale0", "100.101.102.103"},
                   {"zt5u4y", "10.147.17.3"},
                   {"tun0", "10.8.0.6"},
                   {"tap0", "10.9.0.6"},
                   {"ppp0", "10.64.0.1"},
                   {"vboxnet0", "192.168.56.1"},
                   {"vmnet8", "192.168.200.1"},
                   {"wlan0", "192.168.1.33"}},
                  "tun0",
                  {"192.168.1.33"}},
        OrderCase{"nothingUsable", {}, "eth0", {}},
        OrderCase{"privateRangeEdges",
                  {{"eth0", "172.15.255.255"},
                   {"eth0", "172.32.0.1"},
                   {"eth0", "172.31.255.254"},
                   {"eth0", "11.0.0.1"},
                   {"eth0", "192.169.0.1"}},
                  std::nullopt,
                  {"172.31.255.254"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What the system says of each link decides as much as its name: a laptop on
// Wi-Fi with a wired port whose cable is out, container and virtual-machine
// bridges under names of their own, a benchmark's veth pair, a dummy.
InterfaceAddress noCarrier(std::string name, std::string address) {
    return {std::move(name), std::move(address), false, InterfaceBacking::hardware};
}
InterfaceAddress inSoftware(std::string name, std::string address, bool running = true) {
    return {std::move(name), std::move(address), running, InterfaceBacking::software};
}

INSTANTIATE_TEST_SUITE_P(
    Links, OrderedAddresses,
    ::testing::Values(OrderCase{"defaultRouteAddressAmongBridgesAndVeths",
                                {inSoftware("docker0", "172.17.0.1"),
                                 inSoftware("cbr0", "10.56.0.1"),
                                 inSoftware("vethlink0", "10.55.1.1"),
                                 inSoftware("lxdbr0", "10.20.30.1"),
                                 {"enp3s0", "192.168.1.20"}},
                                "enp3s0",
                                {"192.168.1.20"}},
                      OrderCase{"softwareLinksAloneOfferNothing",
                                {inSoftware("dummy0", "10.55.1.1"), inSoftware("podman0", "10.88.0.1")},
                                std::nullopt,
                                {}},
                      OrderCase{"bridgeOverTheLanCarryingTheDefaultRoute",
                                {inSoftware("incusbr0", "10.99.0.1"), inSoftware("br0", "192.168.1.4")},
                                "br0",
                                {"192.168.1.4"}},
                      OrderCase{
                          "secondCardStillOffered",
                          {{"wlp2s0", "192.168.1.33"}, {"enx00e04c", "10.0.0.8"}, inSoftware("dummy0", "10.0.0.1")},
                          "wlp2s0",
                          {"192.168.1.33", "10.0.0.8"}},
                      OrderCase{"linkWithoutCarrierDropped",
                                {noCarrier("enp3s0", "10.0.0.4"), {"wlp2s0", "192.168.1.5"}},
                                std::nullopt,
                                {"192.168.1.5"}},
                      OrderCase{"primaryThatLostItsCarrierDropped",
                                {noCarrier("wlp2s0", "192.168.1.5"), {"enp3s0", "10.0.0.4"}},
                                "wlp2s0",
                                {"10.0.0.4"}},
                      OrderCase{"bridgeWithNoPortUpDroppedEvenAsPrimary",
                                {inSoftware("br0", "192.168.1.4", false), {"wlp2s0", "10.1.2.3"}},
                                "br0",
                                {"10.1.2.3"}},
                      OrderCase{"vpnNeverOfferedEvenAlone", {{"tun0", "10.8.0.6"}, {"wg0", "10.66.0.2"}}, "tun0", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderedAddresses, RulesArePrefixesAndCanBeReplaced) {
    InterfaceNameRules rules{{"x"}, {"y"}};
    Entries entries{{"zz0", "10.0.0.1"}, {"y0", "10.0.0.9"}, {"x0", "10.0.0.2"}, {"utun0", "10.0.0.3"}};
    EXPECT_EQ(network::orderedAddresses(entries, std::nullopt, rules), (Addresses{"10.0.0.9", "10.0.0.1", "10.0.0.3"}));
    // A name that only contains a rule somewhere else is not matched.
    EXPECT_FALSE(InterfaceNameRules::standard().skipped("eth-tun0"));
    EXPECT_TRUE(InterfaceNameRules::standard().skipped("tun0"));
    EXPECT_TRUE(InterfaceNameRules::standard().preferred("wlx00c0ca"));
}

TEST(CompareAddressText, DigitRunsCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    for (const auto& c : std::vector<Case>{{"192.168.1.9", "192.168.1.10", -1},
                                           {"192.168.1.10", "192.168.1.9", 1},
                                           {"10.0.0.2", "10.0.0.2", 0},
                                           {"10.0.0.2", "9.255.255.255", 1},
                                           {"172.16.0.1", "192.168.0.1", -1},
                                           {"192.168.2.3", "192.168.10.4", -1}}) {
        int result = network::compareAddressText(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(NetworkKinds, EachAddressHasItsInterfacesKindLaterEntryWins) {
    auto kindOf = [](std::string_view name) {
        if (name.starts_with("wl")) return InterfaceKind::wifi;
        if (name.starts_with("eth")) return InterfaceKind::ethernet;
        return InterfaceKind::other;
    };
    Entries entries{{"wlan0", "192.168.1.20"},
                    {"eth0", "10.0.0.5"},
                    {"usb0", "10.0.0.7"},
                    {"nope9", "10.0.0.9"},
                    {"eth1", "192.168.1.20"}};
    std::map<std::string, InterfaceKind> expected{{"192.168.1.20", InterfaceKind::ethernet},
                                                  {"10.0.0.5", InterfaceKind::ethernet},
                                                  {"10.0.0.7", InterfaceKind::other},
                                                  {"10.0.0.9", InterfaceKind::other}};
    EXPECT_EQ(network::networkKinds(entries, kindOf), expected);
    EXPECT_TRUE(network::networkKinds({}, kindOf).empty());
}

// The system's answers as fixed data: what a computer with Wi-Fi, a wired
// adapter, a VPN and a container bridge reports.
test::FakeNetworkInterfaces fixedInterfaces() {
    test::FakeNetworkInterfaces system;
    system.kinds = {{"wlp2s0", InterfaceKind::wifi}, {"enp3s0", InterfaceKind::ethernet}};
    return system;
}

TEST(Offered, LabelsOnlyTheOfferedAddresses) {
    test::FakeNetworkInterfaces system = fixedInterfaces();
    system.entries = {{"docker0", "172.17.0.1"},
                      {"enp3s0", "10.0.0.5"},
                      {"wg0", "10.8.0.2"},
                      {"wlp2s0", "192.168.1.20"},
                      {"enp3s0", "203.0.113.4"}};
    system.primary = "wlp2s0";
    network::OfferedAddresses offered = network::offeredAddresses(system);
    EXPECT_EQ(offered.addresses, (Addresses{"192.168.1.20", "10.0.0.5"}));
    std::map<std::string, InterfaceKind> kinds{{"192.168.1.20", InterfaceKind::wifi},
                                               {"10.0.0.5", InterfaceKind::ethernet}};
    EXPECT_EQ(offered.kinds, kinds);

    system.entries.clear();
    EXPECT_EQ(network::offeredAddresses(system), network::OfferedAddresses{});
}

TEST(ChannelLabel, NamesDeviceAndChannel) {
    struct Case {
        const char* device;
        Channel transportName;
        const char* expected;
    };
    for (const auto& c : std::vector<Case>{
             {"iPad", Channel::bluetooth, "iPad · Bluetooth"},
             {"iPad", Channel::network, "iPad · Wi-Fi"},
             {"iPhone", Channel::usb, "iPhone · USB"},
             {"Firefox BROWSER", Channel::network, "Firefox BROWSER"},
             {"Safari browser", Channel::bluetooth, "Safari browser"},
             {"BrOwSeR", Channel::usb, "BrOwSeR"},
             {"Browser", Channel::local, "Vellora Canvas"},
             {"iPad", Channel::local, "Vellora Canvas"},
             {"Brows er", Channel::network, "Brows er · Wi-Fi"},
         }) {
        ControllerParticipant participant;
        participant.device = c.device;
        participant.channel = c.transportName;
        EXPECT_EQ(network::channelLabel(participant), c.expected) << c.device;
    }
}

TEST(KindName, Texts) {
    EXPECT_EQ(kindName(InterfaceKind::wifi), "Wi-Fi");
    EXPECT_EQ(kindName(InterfaceKind::ethernet), "Ethernet");
    EXPECT_EQ(kindName(InterfaceKind::other), "Network");
}

}  // namespace
}  // namespace vel

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include "platform/linux/network/LinuxNetworkInterfaces.h"
#include "support/TempDir.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

TEST(LinuxNetworkInterfaces, ReadsThisMachinesAddresses) {
    const auto addresses = readInterfaceAddresses();
    for (const auto& entry : addresses) {
        SCOPED_TRACE(entry.name + " " + entry.address);
        in_addr parsed{};
        ASSERT_EQ(::inet_pton(AF_INET, entry.address.c_str(), &parsed), 1);
        char back[INET_ADDRSTRLEN] = {};
        ASSERT_TRUE(::inet_ntop(AF_INET, &parsed, back, sizeof back));
        EXPECT_EQ(entry.address, back);  // dotted decimal, nothing else
        EXPECT_FALSE(entry.address.starts_with("127."));
        EXPECT_NE(entry.name, "lo");
        EXPECT_NE(::if_nametoindex(entry.name.c_str()), 0u);
    }
    // The adapter gives the same list and a kind for each interface.
    LinuxNetworkInterfaces system;
    EXPECT_EQ(system.addresses().size(), addresses.size());
    EXPECT_EQ(system.kind("lo"), InterfaceKind::other);
    if (auto primary = system.primaryInterface()) {
        EXPECT_NE(::if_nametoindex(primary->c_str()), 0u) << *primary;
    }
}

constexpr const char* kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT"
    "                                                       \n";

std::string routeTable(std::initializer_list<const char*> rows) {
    std::string text = kHeader;
    for (const char* row : rows) text += std::string(row) + "                                        \n";
    return text;
}

struct RouteCase {
    const char* name;
    std::string text;
    std::optional<std::string> expected;
};

class DefaultRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(DefaultRoute, PicksTheInterfaceOfTheBestDefaultRoute) {
    EXPECT_EQ(defaultRouteInterface(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultRoute,
    ::testing::Values(
        RouteCase{"single",
                  routeTable({"eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0",
                              "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0"}),
                  "eth0"},
        RouteCase{"lowestMetricWins",
                  routeTable({"enp3s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0",
                              "wlp2s0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0",
                              "usb0\t00000000\t012AA8C0\t0003\t0\t0\t700\t00000000\t0\t0\t0"}),
                  "wlp2s0"},
        RouteCase{"firstOfEqualMetrics",
                  routeTable({"wlan0\t00000000\t0101A8C0\t0003\t0\t0\t50\t00000000\t0\t0\t0",
                              "eth0\t00000000\t0100000A\t0003\t0\t0\t50\t00000000\t0\t0\t0"}),
                  "wlan0"},
        RouteCase{"halfDefaultOfVpnIsNotDefault",
                  routeTable({"tun0\t00000000\t0100080A\t0003\t0\t0\t0\t00000080\t0\t0\t0",
                              "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0"}),
                  "eth0"},
        RouteCase{"downAndRejectRoutesSkipped",
                  routeTable({"eth0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0",
                              "lo\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0",
                              "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t900\t00000000\t0\t0\t0"}),
                  "wlan0"},
        RouteCase{"noDefaultRoute", routeTable({"eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0"}),
                  std::nullopt},
        RouteCase{"headerOnly", kHeader, std::nullopt}, RouteCase{"empty", "", std::nullopt},
        RouteCase{"notTheKernelsTable", "eth0 00000000 0101A8C0 0003 0 0 0 00000000 0 0 0\n", std::nullopt},
        RouteCase{"malformedRowsIgnored",
                  routeTable({"eth0\t0000000G\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0",
                              "eth1\t00000000\t0101A8C0\t0003\t0\t0\t-1\t00000000\t0\t0\t0", "eth2\t00000000",
                              "eth3\t00000000\t0101A8C0\t0003\t0\t0\t99999999999999999999999\t00000000\t0\t0\t0",
                              "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t5\t00000000\t0\t0\t0"}),
                  "wlan0"},
        RouteCase{"columnsFoundByName",
                  "Iface\tMetric\tFlags\tMask\tDestination\nwlan1\t3\t0003\t00000000\t00000000\n"
                  "eth9\t1\t0003\t00000000\t00000000\n",
                  "eth9"},
        RouteCase{"crlfLines",
                  "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\r\n"
                  "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\r\n",
                  "eth0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows of /proc/net/ipv6_route as the kernel writes them.
constexpr const char* kIpv6Default =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
    "00000400 00000001 00000000 00000003     wlp2s0\n";
constexpr const char* kIpv6LoopbackReject =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "ffffffff 00000001 00000000 00200200       lo\n";
constexpr const char* kIpv6Subnet =
    "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "00000100 00000001 00000000 00000001     enp3s0\n";

TEST(DefaultRoute6, PicksTheInterfaceOfTheBestDefaultRoute) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    const std::string lowerMetric =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
        "00000064 00000001 00000000 00000003     enp3s0\n";
    const std::string down =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
        "00000001 00000001 00000000 00000002     eth9\n";
    const std::string halfDefault =
        "00000000000000000000000000000000 01 00000000000000000000000000000000 00 00000000000000000000000000000000 "
        "00000001 00000001 00000000 00000001     tun0\n";
    for (const Case& c : std::vector<Case>{
             {"one", std::string(kIpv6Subnet) + kIpv6Default + kIpv6LoopbackReject, "wlp2s0"},
             {"lowestMetricWins", std::string(kIpv6Default) + lowerMetric, "enp3s0"},
             {"downRejectAndHalfDefaultSkipped", down + kIpv6LoopbackReject + halfDefault, std::nullopt},
             {"noDefault", kIpv6Subnet, std::nullopt},
             {"shortAndMalformedRows", "0000 00 x\n" + std::string(kIpv6Subnet).substr(0, 80) + "\n", std::nullopt},
             {"empty", "", std::nullopt},
         }) {
        EXPECT_EQ(defaultRoute6Interface(c.text), c.expected) << c.name;
    }
}

TEST(DefaultRoute, ThisMachinesTableParses) {
    // Whatever the routes here, reading the real file must not fail in a way
    // that names an interface the system does not have.
    std::string text = test::readFile("/proc/net/route");
    if (auto name = defaultRouteInterface(text)) {
        EXPECT_NE(::if_nametoindex(name->c_str()), 0u) << *name;
    }
}

// A /sys/class/net laid out as the kernel does for a few kinds of adapter.
class SysfsKind : public ::testing::Test {
protected:
    void makeInterface(const std::string& name, const std::string& type) {
        fs::create_directories(dir_ / name);
        test::writeFile(dir_ / name / "type", type + "\n");
    }
    test::TempDir dir_;
};

TEST_F(SysfsKind, ClassifiesFromTheEntries) {
    makeInterface("wlp2s0", "1");
    fs::create_directories(dir_ / "wlp2s0" / "wireless");
    makeInterface("wlx00c0ca", "1");
    fs::create_directory_symlink(dir_ / "phy0", dir_ / "wlx00c0ca" / "phy80211");
    makeInterface("enp3s0", "1");
    makeInterface("wwan0", "519");
    makeInterface("tun0", "65534");
    makeInterface("odd0", "not a number");

    struct Case {
        const char* name;
        InterfaceKind expected;
    };
    for (const auto& c : std::vector<Case>{{"wlp2s0", InterfaceKind::wifi},
                                           {"wlx00c0ca", InterfaceKind::wifi},
                                           {"enp3s0", InterfaceKind::ethernet},
                                           {"wwan0", InterfaceKind::other},
                                           {"tun0", InterfaceKind::other},
                                           {"odd0", InterfaceKind::other},
                                           {"missing0", InterfaceKind::other},
                                           {"", InterfaceKind::other},
                                           {"..", InterfaceKind::other},
                                           {"../enp3s0", InterfaceKind::other}}) {
        EXPECT_EQ(sysfsInterfaceKind(dir_.path(), c.name), c.expected) << c.name;
    }

    // The adapter reads its tree and its route file from the given places.
    test::writeFile(dir_ / "route", routeTable({"wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0"}));
    LinuxNetworkInterfaces system(dir_ / "route", dir_.path());
    EXPECT_EQ(system.kind("wlp2s0"), InterfaceKind::wifi);
    EXPECT_EQ(system.primaryInterface(), "wlp2s0");
    EXPECT_EQ(LinuxNetworkInterfaces(dir_ / "absent", dir_.path()).primaryInterface(), std::nullopt);
}

TEST_F(SysfsKind, WithoutAnIpv4DefaultRouteTheIpv6OneNamesThePrimary) {
    fs::create_directories(dir_ / "proc");
    test::writeFile(dir_ / "proc" / "route",
                    routeTable({"enp3s0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0"}));
    test::writeFile(dir_ / "proc" / "ipv6_route", std::string(kIpv6Subnet) + kIpv6Default + kIpv6LoopbackReject);
    EXPECT_EQ(LinuxNetworkInterfaces(dir_ / "proc" / "route", dir_.path()).primaryInterface(), "wlp2s0");
    // An IPv4 default route wins over the IPv6 one.
    test::writeFile(dir_ / "proc" / "route",
                    routeTable({"enp3s0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0"}));
    EXPECT_EQ(LinuxNetworkInterfaces(dir_ / "proc" / "route", dir_.path()).primaryInterface(), "enp3s0");
}

// Laid out as the kernel does: a card's entry links to its device; a bridge
// or VLAN has a lower_<name> link to each interface it stands on.
TEST_F(SysfsKind, BackingFollowsTheStackDownToACard) {
    const auto stack = [&](const std::string& upper, const std::string& lower) {
        fs::create_directories(dir_ / upper);
        fs::create_directory_symlink(dir_ / lower, dir_ / upper / ("lower_" + lower));
    };
    makeInterface("enp3s0", "1");
    fs::create_directories(dir_ / "devices" / "pci0");
    fs::create_directory_symlink(dir_ / "devices" / "pci0", dir_ / "enp3s0" / "device");
    makeInterface("veth12ab", "1");
    makeInterface("dummy0", "1");
    stack("br0", "enp3s0");
    stack("br0", "veth12ab");
    stack("docker0", "veth12ab");
    stack("br0.10", "br0");
    // A tree that loops ends in software, and does not hang.
    stack("loop0", "loop1");
    stack("loop1", "loop0");

    struct Case {
        const char* name;
        InterfaceBacking expected;
    };
    for (const auto& c : std::vector<Case>{{"enp3s0", InterfaceBacking::hardware},
                                           {"br0", InterfaceBacking::hardware},
                                           {"br0.10", InterfaceBacking::hardware},
                                           {"docker0", InterfaceBacking::software},
                                           {"veth12ab", InterfaceBacking::software},
                                           {"dummy0", InterfaceBacking::software},
                                           {"loop0", InterfaceBacking::software},
                                           {"missing0", InterfaceBacking::software},
                                           {"../enp3s0", InterfaceBacking::software}}) {
        EXPECT_EQ(sysfsInterfaceBacking(dir_.path(), c.name), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vel

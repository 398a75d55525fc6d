// The address the printed links name, with the program in a network namespace
// of the test's own laid out as many presenters' laptops are: one link to the
// room's network carrying the default route, a container bridge with a
// running port, a bridge of the same sort under a name of its own, and a veth
// pair such as a benchmark leaves. Only the room's address may be offered:
// a phone there can reach no other.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelloraProcess.h"
#include "connections/lan/LANPairing.h"
#include "support/PrivateBus.h"
#include "support/QtTestLoop.h"

namespace vel {
namespace {

using test::linesAfter;
using test::runLoopUntil;

// Each step runs inside the namespace before the program starts; sysfs is
// mounted again so that the program reads this namespace's links there.
constexpr const char* kLaptop =
    "mount -t sysfs sysfs /sys && ip link set lo up && "
    // The room: the far end of the link stands for the Wi-Fi access point.
    "ip link add room0 type veth peer name ap0 && ip link set ap0 up && ip link set room0 up && "
    "ip addr add 192.168.50.20/24 dev room0 && ip route add default via 192.168.50.1 && "
    // A container engine's bridge with one container attached.
    "ip link add docker0 type bridge forward_delay 0 && ip addr add 172.17.0.1/16 dev docker0 && "
    "ip link add vethc0 type veth peer name vethc1 && ip link set vethc0 master docker0 && "
    "ip link set vethc1 up && ip link set vethc0 up && ip link set docker0 up && "
    // The same under a name no list knows.
    "ip link add cbr0 type bridge forward_delay 0 && ip addr add 10.56.0.1/16 dev cbr0 && "
    "ip link add pod0 type veth peer name pod1 && ip link set pod0 master cbr0 && "
    "ip link set pod1 up && ip link set pod0 up && ip link set cbr0 up && "
    // A benchmark's link, both ends here.
    "ip link add bench0 type veth peer name bench1 && ip addr add 10.55.1.1/24 dev bench0 && "
    "ip link set bench1 up && ip link set bench0 up && "
    "exec \"$0\" \"$@\"";

TEST(VelloraAddresses, TheLinksNameTheAddressOfTheDefaultRouteAmongBridgesAndVeths) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
    const std::string unshare = test::findProgram("unshare");
    if (unshare.empty() || test::findProgram("ip").empty()) GTEST_SKIP() << "unshare or ip is not installed";
    ASSERT_TRUE(std::filesystem::exists(test::velloraProgram())) << test::velloraProgram();
    test::qtApp();

    test::TempDir home;
    test::VelloraProcess vellora(home.path());
    vellora.launcher = {unshare, "--net", "--mount", "--propagation", "private", "/bin/sh", "-c", kLaptop};
    vellora.extraEnvironment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    const std::uint16_t port = 49217;  // the namespace's own: nothing else listens there
    ASSERT_TRUE(vellora.start({"--port", std::to_string(port), "--browser-guests"}));
    ASSERT_TRUE(runLoopUntil([&] { return !linesAfter(vellora.output(), "Any browser: ").empty(); }, 30))
        << vellora.output();
    // The links are looked at each second: a second look must not add one.
    runLoopUntil([] { return false; }, 1.5);
    const std::string output = vellora.output();

    const std::vector<std::string> plain = linesAfter(output, "Any browser: ");
    ASSERT_EQ(plain.size(), 1u) << output;
    EXPECT_TRUE(plain[0].starts_with("http://192.168.50.20:49217/plain/?t=")) << output;
    const std::vector<std::string> pairing = linesAfter(output, "Pair a device: ");
    std::vector<std::string> hosts;
    for (const std::string& link : pairing) {
        const auto parsed = LANPairing::parse(link, LANPairing::controllerOrigins(), port);
        ASSERT_TRUE(parsed) << link;
        hosts.push_back(parsed->host);
    }
    EXPECT_EQ(hosts, std::vector<std::string>{"192.168.50.20"}) << output;
    vellora.stop(SIGTERM, 20);
}

}  // namespace
}  // namespace vel

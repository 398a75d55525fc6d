// The firewall probe against a firewalld of the test's own on a private bus,
// written from firewalld's D-Bus interface, and against ufw's files in a
// temporary root: each way the port can be open or closed, and every answer
// that cannot be read (no firewall, a daemon that never answers, rules the
// user may not read) says nothing.

#include "platform/linux/dbus/LinuxFirewallProbe.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>

#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/SessionBusTest.h"
#include "support/TempDir.h"

struct FirewalldPort {
    QString port;
    QString protocol;
};
Q_DECLARE_METATYPE(FirewalldPort)
Q_DECLARE_METATYPE(QList<FirewalldPort>)

QDBusArgument& operator<<(QDBusArgument& out, const FirewalldPort& p) {
    out.beginStructure();
    out << p.port << p.protocol;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, FirewalldPort& p) {
    in.beginStructure();
    in >> p.port >> p.protocol;
    in.endStructure();
    return in;
}

namespace vel {
namespace {

using F = FirewallFindings::Firewall;

// firewalld as its D-Bus manual describes the calls the probe makes: panic
// mode, the default zone, the zone of an interface ("" when none is bound),
// a zone's and a service's settings as a{sv}, an unknown zone or service an
// error.
struct FakeFirewalld {
    struct Zone {
        QString target = QStringLiteral("default");
        QList<FirewalldPort> ports;
        QStringList services;
        QStringList richRules;
    };

    explicit FakeFirewalld(const QString& address)
        : service(address, LinuxFirewallProbe::service, LinuxFirewallProbe::path, LinuxFirewallProbe::interface) {
        qDBusRegisterMetaType<FirewalldPort>();
        qDBusRegisterMetaType<QList<FirewalldPort>>();
        const auto reply = [this](const QDBusMessage& call, const QVariant& value) -> std::optional<QDBusMessage> {
            if (silent) return std::nullopt;
            return call.createReply(value);
        };
        const auto invalid = [](const QDBusMessage& call, const char* what) {
            return call.createErrorReply(QStringLiteral("org.fedoraproject.FirewallD1.Exception"),
                                         QString::fromLatin1(what));
        };
        service.handlers["queryPanicMode"] = [=, this](const QDBusMessage& c) { return reply(c, panic); };
        service.handlers["getDefaultZone"] = [=, this](const QDBusMessage& c) { return reply(c, defaultZone); };
        service.handlers["getZoneOfInterface"] = [=, this](const QDBusMessage& c) {
            const auto bound = interfaces.find(c.arguments().value(0).toString());
            return reply(c, bound == interfaces.end() ? QString() : bound->second);
        };
        service.handlers["getZoneSettings2"] = [=, this](const QDBusMessage& c) -> std::optional<QDBusMessage> {
            const auto zone = zones.find(c.arguments().value(0).toString());
            if (zone == zones.end()) return invalid(c, "INVALID_ZONE");
            QVariantMap settings{{"target", zone->second.target},
                                 {"ports", QVariant::fromValue(zone->second.ports)},
                                 {"services", zone->second.services},
                                 {"rich_rules", zone->second.richRules}};
            return reply(c, QVariant::fromValue(settings));
        };
        service.handlers["getServiceSettings2"] = [=, this](const QDBusMessage& c) -> std::optional<QDBusMessage> {
            const auto found = services.find(c.arguments().value(0).toString());
            if (found == services.end()) return invalid(c, "INVALID_SERVICE");
            return reply(c, QVariant::fromValue(QVariantMap{{"ports", QVariant::fromValue(found->second)}}));
        };
    }

    test::FakeBusService service;
    bool panic = false;
    bool silent = false;
    QString defaultZone = QStringLiteral("public");
    std::map<QString, QString> interfaces;
    std::map<QString, Zone> zones;
    std::map<QString, QList<FirewalldPort>> services;
};

struct LinuxFirewallProbeTest : test::SessionBusTest {
    test::TempDir root;

    LinuxFirewallProbe probe(std::string device = "en0", int timeoutMs = 3000) {
        LinuxFirewallProbe::Options options;
        options.busAddress = address;
        options.root = root.path();
        options.defaultInterface = [device] { return device; };
        options.callTimeoutMs = timeoutMs;
        return LinuxFirewallProbe(options);
    }
    // The probe blocks on its calls while this thread's loop serves the fake.
    FirewallFindings ask(const LinuxFirewallProbe& p) {
        auto answer = std::async(std::launch::async, [&] { return p.findings(); });
        EXPECT_TRUE(test::runLoopUntil(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60));
        return answer.get();
    }
    void write(const std::string& relative, const std::string& text) {
        const auto file = root.path() / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
};

TEST_F(LinuxFirewallProbeTest, FirewalldSaysWhetherTheZoneOfTheDefaultRouteLetsThePortIn) {
    using Zone = FakeFirewalld::Zone;
    const auto tcp = [](const char* port) { return FirewalldPort{QString::fromLatin1(port), QStringLiteral("tcp")}; };
    const auto withPorts = [](QList<FirewalldPort> ports) {
        Zone zone;
        zone.ports = std::move(ports);
        return zone;
    };
    const auto withServices = [](QStringList services) {
        Zone zone;
        zone.services = std::move(services);
        return zone;
    };
    const auto withRichRule = [](QString rule) {
        Zone zone;
        zone.richRules = {std::move(rule)};
        return zone;
    };
    const auto accepting = [] {
        Zone zone;
        zone.target = QStringLiteral("ACCEPT");
        return zone;
    };
    struct Case {
        const char* name;
        bool panic;
        std::string device;
        std::map<QString, Zone> zones;
        FirewallFindings expected;
    };
    const Case cases[] = {
        {"panic mode blocks everything", true, "en0", {}, {F::firewalld, true, false}},
        {"the port in the interface's zone",
         false,
         "en0",
         {{"home", withPorts({tcp("49217")})}},
         {F::firewalld, false, false}},
        {"a range of ports", false, "en0", {{"home", withPorts({tcp("49000-50000")})}}, {F::firewalld, false, false}},
        {"the port for UDP only",
         false,
         "en0",
         {{"home", withPorts({{QStringLiteral("49217"), QStringLiteral("udp")}})}},
         {F::firewalld, false, true}},
        {"a service that carries the port",
         false,
         "en0",
         {{"home", withServices({"ssh", "vellora"})}},
         {F::firewalld, false, false}},
        {"services without it", false, "en0", {{"home", withServices({"ssh", "gone"})}}, {F::firewalld, false, true}},
        {"a rich rule that accepts it",
         false,
         "en0",
         {{"home", withRichRule("rule family=\"ipv4\" source address=\"192.168.1.0/24\" port "
                                "port=\"49217\" protocol=\"tcp\" accept")}},
         {F::firewalld, false, false}},
        {"a zone that accepts everything", false, "en0", {{"home", accepting()}}, {F::firewalld, false, false}},
        {"an interface in no zone: the default zone",
         false,
         "wlan9",
         {{"home", withPorts({tcp("49217")})}, {"public", Zone{}}},
         {F::firewalld, false, true}},
        {"an unknown route: the default zone",
         false,
         "",
         {{"public", withPorts({tcp("49217")})}},
         {F::firewalld, false, false}},
        {"a zone firewalld will not describe", false, "en0", {}, {F::none, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFirewalld firewalld(address);
        ASSERT_TRUE(firewalld.service.start());
        firewalld.panic = c.panic;
        firewalld.interfaces = {{"en0", "home"}};
        firewalld.zones = c.zones;
        firewalld.services = {{"ssh", {tcp("22")}}, {"vellora", {tcp("49217")}}};
        EXPECT_EQ(ask(probe(c.device)), c.expected);
    }
}

TEST_F(LinuxFirewallProbeTest, AFirewalldThatNeverAnswersCostsOnlyTheTimeOutAndSaysNothing) {
    FakeFirewalld firewalld(address);
    ASSERT_TRUE(firewalld.service.start());
    firewalld.silent = true;
    EXPECT_EQ(ask(probe("en0", 300)), FirewallFindings{});
    EXPECT_EQ(firewalld.service.held.size(), 1u) << "one call, not a retry for each";
}

TEST_F(LinuxFirewallProbeTest, WithoutFirewalldUfwIsReadWhenItIsOnAndItsRulesCanBeRead) {
    const std::string allow = "### tuple ### allow tcp 49217 0.0.0.0/0 any 0.0.0.0/0 in\n";
    struct Case {
        const char* name;
        const char* conf;
        std::string rules;  // empty: no rules file this user can read
        const char* policy;
        FirewallFindings expected;
    };
    const Case cases[] = {
        {"ufw off", "ENABLED=no\n", allow, "DROP", {}},
        {"the port allowed", "ENABLED=yes\n", allow, "DROP", {F::ufw, false, false}},
        {"quoted setting and a range",
         "ENABLED=\"yes\"\n",
         "### tuple ### allow tcp 49000:49999 0.0.0.0/0 any 0.0.0.0/0 in\n",
         "DROP",
         {F::ufw, false, false}},
        {"a denial before the allowance wins",
         "ENABLED=yes\n",
         "### tuple ### deny any 49217 0.0.0.0/0 any 0.0.0.0/0 in\n" + allow,
         "ACCEPT",
         {F::ufw, false, true}},
        {"no rule and a dropping policy",
         "ENABLED=yes\n",
         "### tuple ### allow tcp 22 0.0.0.0/0 any 0.0.0.0/0 in\n",
         "DROP",
         {F::ufw, false, true}},
        {"no rule and an accepting policy", "ENABLED=yes\n", "\n", "ACCEPT", {F::ufw, false, false}},
        {"rules only root may read", "ENABLED=yes\n", "", "DROP", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root.path() / "etc");
        write("etc/ufw/ufw.conf", c.conf);
        if (!c.rules.empty()) write("etc/ufw/user.rules", c.rules);
        write("etc/default/ufw", std::string("DEFAULT_INPUT_POLICY=\"") + c.policy + "\"\n");
        EXPECT_EQ(ask(probe()), c.expected);
    }
}

TEST(LinuxFirewallProbeRulesTest, UfwTuplesAreMatchedByProtocolPortAndDirection) {
    struct Case {
        const char* rule;
        std::optional<bool> allows;
    };
    const Case cases[] = {
        {"### tuple ### allow tcp 49217 0.0.0.0/0 any 0.0.0.0/0 in", true},
        {"### tuple ### allow any 49217 0.0.0.0/0 any 192.168.1.0/24 in", true},
        {"### tuple ### limit tcp 80,443,49217 0.0.0.0/0 any 0.0.0.0/0 in", true},
        {"### tuple ### allow udp 49217 0.0.0.0/0 any 0.0.0.0/0 in", std::nullopt},
        {"### tuple ### allow tcp 49217 0.0.0.0/0 any 0.0.0.0/0 out", std::nullopt},
        {"### tuple ### reject tcp 49217 0.0.0.0/0 any 0.0.0.0/0 in", false},
        {"### tuple ### allow tcp 4921 0.0.0.0/0 any 0.0.0.0/0 in", std::nullopt},
        {"### tuple ### allow tcp 49218:49300 0.0.0.0/0 any 0.0.0.0/0 in", std::nullopt},
        {"-A ufw-user-input -p tcp --dport 49217 -j ACCEPT", std::nullopt},
        {"### tuple ### allow tcp", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(LinuxFirewallProbe::ufwRulesAllow(c.rule, 49217), c.allows) << c.rule;
}

}  // namespace
}  // namespace vel

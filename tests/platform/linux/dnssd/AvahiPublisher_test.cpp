#include "platform/linux/dnssd/AvahiPublisher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <gtest/gtest.h>

#include "base/Clock.h"
#include "base/PollLoop.h"
#include "connections/lan/NearbyComputers.h"
#include "platform/linux/dnssd/AvahiMainQueuePoll.h"
#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

const std::string kKey = "BGsX0fLhLEJH+Lzm5WOkQPJ3A32BLeszoPShOUXYmMKWT+NC4v4af5uO5+tKfA+eFivOM1drMV7Oy7ZAaDe/UfU=";

std::string findProgram(const std::vector<std::string>& candidates) {
    for (const auto& path : candidates) {
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

using test::ChildProcess;

// An avahi-daemon: never the test's own system bus unless given, and asked to
// end with SIGTERM so that it leaves the bus as a stopped daemon would.
ChildProcess::Options daemonOptions(std::vector<std::string> environment) {
    return {.environment = std::move(environment),
            .unset = {"DBUS_SYSTEM_BUS_ADDRESS"},
            .output = ChildProcess::Stream::inherited,
            .ending = ChildProcess::Ending::terminated};
}

// A private system bus for this test process: libdbus reads the system bus
// address once per process, so one bus serves every test here, and each test
// starts its own avahi-daemon on it.
class SystemBus {
public:
    static SystemBus& instance() {
        static SystemBus bus;
        return bus;
    }
    const std::string& address() const { return address_; }
    const std::string& error() const { return error_; }

private:
    SystemBus() {
        if (!test::PrivateBus::available()) {
            error_ = "dbus-daemon is not installed";
            return;
        }
        address_ = bus_.start();
        if (address_.empty()) {
            error_ = "the private D-Bus daemon did not start";
            return;
        }
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    }

    test::PrivateBus bus_{test::PrivateBus::Type::system};
    std::string address_;
    std::string error_;
};

// An avahi-daemon of our own on the private bus, in private mount and network
// namespaces: its pid file and socket stay out of the real /run, and its only
// link is the namespace's own loopback, so tests running side by side never
// see each other's names.
class PrivateAvahi {
public:
    explicit PrivateAvahi(const test::TempDir& dir) : dir_(dir) {}

    // Empty on success, else why not.
    std::string start(PollLoop& loop) {
        const std::string avahi = findProgram({"/usr/sbin/avahi-daemon", "/usr/bin/avahi-daemon"});
        const std::string unshare = findProgram({"/usr/bin/unshare", "/bin/unshare"});
        if (unshare.empty()) return "unshare is not installed";
        test::writeFile(dir_ / "avahi.conf",
                        "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                        "[wide-area]\nenable-wide-area=no\n"
                        "[publish]\npublish-addresses=no\npublish-hinfo=no\npublish-workstation=no\n"
                        "publish-domain=no\n");
        std::error_code ignored;
        fs::create_directories("/run/avahi-daemon", ignored);
        // The namespace's own loopback, switched on with multicast, is the
        // daemon's whole network.
        const std::string script =
            "ip link set lo up && ip link set lo multicast on && mount -t tmpfs tmpfs /run/avahi-daemon && "
            "exec \"$0\" \"$@\"";
        ChildProcess::Options options = daemonOptions({"DBUS_SYSTEM_BUS_ADDRESS=" + SystemBus::instance().address()});
        options.errorFile = dir_ / "avahi.log";
        if (!daemon_.start({unshare, "--mount", "--net", "--propagation", "private", "/bin/sh", "-c", script, avahi,
                            "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title", "-f",
                            (dir_ / "avahi.conf").string()},
                           options)) {
            return "avahi-daemon could not be started";
        }
        // Ready once a client that waits for the daemon sees it running.
        AvahiMainQueuePoll poll(loop);
        int state = -1;
        int error = 0;
        AvahiClient* client = avahi_client_new(
            poll.api(), AVAHI_CLIENT_NO_FAIL,
            [](AvahiClient*, AvahiClientState s, void* userdata) { *static_cast<int*>(userdata) = s; }, &state, &error);
        if (!client) return std::string("no Avahi client: ") + avahi_strerror(error);
        loop.runUntil([&] { return state == AVAHI_CLIENT_S_RUNNING; }, 15);
        avahi_client_free(client);
        if (state != AVAHI_CLIENT_S_RUNNING) return "avahi-daemon did not come up: " + log();
        return {};
    }

    void stop() { daemon_.stop(); }
    pid_t pid() const { return daemon_.pid(); }
    std::string log() const { return test::readFile(dir_ / "avahi.log"); }

private:
    const test::TempDir& dir_;
    ChildProcess daemon_;
};

// A second host on the same link: another avahi-daemon in the first one's
// network namespace, announcing a service from a service file. It needs no
// bus; it only answers probes, which is how a name collision arises.
class OtherHost {
public:
    explicit OtherHost(const test::TempDir& dir) : dir_(dir) {}

    // Empty once the service is established on the link, else why not.
    std::string announce(pid_t linkPid, const std::string& name) {
        const std::string avahi = findProgram({"/usr/sbin/avahi-daemon", "/usr/bin/avahi-daemon"});
        const std::string nsenter = findProgram({"/usr/bin/nsenter", "/bin/nsenter"});
        const std::string unshare = findProgram({"/usr/bin/unshare", "/bin/unshare"});
        if (nsenter.empty() || unshare.empty()) return "nsenter or unshare is not installed";
        fs::create_directories(dir_ / "other-services");
        test::writeFile(dir_ / "other-services" / "studio.service",
                        "<?xml version=\"1.0\" standalone='no'?>\n"
                        "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
                        "<service-group><name>" +
                            name +
                            "</name><service><type>_vellora._tcp</type><port>49217</port>"
                            "<txt-record>version=1</txt-record></service></service-group>\n");
        test::writeFile(dir_ / "other.conf",
                        "[server]\nhost-name=vel-other-host\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
                        "enable-dbus=no\n[wide-area]\nenable-wide-area=no\n"
                        "[publish]\npublish-addresses=no\npublish-hinfo=no\npublish-workstation=no\n");
        const std::string script =
            "mount -t tmpfs tmpfs /run/avahi-daemon && mount --bind \"$1\" /etc/avahi/services && "
            "shift && exec \"$0\" \"$@\"";
        // What it says goes into the one pipe the test reads.
        ChildProcess::Options options = daemonOptions({});
        options.output = ChildProcess::Stream::captured;
        options.errors = ChildProcess::Stream::intoOutput;
        const bool started = daemon_.start(
            {nsenter, "--net=/proc/" + std::to_string(linkPid) + "/ns/net", "--", unshare, "--mount", "--propagation",
             "private", "/bin/sh", "-c", script, avahi, (dir_ / "other-services").string(), "--no-drop-root",
             "--no-chroot", "--no-rlimits", "--no-proc-title", "-f", (dir_ / "other.conf").string()},
            options);
        if (!started) return "the other host's avahi-daemon could not be started";
        // Each quarter minute of waiting must bring news.
        std::size_t seen = 0;
        while (!daemon_.waitForOutput("successfully established", 15)) {
            if (daemon_.out().size() == seen) return "the other host's service was not established: " + daemon_.out();
            seen = daemon_.out().size();
        }
        return {};
    }

private:
    const test::TempDir& dir_;
    ChildProcess daemon_;
};

struct Found {
    std::string name;
    std::uint16_t port = 0;
    std::vector<std::string> txt;
};

// Browses and resolves our service type with the Avahi client, as a device on
// the network would, and collects what it reads.
class Browser {
public:
    explicit Browser(PollLoop& loop) : poll_(loop) {
        int error = 0;
        client_ = avahi_client_new(poll_.api(), static_cast<AvahiClientFlags>(0), nullptr, nullptr, &error);
        if (!client_) return;
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, "_vellora._tcp", nullptr,
                                             static_cast<AvahiLookupFlags>(0), &Browser::browsed, this);
    }
    ~Browser() {
        for (auto* r : resolvers_) avahi_service_resolver_free(r);
        if (browser_) avahi_service_browser_free(browser_);
        if (client_) avahi_client_free(client_);
    }
    bool ok() const { return browser_ != nullptr; }
    // Name -> what resolving it gave.
    const std::map<std::string, Found>& found() const { return found_; }
    bool settled() const { return allForNow_ && pending_ == 0; }

private:
    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
                        void* userdata) {
        auto* self = static_cast<Browser*>(userdata);
        switch (event) {
            case AVAHI_BROWSER_NEW: {
                auto* r =
                    avahi_service_resolver_new(self->client_, interface, protocol, name, type, domain,
                                               AVAHI_PROTO_UNSPEC, AVAHI_LOOKUP_NO_ADDRESS, &Browser::resolved, self);
                if (r) {
                    self->resolvers_.insert(r);
                    ++self->pending_;
                }
                break;
            }
            case AVAHI_BROWSER_REMOVE:
                self->found_.erase(name);
                break;
            case AVAHI_BROWSER_ALL_FOR_NOW:
                self->allForNow_ = true;
                break;
            default:
                break;
        }
    }
    static void resolved(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                         const char* name, const char*, const char*, const char*, const AvahiAddress*, uint16_t port,
                         AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<Browser*>(userdata);
        if (event == AVAHI_RESOLVER_FOUND) {
            Found f{name, port, {}};
            for (AvahiStringList* t = txt; t; t = avahi_string_list_get_next(t)) {
                f.txt.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(t)),
                                   avahi_string_list_get_size(t));
            }
            std::sort(f.txt.begin(), f.txt.end());
            self->found_[name] = f;
        }
        self->resolvers_.erase(r);
        avahi_service_resolver_free(r);
        --self->pending_;
    }

    AvahiMainQueuePoll poll_;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    std::set<AvahiServiceResolver*> resolvers_;
    std::map<std::string, Found> found_;
    int pending_ = 0;
    bool allForNow_ = false;
};

class AvahiPublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (findProgram({"/usr/sbin/avahi-daemon", "/usr/bin/avahi-daemon"}).empty()) {
            GTEST_SKIP()
                << "avahi-daemon is not installed (Debian package avahi-daemon); the Avahi adapter is untested";
        }
        ASSERT_TRUE(SystemBus::instance().error().empty()) << SystemBus::instance().error();
    }

    // Starts this test's daemon.
    void startDaemon() {
        const std::string why = avahi_.start(loop);
        ASSERT_TRUE(why.empty()) << why;
    }

    // Publishes through a NearbyComputers of its own and waits for the outcome.
    struct Advertiser {
        AvahiPublisher publisher;
        NearbyComputers macs{publisher};
        std::vector<std::string> reports;
        explicit Advertiser(MainQueue& queue) : publisher(queue) {
            macs.onPublication.listen([this](const std::string& name) { reports.push_back(name); });
        }
    };
    bool waitForReports(const Advertiser& a, std::size_t count, double seconds = 15) {
        return loop.runUntil([&] { return a.reports.size() >= count; }, seconds);
    }
    // Browses until `names` are exactly what is announced.
    std::map<std::string, Found> browseFor(const std::set<std::string>& names) {
        Browser browser(loop);
        EXPECT_TRUE(browser.ok());
        loop.runUntil(
            [&] {
                if (!browser.settled()) return false;
                std::set<std::string> seen;
                for (const auto& [name, found] : browser.found()) seen.insert(name);
                return seen == names;
            },
            15);
        return browser.found();
    }

    test::TempDir dir;
    SystemClock clock;
    PollLoop loop{clock};
    PrivateAvahi avahi_{dir};
};

TEST_F(AvahiPublisherTest, PublishesTheServiceWithItsTxtRecord) {
    startDaemon();
    Advertiser a(loop);
    a.macs.publish("Studio Mac", kKey);
    ASSERT_TRUE(waitForReports(a, 1)) << avahi_.log();
    EXPECT_EQ(a.reports, std::vector<std::string>{"Studio Mac"}) << a.publisher.lastError();

    const auto found = browseFor({"Studio Mac"});
    ASSERT_EQ(found.count("Studio Mac"), 1u);
    EXPECT_EQ(found.at("Studio Mac").port, 49217);
    EXPECT_EQ(found.at("Studio Mac").txt, (std::vector<std::string>{"key=" + kKey, "version=1"}));

    a.macs.stopPublishing();
    EXPECT_TRUE(browseFor({}).empty());
}

TEST_F(AvahiPublisherTest, ANameHeldByAnotherHostIsRenamed) {
    startDaemon();
    OtherHost other(dir);
    const std::string why = other.announce(avahi_.pid(), "Studio");
    ASSERT_TRUE(why.empty()) << why;

    Advertiser a(loop);
    a.macs.publish("Studio", kKey);
    ASSERT_TRUE(waitForReports(a, 1));
    EXPECT_EQ(a.reports, std::vector<std::string>{"Studio #2"}) << a.publisher.lastError();
    const auto found = browseFor({"Studio", "Studio #2"});
    ASSERT_EQ(found.count("Studio #2"), 1u);
    EXPECT_EQ(found.at("Studio #2").txt, (std::vector<std::string>{"key=" + kKey, "version=1"}));
}

TEST_F(AvahiPublisherTest, RepublishingReplacesTheAnnouncement) {
    startDaemon();
    Advertiser a(loop);
    a.macs.publish("Studio", kKey);
    ASSERT_TRUE(waitForReports(a, 1));
    a.macs.publish(std::string(58, 'a') + "\xE2\x82\xAC", kKey);
    ASSERT_TRUE(waitForReports(a, 2));
    EXPECT_EQ(a.reports, (std::vector<std::string>{"Studio", std::string(58, 'a')}));
    EXPECT_EQ(browseFor({std::string(58, 'a')}).size(), 1u);
}

TEST_F(AvahiPublisherTest, NoDaemonIsReportedAsFailure) {
    // The bus runs but nothing owns Avahi's name on it. The answer needs no
    // waiting: it is ready on the loop's next turn.
    Advertiser a(loop);
    a.macs.publish("Studio", kKey);
    loop.runOnce(0);
    EXPECT_EQ(a.reports, std::vector<std::string>{""});
    EXPECT_EQ(a.publisher.lastError(), avahi_strerror(AVAHI_ERR_NO_DAEMON));

    // A daemon that starts later is found by the next publish.
    startDaemon();
    a.macs.publish("Studio", kKey);
    ASSERT_TRUE(waitForReports(a, 2));
    EXPECT_EQ(a.reports, (std::vector<std::string>{"", "Studio"}));
}

TEST_F(AvahiPublisherTest, ADaemonThatGoesAwayIsReportedAsFailure) {
    startDaemon();
    Advertiser a(loop);
    a.macs.publish("Studio", kKey);
    ASSERT_TRUE(waitForReports(a, 1));
    avahi_.stop();
    ASSERT_TRUE(waitForReports(a, 2));
    EXPECT_EQ(a.reports, (std::vector<std::string>{"Studio", ""}));

    startDaemon();
    a.macs.publish("Studio", kKey);
    ASSERT_TRUE(waitForReports(a, 3));
    EXPECT_EQ(a.reports.back(), "Studio");
}

TEST_F(AvahiPublisherTest, RecordsAvahiCannotCarryFail) {
    startDaemon();
    Advertiser a(loop);
    a.macs.publish("Studio", std::string(300, 'k'));
    ASSERT_TRUE(waitForReports(a, 1));
    EXPECT_EQ(a.reports, std::vector<std::string>{""});
}

// libdbus reads the bus address once per process, so the machine without any
// system bus is tried in a fresh one.
TEST(AvahiPublisherNoBusTest, NoBusIsReportedAsFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    const std::string address = "unix:path=" + (dir / "no-bus-here").string();
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
            ManualClock clock;
            PollLoop loop(clock);
            AvahiPublisher publisher(loop);
            NearbyComputers macs(publisher);
            std::vector<std::string> reports;
            macs.onPublication.listen([&](const std::string& name) { reports.push_back(name); });
            macs.publish("Studio", kKey);
            loop.runOnce(0);
            std::_Exit(reports == std::vector<std::string>{""} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AvahiPublisherNameTest, AlternativeNamesCountUpAndStayWithinALabel) {
    ManualClock clock;
    PollLoop loop(clock);
    AvahiPublisher publisher(loop);
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Studio", "Studio #2"},
        {"Studio #2", "Studio #3"},
        {"Studio #9", "Studio #10"},
        {std::string(60, 'a'), std::string(60, 'a') + " #2"},
    };
    for (const auto& c : cases) EXPECT_EQ(publisher.alternativeName(c.name), c.expected);
    const std::string longest = std::string(57, 'a') + "\xE2\x82\xAC" + " #9";
    const std::string next = publisher.alternativeName(longest);
    EXPECT_LE(next.size(), 63u);
    EXPECT_TRUE(next.ends_with(" #10")) << next;
}

}  // namespace
}  // namespace vel

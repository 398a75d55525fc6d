#include "connections/lan/NearbyComputers.h"

#include <algorithm>
#include <cctype>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "base/PollLoop.h"

namespace vel {
namespace {

// One multicast DNS link with a responder per host, modelled on how mDNS
// claims names: a new record is probed three times 250 ms apart and is
// announced only if no other record on the link holds the same instance name
// of the same type (compared without ASCII case, as DNS does); otherwise its
// owner hears of the collision. Two networks meeting later can also put two
// announced records in conflict.
class LinkLocalNetwork {
public:
    static constexpr double probeSeconds = 0.75;

    struct Record {
        std::uint64_t id;
        std::string host;
        DnsSdService service;
        bool announced = false;
    };

    explicit LinkLocalNetwork(MainQueue& queue) : queue_(queue) {}

    MainQueue& queue() { return queue_; }

    // Records announced by other hosts, already on the link.
    void addForeign(const std::string& name) {
        DnsSdService s;
        s.name = name;
        s.type = std::string(NearbyComputers::serviceType);
        s.domain = std::string(NearbyComputers::domain);
        s.port = 49217;
        records_.push_back({nextId_++, "other-host", s, true});
    }
    // A broken peer that answers every probe as if the name were its own.
    void claimEveryName() { claimEverything_ = true; }

    std::vector<DnsSdService> announced(const std::string& host) const {
        std::vector<DnsSdService> out;
        for (const auto& r : records_) {
            if (r.host == host && r.announced) out.push_back(r.service);
        }
        return out;
    }
    std::size_t recordCount(const std::string& host) const {
        return static_cast<std::size_t>(
            std::count_if(records_.begin(), records_.end(), [&](const Record& r) { return r.host == host; }));
    }

    std::uint64_t add(const std::string& host, const DnsSdService& service) {
        records_.push_back({nextId_++, host, service, false});
        return records_.back().id;
    }
    void remove(std::uint64_t id) {
        records_.remove_if([id](const Record& r) { return r.id == id; });
    }
    // Whether probing for record `id` meets an answer from another record.
    bool contested(std::uint64_t id) const {
        if (claimEverything_) return true;
        const Record* mine = find(id);
        if (!mine) return true;
        for (const auto& r : records_) {
            if (r.id == id || !(r.announced || r.id < id)) continue;
            if (sameName(r.service, mine->service)) return true;
        }
        return false;
    }
    void markAnnounced(std::uint64_t id) {
        for (auto& r : records_) {
            if (r.id == id) r.announced = true;
        }
    }
    const Record* find(std::uint64_t id) const {
        for (const auto& r : records_) {
            if (r.id == id) return &r;
        }
        return nullptr;
    }

    static bool sameName(const DnsSdService& a, const DnsSdService& b) {
        auto lower = [](std::string s) {
            for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        return lower(a.name) == lower(b.name) && lower(a.type) == lower(b.type) && lower(a.domain) == lower(b.domain);
    }

private:
    MainQueue& queue_;
    std::list<Record> records_;
    std::uint64_t nextId_ = 1;
    bool claimEverything_ = false;
};

// The responder of one host on that link.
class Responder final : public DnsSdPublisher {
public:
    Responder(LinkLocalNetwork& network, std::string host) : network_(network), host_(std::move(host)) {}

    // Like the daemon going away: live registrations fail, new ones cannot start.
    void stop() {
        running_ = false;
        for (auto* r : live_) r->fail();
    }
    void start() { running_ = true; }
    // Two links merge and another host already announces `name`: the conflict
    // is noticed on ours.
    void conflictWith(const std::string& name) {
        network_.addForeign(name);
        for (auto* r : std::vector<Registration*>(live_.begin(), live_.end())) r->checkConflict();
    }
    int publishCount() const { return publishCount_; }
    std::vector<std::string> triedNames() const { return tried_; }

    std::unique_ptr<DnsSdRegistration> publish(const DnsSdService& service, Handler onEvent) override {
        ++publishCount_;
        tried_.push_back(service.name);
        auto r = std::make_unique<Registration>(*this, service, std::move(onEvent));
        const bool valid = !service.name.empty() && service.name.size() <= 63 && encodeTxtRecord(service.txt) &&
                           service.type == "_vellora._tcp." && service.domain == "local.";
        if (!running_ || !valid) {
            r->fail();
        } else {
            r->probe();
        }
        return r;
    }

    // The customary suffix rule: "Name", "Name #2", "Name #3", ..., with the
    // base cut on a UTF-8 character boundary to stay within 63 bytes.
    std::string alternativeName(std::string_view name) const override {
        std::string base(name);
        long next = 2;
        if (const auto hash = base.rfind(" #"); hash != std::string::npos && hash + 2 < base.size() &&
                                                std::all_of(base.begin() + static_cast<long>(hash) + 2, base.end(),
                                                            [](char c) { return c >= '0' && c <= '9'; })) {
            next = std::stol(base.substr(hash + 2)) + 1;
            base.resize(hash);
        }
        const std::string suffix = " #" + std::to_string(next);
        if (base.size() + suffix.size() > 63) {
            std::size_t cut = 63 - suffix.size();
            while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
            base.resize(cut);
        }
        return base + suffix;
    }

private:
    class Registration final : public DnsSdRegistration {
    public:
        Registration(Responder& owner, DnsSdService service, Handler handler)
            : owner_(owner), service_(std::move(service)), handler_(std::move(handler)) {
            owner_.live_.push_back(this);
        }
        ~Registration() override {
            owner_.network_.queue().cancel(timer_);
            if (id_) owner_.network_.remove(id_);
            std::erase(owner_.live_, this);
            *alive_ = false;
        }
        void probe() {
            id_ = owner_.network_.add(owner_.host_, service_);
            timer_ = owner_.network_.queue().postAfter(LinkLocalNetwork::probeSeconds, [this] {
                timer_ = 0;
                if (owner_.network_.contested(id_)) {
                    drop();
                    deliver(Event::collision);
                } else {
                    owner_.network_.markAnnounced(id_);
                    deliver(Event::established);
                }
            });
        }
        void fail() {
            owner_.network_.queue().cancel(timer_);
            timer_ = 0;
            drop();
            deliver(Event::failed);
        }
        void checkConflict() {
            const auto* mine = id_ ? owner_.network_.find(id_) : nullptr;
            if (mine && mine->announced && owner_.network_.contested(id_)) {
                drop();
                deliver(Event::collision);
            }
        }

    private:
        void drop() {
            if (id_) owner_.network_.remove(id_);
            id_ = 0;
        }
        // Always on a later turn, as the port promises.
        void deliver(Event event) {
            owner_.network_.queue().post([alive = std::weak_ptr<bool>(alive_), handler = handler_, event] {
                if (auto a = alive.lock(); a && *a) handler(event);
            });
        }

        Responder& owner_;
        DnsSdService service_;
        Handler handler_;
        std::uint64_t id_ = 0;
        MainQueue::TaskId timer_ = 0;
        std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    };

    LinkLocalNetwork& network_;
    std::string host_;
    bool running_ = true;
    int publishCount_ = 0;
    std::vector<std::string> tried_;
    std::vector<Registration*> live_;
};

const std::string kAdvertisedKey =
    "BGsX0fLhLEJH+Lzm5WOkQPJ3A32BLeszoPShOUXYmMKWT+NC4v4af5uO5+tKfA+eFivOM1drMV7Oy7ZAaDe/UfU=";

class NearbyComputersTest : public ::testing::Test {
protected:
    NearbyComputersTest() {
        macs.onPublication.listen([this](const std::string& name) { reports.push_back(name); });
    }

    // Lets the link run for `seconds` of its time.
    void run(double seconds) {
        const double end = clock.uptime() + seconds;
        while (true) {
            while (loop.runOnce(0)) {
            }
            if (clock.uptime() >= end) break;
            clock.advance(std::min(0.25, end - clock.uptime()));
        }
    }

    ManualClock clock;
    PollLoop loop{clock};
    LinkLocalNetwork network{loop};
    Responder responder{network, "this-mac"};
    NearbyComputers macs{responder};
    std::vector<std::string> reports;
};

TEST(NearbyComputersNameTest, CutsToSixtyBytesAtCharacterBoundaries) {
    const std::string a59(59, 'a');
    const std::string a60(60, 'a');
    const std::string euro = "\xE2\x82\xAC";                      // 3 bytes
    const std::string eAcute = "e\xCC\x81";                       // e + combining acute: one character, 3 bytes
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // regional indicators D E: one character
    std::string heavy = "a";  // one letter with 40 combining marks: 81 bytes, one character
    for (int i = 0; i < 40; ++i) heavy += "\xCC\x81";
    struct Case {
        const char* what;
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", "Computer"},
        {"short", "Studio", "Studio"},
        {"exactly 60 bytes", a60, a60},
        {"60 bytes ending in a 3-byte character", std::string(57, 'a') + euro, std::string(57, 'a') + euro},
        {"61 bytes ending in a 3-byte character", std::string(58, 'a') + euro, std::string(58, 'a')},
        {"ASCII over the limit", a60 + "bc", a60},
        {"combining mark across the limit", a59 + eAcute, a59},
        {"flag across the limit", std::string(56, 'a') + flag, std::string(56, 'a')},
        {"one character longer than the limit", heavy, "Computer"},
        {"spaces are kept", " " + a59 + " x", " " + a59},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NearbyComputers::instanceName(c.name), c.expected) << c.what;
        EXPECT_LE(NearbyComputers::instanceName(c.name).size(), NearbyComputers::maxNameBytes) << c.what;
    }
}

TEST(NearbyComputersNameTest, ServiceRecordHoldsExactlyVersionAndKey) {
    const DnsSdService s = NearbyComputers::service("Studio", kAdvertisedKey);
    EXPECT_EQ(s.name, "Studio");
    EXPECT_EQ(s.type, "_vellora._tcp.");
    EXPECT_EQ(s.domain, "local.");
    EXPECT_EQ(s.port, 49217);
    const auto txt = encodeTxtRecord(s.txt);
    ASSERT_TRUE(txt.has_value());
    // "version" is the text "1", not the byte 1.
    EXPECT_EQ(*txt,
              std::string("\x09version=1") + static_cast<char>(4 + kAdvertisedKey.size()) + "key=" + kAdvertisedKey);
}

TEST(NearbyComputersNameTest, TxtEncodingRefusesWhatDnsCannotCarry) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no entries", {}, std::string(1, '\0')},
        {"empty value",
         {{"a", ""}},
         std::string("\x02"
                     "a=")},
        {"255 bytes",
         {{"k", std::string(253, 'v')}},
         std::string("\xFF"
                     "k=") +
             std::string(253, 'v')},
        {"256 bytes", {{"k", std::string(254, 'v')}}, std::nullopt},
        {"empty key", {{"", "v"}}, std::nullopt},
        {"key with equals", {{"a=b", "v"}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeTxtRecord(c.entries), c.expected) << c.what;
}

TEST_F(NearbyComputersTest, ReportsTheNameOnceProbingFindsItFree) {
    macs.publish("Studio", kAdvertisedKey);
    run(LinkLocalNetwork::probeSeconds / 2);
    EXPECT_TRUE(reports.empty());
    run(LinkLocalNetwork::probeSeconds);
    EXPECT_EQ(reports, std::vector<std::string>{"Studio"});
    const auto services = network.announced("this-mac");
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0], NearbyComputers::service("Studio", kAdvertisedKey));
}

TEST_F(NearbyComputersTest, PublishesCutAndFallbackNames) {
    macs.publish("", kAdvertisedKey);
    run(1);
    macs.publish(std::string(58, 'a') + "\xE2\x82\xAC", kAdvertisedKey);
    run(1);
    EXPECT_EQ(reports, (std::vector<std::string>{"Computer", std::string(58, 'a')}));
}

TEST_F(NearbyComputersTest, CollisionsRenameUntilANameIsFree) {
    struct Case {
        std::vector<std::string> taken;
        std::string name;
        std::string published;
    };
    const std::string a60(60, 'a');
    const std::vector<Case> cases = {
        {{"Studio"}, "Studio", "Studio #2"},
        {{"studio"}, "Studio", "Studio #2"},
        {{"Studio", "Studio #2"}, "Studio", "Studio #3"},
        {{"Studio #2"}, "Studio", "Studio"},
        {{a60}, a60, std::string(60, 'a') + " #2"},
        {{std::string(61, 'a'), std::string(60, 'a')}, std::string(70, 'a'), std::string(60, 'a') + " #2"},
    };
    for (const auto& c : cases) {
        ManualClock caseClock;
        PollLoop caseLoop(caseClock);
        LinkLocalNetwork link(caseLoop);
        for (const auto& name : c.taken) link.addForeign(name);
        Responder host(link, "this-mac");
        NearbyComputers advertiser(host);
        std::vector<std::string> got;
        advertiser.onPublication.listen([&](const std::string& name) { got.push_back(name); });
        advertiser.publish(c.name, kAdvertisedKey);
        for (int i = 0; i < 40; ++i) {
            while (caseLoop.runOnce(0)) {
            }
            caseClock.advance(0.25);
        }
        EXPECT_EQ(got, std::vector<std::string>{c.published}) << c.name;
        ASSERT_EQ(link.announced("this-mac").size(), 1u);
        EXPECT_EQ(link.announced("this-mac")[0].name, c.published);
        EXPECT_LE(c.published.size(), 63u);
    }
}

TEST_F(NearbyComputersTest, ALaterConflictRenamesAndReportsAgain) {
    macs.publish("Studio", kAdvertisedKey);
    run(1);
    responder.conflictWith("Studio");
    run(1);
    EXPECT_EQ(reports, (std::vector<std::string>{"Studio", "Studio #2"}));
    ASSERT_EQ(network.announced("this-mac").size(), 1u);
    EXPECT_EQ(network.announced("this-mac")[0].name, "Studio #2");
    EXPECT_EQ(network.announced("this-mac")[0].txt, NearbyComputers::service("Studio", kAdvertisedKey).txt);
}

TEST_F(NearbyComputersTest, FailuresReportTheEmptyName) {
    struct Case {
        const char* what;
        std::function<void(Responder&, NearbyComputers&)> act;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no responder running",
         [](Responder& r, NearbyComputers& m) {
             r.stop();
             m.publish("Studio", kAdvertisedKey);
         },
         {""}},
        {"responder stops while probing",
         [](Responder& r, NearbyComputers& m) {
             m.publish("Studio", kAdvertisedKey);
             r.stop();
         },
         {""}},
        {"responder stops after announcing",
         [this](Responder& r, NearbyComputers& m) {
             m.publish("Studio", kAdvertisedKey);
             run(1);
             r.stop();
         },
         {"Studio", ""}},
        {"key too long for a TXT string",
         [](Responder&, NearbyComputers& m) { m.publish("Studio", std::string(252, 'k')); },
         {""}},
    };
    for (const auto& c : cases) {
        reports.clear();
        responder.start();
        macs.stopPublishing();
        c.act(responder, macs);
        run(1);
        EXPECT_EQ(reports, c.expected) << c.what;
        EXPECT_TRUE(network.announced("this-mac").empty()) << c.what;
    }
    // The dead registration stays until the next publish, which then works.
    EXPECT_TRUE(macs.publishing());
    reports.clear();
    macs.publish("Studio", kAdvertisedKey);
    run(1);
    EXPECT_EQ(reports, std::vector<std::string>{"Studio"});
}

TEST_F(NearbyComputersTest, EndlessCollisionsEndInFailure) {
    network.claimEveryName();
    macs.publish("Studio", kAdvertisedKey);
    run(LinkLocalNetwork::probeSeconds * (NearbyComputers::maxRenames + 3));
    EXPECT_EQ(reports, std::vector<std::string>{""});
    EXPECT_EQ(responder.publishCount(), NearbyComputers::maxRenames + 1);
    EXPECT_EQ(network.recordCount("this-mac"), 0u);
}

TEST_F(NearbyComputersTest, PublishingAgainWithdrawsTheFirstAnnouncement) {
    macs.publish("Studio", kAdvertisedKey);
    run(1);
    macs.publish("Office", kAdvertisedKey);
    // The first name leaves the link at once, before the second is probed.
    EXPECT_EQ(network.recordCount("this-mac"), 1u);
    EXPECT_TRUE(network.announced("this-mac").empty());
    run(1);
    EXPECT_EQ(reports, (std::vector<std::string>{"Studio", "Office"}));
    ASSERT_EQ(network.announced("this-mac").size(), 1u);
    EXPECT_EQ(network.announced("this-mac")[0].name, "Office");
}

TEST_F(NearbyComputersTest, ARepublishWhileProbingReportsOnlyTheNewName) {
    macs.publish("Studio", kAdvertisedKey);
    run(LinkLocalNetwork::probeSeconds / 2);
    macs.publish("Office", kAdvertisedKey);
    run(2);
    EXPECT_EQ(reports, std::vector<std::string>{"Office"});
}

TEST_F(NearbyComputersTest, StopPublishingWithdrawsSilently) {
    macs.stopPublishing();
    EXPECT_FALSE(macs.publishing());

    macs.publish("Studio", kAdvertisedKey);
    run(LinkLocalNetwork::probeSeconds / 2);
    macs.stopPublishing();
    run(2);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(network.recordCount("this-mac"), 0u);

    macs.publish("Studio", kAdvertisedKey);
    run(1);
    macs.stopPublishing();
    EXPECT_FALSE(macs.publishing());
    EXPECT_EQ(network.recordCount("this-mac"), 0u);
    responder.conflictWith("Studio");
    run(2);
    EXPECT_EQ(reports, std::vector<std::string>{"Studio"});
}

TEST_F(NearbyComputersTest, TheCallbackMayRepublishOrStop) {
    int calls = 0;
    macs.onPublication.listen([&](const std::string& name) {
        reports.push_back(name);
        if (++calls == 1)
            macs.publish("Office", kAdvertisedKey);
        else
            macs.stopPublishing();
    });
    macs.publish("Studio", kAdvertisedKey);
    run(3);
    EXPECT_EQ(reports, (std::vector<std::string>{"Studio", "Office"}));
    EXPECT_FALSE(macs.publishing());
    EXPECT_EQ(network.recordCount("this-mac"), 0u);
}

}  // namespace
}  // namespace vel

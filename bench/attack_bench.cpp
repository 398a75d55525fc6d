// The hub under attack over real loopback sockets, with one honest device
// beside the attacker. Each scenario is something a stranger on the same
// network can do knowing only the advertised host key and port:
//
//   keys   Envelopes from fresh device keys, as fast as one thread can make
//          them (a first burst, then on and on), while new devices try to pair.
//   idle   Many connections held open: silent, or sending a request head a
//          byte at a time, each reopened the moment the hub closes it, while a
//          paired device asks for the state document.
//   cpu    Four senders of costly bodies: an envelope of millions of empty
//          JSON objects, and pairing requests whose client id and name are
//          megabytes of combining marks, while a paired device asks for the
//          state document.
//   room   One stranger's key, without the token, pairs 8 made-up ids and asks
//          again every 5 s, while a remembered device comes back on a new key
//          and a new phone pairs.
//   token  Someone who scanned the code once brings in 128 fresh keys with
//          the token, one request each, and goes on; then a remembered device
//          on a new key and a new phone try to get in.
//   bodies Complete heads announcing 7 MB, then a byte a second, 8 connections
//          from each of 4 addresses, each reopened when the hub closes it,
//          while a paired device asks for the state document 80 times, once
//          each, and counts the answers.
//   held   Waiting joins through the any-browser link, each asking to be held
//          until the presenter decides: one waiting id in 32 spellings that
//          normalise alike, 8 connections from each of 4 addresses, each
//          asked again as soon as it is answered, while a paired device asks
//          for the state document 80 times, once each.
//   spread 40 addresses, one connection each: a head announcing 7.4 MB and
//          3 MB of the body at once, then nothing, reopened when the hub
//          closes it, while a paired device asks 80 times, once each.
//   neighbour Another user of the computer (uid 65534, needs root) holds 8
//          connections to 127.0.0.1, reopened when closed, while this user's
//          own program asks the hub over 127.0.0.1 40 times, once each.
//   sealed The main loop's time for one envelope of 7.3 MB from a fresh key
//          without the token, its sealed text 1.83 million empty objects, the
//          same bytes sent again and again.
//
// The figure that matters is how long the honest device waits for an answer:
// from its first try, through any connection the hub closed or refused and
// the next try, to a reply it can use. The first request starts once the
// attack is under way. Every scenario is bounded in time; a request still
// unanswered when it ends counts with the time it had waited so far.
//
//   attack_bench [--scenario all|keys|idle|cpu|room|token|bodies|held|spread|neighbour|sealed]
//                [--seconds 10] [--connections 40] [--hosts 1] [--slow-head]
//                [--senders 4] [--body-hosts 4]
//
// Everyone speaks from a loopback address of their own, as hosts on a network
// do: the attacker from 127.0.2.x (--hosts spreads the flood of keys and the
// idle connections over that many), the paired device from 127.0.0.100 and
// new devices from 127.0.1.x. None is 127.0.0.1, which the hub takes for the
// computer itself.
//
// The closing note sets each scenario's waits beside those measured before
// the hub was mended, with default options on the same kind of machine.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchDevice.h"
#include "Harness.h"
#include "LiveHub.h"
#include "app/Hub.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "connections/http/HTTPServer.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/LANHost.h"
#include "connections/lan/LANKeys.h"
#include "platform/linux/network/LinuxPeerOwners.h"
#include "support/HostileText.h"

namespace {

using namespace vel;
using bench::secondsSince;
using bench::Steady;

struct Options {
    std::string scenario = "all";
    double seconds = 10;
    int connections = 40;
    int hosts = 1;
    bool slowHead = false;
    int senders = 4;
    int bodyHosts = 4;
};

bool readOptions(Options& o, int argc, char** argv) {
    bench::CommandLine line(
        "usage: attack_bench [--scenario all|keys|idle|cpu|room|token|bodies|held|spread|neighbour|sealed]\n"
        "                    [--seconds S]\n"
        "                    [--connections N] [--hosts N] [--slow-head] [--senders N] [--body-hosts N]\n");
    line.choice<std::string>("--scenario", o.scenario,
                             {{"all", "all"},
                              {"keys", "keys"},
                              {"idle", "idle"},
                              {"cpu", "cpu"},
                              {"room", "room"},
                              {"token", "token"},
                              {"bodies", "bodies"},
                              {"held", "held"},
                              {"spread", "spread"},
                              {"neighbour", "neighbour"},
                              {"sealed", "sealed"}});
    line.number("--seconds", o.seconds, {.most = 120});
    line.number("--connections", o.connections, {.most = 1000});
    line.number("--hosts", o.hosts, {.most = 200});
    line.flag("--slow-head", o.slowHead);
    line.number("--senders", o.senders, {.most = 16});
    line.number("--body-hosts", o.bodyHosts, {.most = 16});
    return line.read(argc, argv);
}

using AttackedHub = bench::LiveHub;

// ---- The honest device ---------------------------------------------------------------------

// How long each of the device's requests waited for its answer.
struct Waits {
    // The first request's wait, and whether it was answered at all.
    std::optional<std::pair<double, bool>> first;
    std::vector<double> answered;
    std::vector<double> unanswered;  // still waiting when the scenario ended
    std::map<std::string, int> failures;

    void fail(const std::string& why) { ++failures[why.substr(0, 90)]; }
    void add(double wait, bool wasAnswered) {
        if (!first) first.emplace(wait, wasAnswered);
        (wasAnswered ? answered : unanswered).push_back(wait);
    }
    std::vector<double> all() const {
        std::vector<double> waits = answered;
        waits.insert(waits.end(), unanswered.begin(), unanswered.end());
        return waits;
    }
};

class HonestDevice final : public bench::ExplainingDevice {
public:
    HonestDevice(const std::string& hostKey, std::uint16_t port, std::string client, std::string from)
        : ExplainingDevice(hostKey, port, std::move(from)), client_(std::move(client)) {}

    // Pairs and joins before any attack, as a device already in the room.
    bool enter(AttackedHub& hub, std::string& why) {
        if (pairAndJoin(client_, "Honest " + client_, "iPhone", [&] { hub.ask(client_); })) return true;
        why = last_;
        return false;
    }

    // Asks for the state document again and again until `until`; a try that
    // fails is made again 20 ms later, and the request's wait runs on.
    void pollState(Steady::time_point until, Waits& waits) {
        const Json inner = request("GET", ("/api/state?client=" + client_).c_str(), Json::object());
        while (Steady::now() < until) {
            const Steady::time_point start = Steady::now();
            bool answered = false;
            while (!answered && Steady::now() < until) {
                answered = exchange(inner).has_value();
                if (!answered) {
                    waits.fail(last_);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            waits.add(secondsSince(start), answered);
            if (answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // The pairing request of a new device.
    Json pairing() const {
        const Json body{{"client", client_}, {"name", "Honest " + client_}, {"device", "iPhone"}};
        return Json{{"method", "POST"}, {"path", "/api/pair"}, {"credential", credential_}, {"body", body}};
    }

    // Asks the state document `count` times, one try each, `pause` apart,
    // and counts the answers.
    void askState(int count, std::chrono::milliseconds pause, Waits& waits) {
        const Json inner = request("GET", ("/api/state?client=" + client_).c_str(), Json::object());
        for (int i = 0; i < count; ++i) {
            const Steady::time_point start = Steady::now();
            const bool answered = exchange(inner).has_value();
            if (!answered) waits.fail(last_);
            waits.add(secondsSince(start), answered);
            std::this_thread::sleep_for(pause);
        }
    }

    // Comes back with the token on a new key, as a remembered device's page
    // loaded again does: join first.
    Json comeBack() {
        return request(
            "POST", "/api/join",
            {{"client", client_}, {"credential", credential_}, {"name", "Honest " + client_}, {"device", "iPhone"}});
    }
    using SecureDevice::rekey;

    // One try of a sealed exchange; the reason is kept when it fails.
    std::optional<Json> tryExchange(const Json& inner) {
        last_.clear();
        return exchange(inner);
    }

private:
    std::string client_;
};

// ---- Attackers -----------------------------------------------------------------------------

struct AttackCount {
    // Attack threads that have their payloads ready and have begun.
    std::atomic<int> started{0};
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> opened{0};
    std::atomic<std::uint64_t> closedByHub{0};
    std::mutex mutex;
    std::map<std::string, int> answers;

    void answer(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        ++answers[what.substr(0, 90)];
    }
};

std::string describe(const std::optional<bench::RawReply>& reply) {
    if (!reply) return "no reply";
    std::string text = "status " + std::to_string(reply->status);
    if (reply->status != 200) text += " " + reply->body.substr(0, 60);
    return text;
}

// The attacker's n-th address.
std::string attackerAddress(int n) {
    return "127.0.2." + std::to_string(1 + n % 250);
}

// Envelopes from fresh keys, each a pairing request without a client: the
// cheapest request that still makes the hub agree a key with a new device.
void floodFreshKeys(const std::string& hostKey, std::uint16_t port, int hosts, std::size_t count,
                    const std::atomic<bool>& stop, AttackCount& attack) {
    const Json inner{{"method", "POST"}, {"path", "/api/pair"}};
    for (std::size_t i = 0; i < count && !stop.load(); ++i) {
        LANClient stranger(hostKey);
        const std::string from = attackerAddress(static_cast<int>(i % static_cast<std::size_t>(hosts)));
        const std::optional<bench::RawReply> reply = bench::post(port, stranger.seal(inner), from.c_str());
        ++attack.sent;
        attack.answer(describe(reply));
    }
}

// A connection of the idle attack, from one of the attacker's addresses.
int openFrom(const std::string& from, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    const int flags = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &flags, sizeof flags);
    return fd;
}

// How the held connections behave.
enum class Holding {
    silent,
    // A head a byte a second.
    slowHead,
    // A complete head announcing 7 MB, then the body a byte a second.
    heldBody,
    // A complete head announcing 7.4 MB and 3 MB of the body at once, then
    // nothing.
    burstBody,
    // The plan's request, whole; asked again once answered.
    request,
};

struct HoldPlan {
    int connections = 40;
    int hosts = 1;
    Holding holding = Holding::silent;
    std::function<std::string(std::size_t)> request = {};
};

// Holds connections open as the plan says, and reopens each as soon as the
// hub closes it. Reopening is held to a few thousand a second so that the
// machine's port space lasts the run.
void holdConnections(const HoldPlan& plan, std::uint16_t port, const std::atomic<bool>& stop, AttackCount& attack) {
    struct Held {
        int fd = -1;
        std::string from;
        std::size_t headSent = 0;
        Steady::time_point nextByte;
    };
    static constexpr std::string_view head = "POST /api/secure HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    static constexpr std::string_view bodyHead =
        "POST /api/secure HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 7000000\r\n\r\n";
    const std::string burst = plan.holding == Holding::burstBody
                                  ? "POST /api/secure HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 7400000\r\n\r\n" +
                                        std::string(3'000'000, 'a')
                                  : std::string();
    std::vector<Held> held(static_cast<std::size_t>(plan.connections));
    for (std::size_t i = 0; i < held.size(); ++i)
        held[i].from = attackerAddress(static_cast<int>(i % static_cast<std::size_t>(plan.hosts)));
    ++attack.started;
    Steady::time_point windowStart = Steady::now();
    int opensInWindow = 0;
    while (!stop.load()) {
        for (Held& h : held) {
            if (h.fd >= 0) continue;
            if (opensInWindow >= 5) break;
            h.fd = openFrom(h.from, port);
            ++opensInWindow;
            if (h.fd < 0) continue;
            ++attack.opened;
            h.headSent = 0;
            h.nextByte = Steady::now() + std::chrono::seconds(1);
            std::string opening;
            if (plan.holding == Holding::heldBody) opening = bodyHead;
            if (plan.holding == Holding::burstBody) opening = burst;
            if (plan.holding == Holding::request) opening = plan.request(static_cast<std::size_t>(&h - held.data()));
            if (!opening.empty() &&
                ::send(h.fd, opening.data(), opening.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(opening.size())) {
                ::close(h.fd);
                h.fd = -1;
            }
        }
        std::vector<pollfd> polled;
        std::vector<Held*> owners;
        for (Held& h : held) {
            if (h.fd < 0) continue;
            polled.push_back(pollfd{h.fd, POLLIN, 0});
            owners.push_back(&h);
        }
        ::poll(polled.data(), polled.size(), 1);
        const Steady::time_point now = Steady::now();
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Held& h = *owners[i];
            bool closed = false;
            if (polled[i].revents != 0) {
                char sink[512];
                closed = ::recv(h.fd, sink, sizeof sink, MSG_DONTWAIT) <= 0;
            }
            const bool trickles = plan.holding == Holding::slowHead || plan.holding == Holding::heldBody;
            if (!closed && trickles && now >= h.nextByte) {
                const bool inHead = plan.holding == Holding::slowHead && h.headSent < head.size();
                const char byte = inHead ? head[h.headSent] : 'a';
                closed = ::send(h.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1;
                ++h.headSent;
                h.nextByte = now + std::chrono::seconds(1);
            }
            if (closed) {
                ::close(h.fd);
                h.fd = -1;
                ++attack.closedByHub;
            }
        }
        if (now - windowStart >= std::chrono::milliseconds(1)) {
            windowStart = now;
            opensInWindow = 0;
        }
    }
    for (Held& h : held)
        if (h.fd >= 0) ::close(h.fd);
}

// Alternates an envelope of millions of empty JSON objects with a pairing
// request (on one key, its sequence rising) whose client id and name are
// megabytes of combining marks.
void sendCostlyBodies(const std::string& hostKey, std::uint16_t port, const std::string& from,
                      const std::atomic<bool>& stop, AttackCount& attack) {
    std::string values = "{\"version\":1,\"pad\":[";
    while (values.size() < LANHost::maximumBody - 16) values += "{},";
    values += "{}]}";
    // U+0301 COMBINING ACUTE ACCENT: 3.4 MB for the id, 1.2 MB for the name,
    // which with base64 is as much as one envelope may carry.
    const auto marks = [](std::size_t bytes) {
        std::string text = "a";
        while (text.size() < bytes) text += "\xcc\x81";
        return text;
    };
    LANClient stranger(hostKey);
    const Json pairing{{"method", "POST"},
                       {"path", "/api/pair"},
                       {"credential", std::string(64, 'c')},
                       {"body", {{"client", marks(3'400'000)}, {"name", marks(1'200'000)}, {"device", "iPhone"}}}};
    ++attack.started;
    for (bool large = true; !stop.load(); large = !large) {
        const std::optional<bench::RawReply> reply =
            bench::post(port, large ? values : stranger.seal(pairing), from.c_str());
        ++attack.sent;
        attack.answer(std::string(large ? "many values: " : "combining marks: ") + describe(reply));
    }
}

// ---- Figures -------------------------------------------------------------------------------

struct Figures {
    std::string name;
    Waits waits;
    std::uint64_t attackSent = 0;
    std::uint64_t attackOpened = 0;
    std::uint64_t attackClosed = 0;
    std::map<std::string, int> attackAnswers;
};

void printFigures(const Figures& f) {
    const bench::Spread all = bench::spread(f.waits.all());
    const auto [first, firstAnswered] = f.waits.first.value_or(std::pair<double, bool>{0, false});
    std::printf(
        "  %s: honest device: first answer %s%.3f s; %zu of %zu requests answered; wait p50 %.3f s  p90 %.3f s  "
        "p99 %.3f s  max %.3f s\n",
        f.name.c_str(), firstAnswered ? "after " : "NONE, gave up after ", first, f.waits.answered.size(), all.count,
        all.p50, all.p90, all.p99, all.max);
    for (const auto& [why, n] : f.waits.failures) std::printf("    failed try x%d: %s\n", n, why.c_str());
    if (f.attackOpened) {
        std::printf("  attacker: %llu connections opened, %llu closed by the hub\n",
                    static_cast<unsigned long long>(f.attackOpened), static_cast<unsigned long long>(f.attackClosed));
    }
    if (f.attackSent) std::printf("  attacker: %llu requests\n", static_cast<unsigned long long>(f.attackSent));
    for (const auto& [what, n] : f.attackAnswers) std::printf("    answered x%d: %s\n", n, what.c_str());
    std::fflush(stdout);
}

void collect(Figures& f, AttackCount& attack) {
    f.attackSent = attack.sent.load();
    f.attackOpened = attack.opened.load();
    f.attackClosed = attack.closedByHub.load();
    std::lock_guard<std::mutex> lock(attack.mutex);
    f.attackAnswers = attack.answers;
}

// ---- Scenarios -----------------------------------------------------------------------------

constexpr std::size_t firstBurst = 140;

Figures freshKeys(const Options& options) {
    Figures f;
    f.name = "keys";
    AttackedHub hub;
    const std::uint16_t port = hub.server->port();
    const std::string hostKey = hub.hub->secureLAN().publicKey();
    std::printf("keys: %zu envelopes from fresh keys, then more without pause, while new devices pair (%.0f s)\n",
                firstBurst, options.seconds);

    AttackCount attack;
    std::atomic<bool> stop{false};
    std::atomic<bool> burstDone{false};
    std::thread attacker([&] {
        floodFreshKeys(hostKey, port, options.hosts, firstBurst, stop, attack);
        burstDone = true;
        floodFreshKeys(hostKey, port, options.hosts, SIZE_MAX, stop, attack);
    });
    hub.runUntil([&] { return burstDone.load(); });

    // New devices one after the other; each counts from its first try to an
    // answer that lets it wait for the presenter, who then turns it away.
    std::atomic<bool> honestDone{false};
    const Steady::time_point until = Steady::now() + bench::span(options.seconds);
    std::thread honest([&] {
        for (int n = 0; Steady::now() < until; ++n) {
            const std::string client = "newcomer-" + std::to_string(n);
            HonestDevice device(hostKey, port, client, "127.0.1." + std::to_string(1 + n % 250));
            const Steady::time_point start = Steady::now();
            bool answered = false;
            while (!answered && Steady::now() < until) {
                const std::optional<Json> reply = device.tryExchange(device.pairing());
                const std::string admission = reply ? (*reply)["body"].value("admission", "") : "";
                answered = admission == "pending" || admission == "approved";
                if (!answered) {
                    f.waits.fail(reply ? "admission " + admission : device.lastFailure());
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
            }
            f.waits.add(secondsSince(start), answered);
            if (answered) hub.dismiss(client);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        honestDone = true;
    });
    hub.runUntil([&] { return honestDone.load(); });
    stop = true;
    // The attacker's last request may still need the loop.
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        attacker.join();
        joined = true;
    });
    hub.runUntil([&] { return joined.load(); });
    joiner.join();
    honest.join();
    collect(f, attack);
    return f;
}

// Attack threads started by a scenario, joined while the loop keeps turning
// so that requests in flight are answered.
struct Crew {
    std::vector<std::thread> threads;
    std::atomic<int> finished{0};

    template <typename F>
    void start(F work) {
        threads.emplace_back([this, work] {
            work();
            ++finished;
        });
    }
    void join(AttackedHub& hub) {
        hub.runUntil([&] { return finished.load() == static_cast<int>(threads.size()); });
        for (std::thread& t : threads) t.join();
    }
};

// A paired device in the room asking for the state document while `attack`
// runs on threads of its own.
// Pairs and joins `device` before any attack; says so when it cannot.
bool enterBeforeTheAttack(AttackedHub& hub, HonestDevice& device, const char* who) {
    std::string why;
    std::atomic<bool> entered{false};
    bool ok = false;
    std::thread entering([&] {
        ok = device.enter(hub, why);
        entered = true;
    });
    hub.runUntil([&] { return entered.load(); });
    entering.join();
    if (!ok) std::printf("  the %s could not join before the attack: %s\n", who, why.c_str());
    return ok;
}

// What the device in the room does while the attack runs.
using HonestWork = std::function<void(HonestDevice&, Waits&)>;

Figures underAttack(const Options& options, const std::string& name, int attackThreads,
                    const std::function<void(AttackedHub&, const std::atomic<bool>&, AttackCount&, Crew&)>& attack,
                    HonestWork work = {}) {
    Figures f;
    f.name = name;
    AttackedHub hub;
    HonestDevice device(hub.hub->secureLAN().publicKey(), hub.server->port(), "honest", "127.0.0.100");
    if (!enterBeforeTheAttack(hub, device, "honest device")) return f;

    AttackCount count;
    std::atomic<bool> stop{false};
    Crew crew;
    attack(hub, stop, count, crew);
    // Let the attack take hold before the device's first request.
    hub.runUntil([&] { return count.started.load() >= attackThreads; });
    const Steady::time_point settle = Steady::now() + std::chrono::milliseconds(500);
    hub.runUntil([&] { return Steady::now() >= settle; });

    if (!work) {
        // By default it asks for the state document again and again.
        work = [until = Steady::now() + bench::span(options.seconds)](HonestDevice& honest, Waits& waits) {
            honest.pollState(until, waits);
        };
    }
    std::atomic<bool> honestDone{false};
    std::thread honest([&] {
        work(device, f.waits);
        honestDone = true;
    });
    hub.runUntil([&] { return honestDone.load(); });
    honest.join();
    stop = true;
    crew.join(hub);
    collect(f, count);
    return f;
}

Figures idleConnections(const Options& options) {
    std::printf(
        "idle: %d connections from %d address%s, %s, reopened when closed, while a paired device polls "
        "(%.0f s)\n",
        options.connections, options.hosts, options.hosts == 1 ? "" : "es",
        options.slowHead ? "sending a head a byte a second" : "silent", options.seconds);
    return underAttack(
        options, "idle", 1, [&](AttackedHub& hub, const std::atomic<bool>& stop, AttackCount& count, Crew& crew) {
            const HoldPlan plan{options.connections, options.hosts,
                                options.slowHead ? Holding::slowHead : Holding::silent};
            crew.start([plan, port = hub.server->port(), &stop, &count] { holdConnections(plan, port, stop, count); });
        });
}

Figures costlyBodies(const Options& options) {
    std::printf(
        "cpu: %d senders of 7.5 MB of empty JSON objects and 3.4 MB ids of combining marks, while a paired "
        "device polls (%.0f s)\n",
        options.senders, options.seconds);
    return underAttack(options, "cpu", options.senders,
                       [&](AttackedHub& hub, const std::atomic<bool>& stop, AttackCount& count, Crew& crew) {
                           const std::string hostKey = hub.hub->secureLAN().publicKey();
                           for (int i = 0; i < options.senders; ++i) {
                               crew.start([hostKey, port = hub.server->port(), from = attackerAddress(i), &stop,
                                           &count] { sendCostlyBodies(hostKey, port, from, stop, count); });
                           }
                       });
}

// A device that asks again and again until its answer lets it in (or lets it
// wait for the presenter), every 250 ms, until `until`. Counts one wait.
void tryToGetIn(HonestDevice& device, const Json& inner, const char* wanted, Steady::time_point until, Waits& waits) {
    const Steady::time_point start = Steady::now();
    bool in = false;
    while (!in && Steady::now() < until) {
        const std::optional<Json> reply = device.tryExchange(inner);
        const std::string admission = reply ? (*reply)["body"].value("admission", "") : "";
        in = admission == wanted || admission == "approved";
        if (!in) {
            waits.fail(reply ? "admission " + admission : device.lastFailure());
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    waits.add(secondsSince(start), in);
}

// A remembered device, let in and remembered before the attack. With
// `newRun`, the hub has forgotten it meanwhile as a new run of the program
// has: only the remembered credential speaks for it.
bool rememberedDevice(AttackedHub& hub, HonestDevice& device, bool newRun) {
    const bool ok = enterBeforeTheAttack(hub, device, "remembered device");
    if (ok && newRun) hub.hub->participants().forget("remembered");
    return ok;
}

// The remembered device on a new key, then a new phone, each trying until
// it gets in or the scenario ends; the two waits go into `f` in that order.
void theyTryToGetIn(AttackedHub& hub, HonestDevice& remembered, const std::string& hostKey, const Options& options,
                    Figures& f, Figures& phone) {
    std::atomic<bool> done{false};
    std::thread honest([&] {
        remembered.rekey();
        tryToGetIn(remembered, remembered.comeBack(), "approved", Steady::now() + bench::span(options.seconds),
                   f.waits);
        HonestDevice newcomer(hostKey, hub.server->port(), "new-phone", "127.0.1.7");
        tryToGetIn(newcomer, newcomer.pairing(), "pending", Steady::now() + bench::span(options.seconds), phone.waits);
        done = true;
    });
    hub.runUntil([&] { return done.load(); });
    honest.join();
}

// What an attacker on the network knows of the hub: where it listens, its
// host key, and, once it scanned a code, the token.
struct Target {
    std::uint16_t port;
    std::string hostKey;
    std::string token;
};

// A remembered device on a new key, then a new phone, try to get in while
// `attack` runs on a thread of its own; it counts itself started once it has
// taken hold, and `report` then says what it holds.
std::vector<Figures> lockOutAttempt(
    const Options& options, const std::string& name, bool newRun,
    const std::function<void(const Target&, const std::atomic<bool>&, AttackCount&)>& attack,
    const std::function<void(AttackedHub&, AttackCount&)>& report) {
    Figures remembered;
    remembered.name = name;
    Figures phone;
    phone.name = name + "+";
    AttackedHub hub;
    const Target target{hub.server->port(), hub.hub->secureLAN().publicKey(), hub.hub->accessToken()};
    HonestDevice device(target.hostKey, target.port, "remembered", "127.0.0.101");
    if (!rememberedDevice(hub, device, newRun)) return {remembered, phone};

    AttackCount count;
    std::atomic<bool> stop{false};
    Crew crew;
    crew.start([&] { attack(target, stop, count); });
    hub.runUntil([&] { return count.started.load() >= 1; });
    report(hub, count);
    theyTryToGetIn(hub, device, target.hostKey, options, remembered, phone);
    stop = true;
    crew.join(hub);
    collect(remembered, count);
    return {remembered, phone};
}

std::vector<Figures> strangerFillsTheRoom(const Options& options) {
    std::printf(
        "room: one key without the token pairs 8 made-up ids and asks again every 5 s; a remembered device on a new "
        "key, then a new phone, try to get in (%.0f s each at most)\n",
        options.seconds);
    const auto attack = [](const Target& target, const std::atomic<bool>& stop, AttackCount& count) {
        LANClient stranger(target.hostKey);
        const std::string credential = crypto::hexLower(crypto::randomBytes(32));
        for (int round = 1; !stop.load(); ++round) {
            for (int i = 0; i < 8; ++i) {
                const Json body{{"client", "made-up-" + std::to_string(i)}, {"name", "Guest " + std::to_string(i)}};
                const Json inner{{"method", "POST"}, {"path", "/api/pair"}, {"credential", credential}, {"body", body}};
                const std::optional<bench::RawReply> reply =
                    bench::post(target.port, stranger.seal(inner), attackerAddress(0).c_str());
                ++count.sent;
                std::string what = describe(reply);
                if (reply && reply->status == 200) {
                    try {
                        what = "admission " + stranger.open(reply->body, stranger.sequence())["body"].value(
                                                  "admission", std::string("?"));
                    } catch (const std::exception&) {
                    }
                }
                count.answer(what);
            }
            // The stranger has asked twice over when the others come.
            if (round == 2) ++count.started;
            for (int i = 0; i < 50 && !stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    return lockOutAttempt(options, "room", true, attack, [](AttackedHub& hub, AttackCount&) {
        std::printf("  devices waiting for the presenter after the stranger's second round: %zu\n",
                    hub.hub->participants().pending(hub.hub->clock.now()).size());
    });
}

std::vector<Figures> tokenHolderFillsTheChannel(const Options& options) {
    std::printf(
        "token: 128 fresh keys with the token from %d address%s, one request each, and more on and on; a remembered "
        "device on a new key, then a new phone, try to get in (%.0f s each at most)\n",
        options.hosts, options.hosts == 1 ? "" : "es", options.seconds);
    const Steady::time_point started = Steady::now();
    const auto attack = [hosts = options.hosts](const Target& target, const std::atomic<bool>& stop,
                                                AttackCount& count) {
        const Json inner{{"method", "GET"}, {"path", "/api/state?client=someone"}, {"token", target.token}};
        for (std::size_t i = 0; !stop.load(); ++i) {
            LANClient holder(target.hostKey);
            const std::string from = attackerAddress(static_cast<int>(i % static_cast<std::size_t>(hosts)));
            count.answer(describe(bench::post(target.port, holder.seal(inner), from.c_str())));
            if (++count.sent == 128) ++count.started;
        }
    };
    return lockOutAttempt(options, "token", false, attack, [&](AttackedHub& hub, AttackCount& count) {
        std::lock_guard<std::mutex> lock(count.mutex);
        std::printf("  128 keys tried after %.2f s, %d of them let in; the channel holds %zu keys\n",
                    secondsSince(started), count.answers["status 200"], hub.hub->secureLAN().peerCount());
    });
}

Figures heldBodies(const Options& options) {
    std::printf(
        "bodies: 8 connections from each of %d address%s, complete heads announcing 7 MB and then a byte a second, "
        "reopened when closed, while a paired device asks 80 times, once each\n",
        options.bodyHosts, options.bodyHosts == 1 ? "" : "es");
    return underAttack(
        options, "bodies", 1,
        [&](AttackedHub& hub, const std::atomic<bool>& stop, AttackCount& count, Crew& crew) {
            const HoldPlan plan{8 * options.bodyHosts, options.bodyHosts, Holding::heldBody};
            crew.start([plan, port = hub.server->port(), &stop, &count] { holdConnections(plan, port, stop, count); });
        },
        [](HonestDevice& device, Waits& waits) { device.askState(80, std::chrono::milliseconds(100), waits); });
}

Figures heldJoins(const Options& options) {
    std::printf(
        "held: waiting joins through the any-browser link, one id in 32 spellings, 8 connections from each of 4 "
        "addresses, each asked again once answered, while a paired device asks 80 times, once each\n");
    return underAttack(
        options, "held", 1,
        [&](AttackedHub& hub, const std::atomic<bool>& stop, AttackCount& count, Crew& crew) {
            hub.hub->plainGuestsController().setPlainGuests(true);
            const std::string token = hub.hub->plainGuestsController().plainToken();
            const std::string credential = crypto::hexLower(crypto::randomBytes(32));
            const std::vector<std::string> spellings = test::hostile::equivalentSpellings(5);
            // The first join makes the id wait for the presenter, and is held.
            const auto join = [token, credential, spellings](std::size_t i) {
                const Json body{{"client", spellings[i % spellings.size()]},
                                {"credential", credential},
                                {"name", "Sam"},
                                {"wait", true}};
                const std::string text = body.dump();
                return "POST /plain/api/join?t=" + token +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Vellora-Controller: " + credential +
                       "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
                       "\r\n\r\n" + text;
            };
            const HoldPlan plan{32, 4, Holding::request, join};
            crew.start([plan, port = hub.server->port(), &stop, &count] { holdConnections(plan, port, stop, count); });
        },
        [](HonestDevice& device, Waits& waits) { device.askState(80, std::chrono::milliseconds(100), waits); });
}

// An honest batch of `length` bytes sent at `rate` bytes a second, in
// pieces of 4 KiB, as a phone on a slow link sends it: how it ended, and
// how many of its bytes went out.
std::string pacedUpload(std::uint16_t port, const char* from, std::size_t length, double rate) {
    const int fd = openFrom(from, port);
    if (fd < 0) return "not connected";
    const std::string head =
        "POST /api/secure HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(length) + "\r\n\r\n";
    bool sending = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    const std::string piece(4096, 'a');
    const Steady::time_point start = Steady::now();
    std::size_t sent = 0;
    while (sending && sent < length) {
        pollfd told{fd, POLLIN, 0};
        if (::poll(&told, 1, 0) > 0) break;
        const std::size_t more = std::min(piece.size(), length - sent);
        sending = ::send(fd, piece.data(), more, MSG_NOSIGNAL) == static_cast<ssize_t>(more);
        if (sending) sent += more;
        const auto due = start + std::chrono::duration<double>(static_cast<double>(sent) / rate);
        std::this_thread::sleep_until(std::chrono::time_point_cast<Steady::duration>(due));
    }
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char reply[512] = {};
    const ssize_t n = ::recv(fd, reply, sizeof reply - 1, 0);
    ::close(fd);
    const std::string status = n > 12 && std::strncmp(reply, "HTTP/1.1 ", 9) == 0 ? std::string(reply + 9, 3) : "";
    const std::string ended = status.empty()    ? "closed unanswered"
                              : status == "408" ? "cut, 408"
                                                : "answered " + status;
    return ended + " after " + std::to_string(sent) + " of " + std::to_string(length) + " bytes";
}

Figures spreadBodies(const Options& options) {
    std::printf(
        "spread: 40 addresses, one connection each, a head announcing 7.4 MB and 3 MB of the body at once, then "
        "nothing, reopened when closed, while a paired device asks 80 times, once each, then sends a batch of 6 s "
        "at 100, 300, 1000 and 5000 KiB/s\n");
    std::uint16_t port = 0;
    return underAttack(
        options, "spread", 1,
        [&](AttackedHub& hub, const std::atomic<bool>& stop, AttackCount& count, Crew& crew) {
            port = hub.server->port();
            const HoldPlan plan{40, 40, Holding::burstBody};
            crew.start([plan, port = hub.server->port(), &stop, &count] { holdConnections(plan, port, stop, count); });
        },
        [&port](HonestDevice& device, Waits& waits) {
            device.askState(80, std::chrono::milliseconds(100), waits);
            for (const double kib : {100.0, 300.0, 1000.0, 5000.0}) {
                const double rate = kib * 1024;
                const auto length = std::min<std::size_t>(static_cast<std::size_t>(rate * 6), 7'300'000);
                std::printf("  honest batch at %.0f KiB/s: %s\n", kib,
                            pacedUpload(port, "127.0.0.102", length, rate).c_str());
                std::fflush(stdout);
            }
        });
}

// Another user's process holding `count` connections to 127.0.0.1:port,
// each reopened as soon as the hub closes it, until the returned pipe is
// closed.
struct Neighbour {
    pid_t pid = -1;
    int release = -1;
    Neighbour(std::uint16_t port, int count) {
        int down[2];
        if (::pipe2(down, O_CLOEXEC) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(down[1]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            std::vector<int> fds(static_cast<std::size_t>(count), -1);
            for (;;) {
                pollfd gone{down[0], POLLIN, 0};
                if (::poll(&gone, 1, 0) > 0) ::_exit(0);
                for (int& fd : fds) {
                    if (fd >= 0) {
                        char sink[64];
                        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
                        if (n == 0 || (n < 0 && errno != EAGAIN)) {
                            ::close(fd);
                            fd = -1;
                        }
                        continue;
                    }
                    fd = ::socket(AF_INET, SOCK_STREAM, 0);
                    sockaddr_in to{};
                    to.sin_family = AF_INET;
                    to.sin_port = htons(port);
                    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                        ::close(fd);
                        fd = -1;
                    }
                }
                ::usleep(1000);
            }
        }
        ::close(down[0]);
        release = down[1];
    }
    ~Neighbour() {
        if (release >= 0) ::close(release);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
};

// Prints its own figures: the honest side is this user's own program.
void neighbourHoldsLoopback(const Options& options) {
    if (::geteuid() != 0) {
        std::printf("neighbour: skipped, making another user's process needs root\n");
        return;
    }
    AttackedHub hub;
    hub.server->setPeerOwners(std::make_shared<LinuxPeerOwners>());
    Neighbour neighbour(hub.server->port(), 8);
    const Steady::time_point settle = Steady::now() + std::chrono::milliseconds(500);
    hub.runUntil([&] { return Steady::now() >= settle; });
    const std::size_t held = hub.server->connectionCount();
    int answered = 0;
    constexpr int asks = 40;
    std::atomic<bool> done{false};
    std::thread own([&] {
        for (int i = 0; i < asks; ++i) {
            if (bench::rawRequest(hub.server->port(), "GET", "/api/state", "")) ++answered;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        done = true;
    });
    hub.runUntil([&] { return done.load(); });
    own.join();
    std::printf(
        "neighbour: another user holding %zu connections to 127.0.0.1; this user's own requests over 127.0.0.1: "
        "%d of %d answered\n        before the mend: 0 of 40 answered\n",
        held, answered, asks);
    (void)options;
    std::fflush(stdout);
}

// Prints its own figures: nothing here waits on a device.
void sealedText(const Options& options) {
    AttackedHub hub;
    const std::string hostKey = hub.hub->secureLAN().publicKey();
    std::string pad = "{\"method\":\"POST\",\"path\":\"/api/events\",\"pad\":[";
    while (pad.size() + 8 < LANKeys::maximum) pad += "{},";
    pad += "{}]}";
    LANClient stranger(hostKey);
    const std::string envelope =
        LANKeys::seal(pad, stranger.keys().client, stranger.publicKey(), 1, LANDirection::client);
    HTTPRequest request;
    request.method = "POST";
    request.path = "/api/secure";
    request.body = Bytes(envelope.begin(), envelope.end());
    request.remoteAddress = "127.0.2.1";
    std::vector<double> times;
    int status = 0;
    const int sends = std::max(3, static_cast<int>(options.seconds));
    for (int i = 0; i < sends; ++i) {
        const Steady::time_point start = Steady::now();
        status = hub.hub->handle(request).status;
        times.push_back(secondsSince(start));
    }
    const bench::Spread spread = bench::spread(times);
    std::printf(
        "sealed: an envelope of %.1f MB from a fresh key without the token, its sealed text %.2f million empty "
        "objects, sent %d times: answered %d; the main loop's time median %.1f ms, worst %.1f ms\n"
        "        before the mend: answered 403 after a whole parse, median 322 ms, worst 524 ms\n",
        static_cast<double>(envelope.size()) / 1e6, static_cast<double>(pad.size()) / 3e6, sends, status,
        spread.p50 * 1e3, spread.max * 1e3);
    std::fflush(stdout);
}

// Measured with default options before the hub was mended, on an 8-core
// machine shared with other work (load average around 35).
struct Before {
    const char* scenario;
    const char* figure;
};
constexpr Before beforeTheMend[] = {
    {"keys", "no answer in 10 s; every try refused \"Too many devices...\" once 128 keys were taken"},
    {"idle",
     "first 7.5 s in one 10 s run, none in 10 s in three others; over 30 s, the first after 15.5 s, "
     "1 of 2 answered, every other try closed unanswered"},
    {"cpu",
     "first 0.01-0.1 s when it fell between two bodies; median 1.3-2.2 s, worst 2.1-5.9 s over 10-20 s "
     "runs"},
    {"room", "the remembered device: none in 10 s, every try answered admission full"},
    {"room+", "the new phone: none in 10 s, every try answered admission full"},
    {"token",
     "the remembered device on a new key: none in 10 s, every try 503 \"Too many devices have connected...\" "
     "(the 128 keys took 0.12 s)"},
    {"token+", "the new phone: none in 10 s, every try 503 \"Too many devices have connected...\""},
    {"bodies", "0 of 80 answered from 4 addresses (80 of 80 from one)"},
    {"held", "0 of 80 answered, every try closed unanswered"},
    {"spread",
     "52 and 60 of 80 answered in two runs, the others closed unanswered; the honest batches cut after 4-12 KB at "
     "100, 300, 1000 and 5000 KiB/s (408, or closed)"},
};

void closingNote(const std::vector<Figures>& all) {
    if (all.empty()) return;
    std::printf(
        "\nclosing note: the honest device's wait for an answer while the attack runs (goal: under 1 s, the first and "
        "the worst)\n");
    for (const Figures& f : all) {
        const bench::Spread waits = bench::spread(f.waits.all());
        const auto [first, answered] = f.waits.first.value_or(std::pair<double, bool>{0, false});
        char now[160];
        if (answered) {
            std::snprintf(now, sizeof now, "first %.3f s, median %.3f s, worst %.3f s, %zu of %zu answered", first,
                          waits.p50, waits.max, f.waits.answered.size(), waits.count);
        } else {
            std::snprintf(now, sizeof now, "first none in %.1f s, %zu of %zu answered", first, f.waits.answered.size(),
                          waits.count);
        }
        const bool met =
            answered && first < 1 && waits.count != 0 && waits.max < 1 && f.waits.answered.size() == waits.count;
        std::printf("  %-6s now: %s  [%s]\n", f.name.c_str(), now, met ? "met" : "MISSED");
        for (const Before& b : beforeTheMend)
            if (f.name == b.scenario) std::printf("        before the mend: %s\n", b.figure);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(options, argc, argv)) return 2;
    std::vector<Figures> all;
    const auto wanted = [&](const char* name) { return options.scenario == "all" || options.scenario == name; };
    if (wanted("keys")) {
        all.push_back(freshKeys(options));
        printFigures(all.back());
    }
    if (wanted("idle")) {
        all.push_back(idleConnections(options));
        printFigures(all.back());
    }
    if (wanted("cpu")) {
        all.push_back(costlyBodies(options));
        printFigures(all.back());
    }
    for (auto* scenario : {&strangerFillsTheRoom, &tokenHolderFillsTheChannel}) {
        const bool room = scenario == &strangerFillsTheRoom;
        if (!wanted(room ? "room" : "token")) continue;
        for (Figures& f : scenario(options)) {
            all.push_back(std::move(f));
            printFigures(all.back());
        }
    }
    if (wanted("bodies")) {
        all.push_back(heldBodies(options));
        printFigures(all.back());
    }
    if (wanted("held")) {
        all.push_back(heldJoins(options));
        printFigures(all.back());
    }
    if (wanted("spread")) {
        all.push_back(spreadBodies(options));
        printFigures(all.back());
    }
    if (wanted("neighbour")) neighbourHoldsLoopback(options);
    if (wanted("sealed")) sealedText(options);
    closingNote(all);
    return 0;
}

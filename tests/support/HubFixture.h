#pragma once

// A hub on a manual loop and clock, with memory settings and secrets, and
// small stand-ins for the services this machine cannot offer in a test (a
// DNS-SD responder, key grabs, a Bluetooth radio, screens, the overlay
// window). The HTTP server is the real one on an ephemeral loopback port.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/Hub.h"
#include "app/OwnSecrets.h"
#include "app/StatusTexts.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "app/transports/local/LocalWindowController.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/PollLoop.h"
#include "base/Settings.h"
#include "connections/participants/MemorySecretStore.h"
#include "connections/protocol/Wire.h"
#include "support/FakeBluetooth.h"
#include "support/FakeDnsSd.h"
#include "support/FakeHotKeys.h"
#include "support/FakeInkOverlay.h"
#include "support/FakeScreens.h"
#include "support/FakeSettings.h"
#include "support/FakeSlides.h"
#include "support/InkCommands.h"

namespace vel {

// A failing comparison of notices shows what each says.
inline void PrintTo(const Notice& notice, std::ostream* out) {
    *out << "notice " << static_cast<int>(notice.kind) << " \"" << noticeText(notice) << '"';
}

}  // namespace vel

namespace vel::test {

// Device credentials: any 64 characters will do, and these three tell
// devices apart.
inline const std::string credentialA(64, 'a');
inline const std::string credentialB(64, 'b');
inline const std::string credentialC(64, 'c');

// What a device hears when its code belongs to an earlier run.
inline constexpr std::string_view staleCode =
    "This code is out of date. Scan the new code in Vellora → Connections on the computer.";

// A pen stroke in progress with two points from (x, 0.1), and the command that
// ends it.
// The notice `client`'s state document carries: the outcome of what it
// asked for last, else the one every device reads.
inline std::string noticeSeenBy(const Hub& hub, const std::string& client = "local") {
    return noticeText(hub.noticeFor(client).value_or(hub.libraryNotice.get()));
}
// The sentence the footer's toast shows, "" while none does.
inline std::string toastText(const Hub& hub) {
    const std::optional<Notice>& toast = hub.toast.get();
    return toast ? noticeText(*toast) : std::string();
}
// The sentence every device's document carries.
inline std::string deviceNotice(const Hub& hub) {
    return noticeText(hub.libraryNotice.get());
}
// A notice none of the steps under test gives: shown first, it tells the
// notice a step gives apart from none.
inline Notice otherNotice() {
    return Notice::about(Notice::Kind::exported, "before.png");
}

inline InkCommand penBegin(const std::string& strokeID, double x = 0.1) {
    return test::ink::begin(
        test::ink::stroke(strokeID, "pen", "#FF3B30", 4, {InkPoint{x, 0.1, 0.5}, InkPoint{x + 0.1, 0.2, 0.5}}), 1);
}

inline InkCommand penEnd(const std::string& strokeID) {
    return test::ink::end(strokeID, 2);
}

// Reading replies: the body as text, as JSON, and its error or admission.
inline std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline Json bodyOf(const HTTPResponse& response) {
    auto parsed = json::parse(text(response.body()));
    return parsed ? *parsed : Json("<not JSON>");
}

inline std::string errorOf(const HTTPResponse& response) {
    Json body = bodyOf(response);
    return body.is_object() && body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>()
                                                                                   : std::string("<none>");
}

inline std::string admissionOf(const Json& body) {
    return body.is_object() && body.contains("admission") && body["admission"].is_string()
               ? body["admission"].get<std::string>()
               : std::string("<none>");
}

// The last event id the device API acknowledged to `client`; 0 before any.
inline std::int64_t acknowledgedID(const Hub& hub, const std::string& client) {
    const auto& acknowledged = hub.deviceApi().lastIDs();
    const auto found = acknowledged.find(client);
    return found != acknowledged.end() ? found->second : 0;
}

// A browser of the controller page on the network joins as its page does,
// its request arriving through the encrypted channel with the hub's token.
// Its answer.
inline Json joinAsBrowser(Hub& hub, const std::string& client, const std::string& credential,
                          const std::string& name = "Browser") {
    HTTPRequest r;
    r.method = "POST";
    r.path = "/api/join";
    r.loopback = false;
    r.headers["x-vellora-token"] = hub.accessToken();
    r.body = toBytes(json::dump(Json{{"client", client}, {"credential", credential}, {"name", name}}));
    std::optional<Json> answer;
    hub.localWindowController().handleTrusted(r, [&answer](HTTPResponse response) { answer = bodyOf(response); });
    return answer.value_or(Json("<answered later>"));
}

// A browser joins through the any-browser link as its page does, the link
// switched on first if it is off: the hub registers it under the link's
// device label and counts it among the link's guests. Its answer.
inline Json joinThroughPlainLink(Hub& hub, const std::string& client, const std::string& credential,
                                 const std::string& name = "Guest") {
    PlainGuestsController& link = hub.plainGuestsController();
    if (!link.plainGuestsEnabled.get()) link.setPlainGuests(true);
    HTTPRequest r;
    r.method = "POST";
    r.path = "/plain/api/join";
    r.loopback = false;
    r.headers["host"] = "192.168.1.20:49217";
    r.headers["x-vellora-controller"] = credential;
    r.query["t"] = link.plainToken();
    r.body = toBytes(json::dump(Json{{"client", client}, {"credential", credential}, {"name", name}}));
    return bodyOf(hub.handle(r));
}

// The guest leaves through the link, as its page does when closed.
inline Json leaveThroughPlainLink(Hub& hub, const std::string& client, const std::string& credential) {
    HTTPRequest r;
    r.method = "POST";
    r.path = "/plain/api/leave";
    r.loopback = false;
    r.headers["host"] = "192.168.1.20:49217";
    r.headers["x-vellora-controller"] = credential;
    r.query["t"] = hub.plainGuestsController().plainToken();
    r.body = toBytes(json::dump(Json{{"client", client}, {"credential", credential}}));
    return bodyOf(hub.handle(r));
}

// One HTTP reply as read off the socket.
struct RawReply {
    int status = 0;
    std::string head;
    std::string body;
};

class HubFixture {
public:
    ManualClock clock;
    PollLoop loop{clock};
    FakeSettings settings;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<FakeDnsSd> dnsSd = std::make_shared<FakeDnsSd>(loop);

    // The parts every hub gets here; callers add stand-ins before create().
    // The server listens on an ephemeral port of 127.0.0.1 only.
    HubServices services(ServiceMode mode = ServiceMode::withoutServices) { return services(mode, settings); }
    // The same over settings of the test's own (one that refuses writes ...).
    HubServices services(ServiceMode mode, Settings& store) {
        HubServices s(mode, loop, clock, store);
        s.secrets = secrets;
        s.dnsSd = dnsSd;
        s.serverPort = 0;
        s.serverBind = BindAddress::loopbackOnly;
        return s;
    }
    std::shared_ptr<Hub> makeHub(ServiceMode mode = ServiceMode::withoutServices) {
        return Hub::create(services(mode));
    }

    // Moves both clocks forward in small steps, running whatever falls due,
    // so each repeating timer fires at its own times.
    void advance(double seconds, double step = 0.05) {
        // Positions are computed from the start rather than summed, so a
        // timer due at a whole second fires on that step and not one later.
        const double wall = clock.now();
        const double uptime = clock.uptime();
        const long steps = std::max(1L, static_cast<long>(std::ceil(seconds / step - 1e-9)));
        for (long i = 1; i <= steps; ++i) {
            const double moved = seconds * static_cast<double>(i) / static_cast<double>(steps);
            clock.setNow(wall + moved);
            clock.setUptime(uptime + moved);
            settle();
        }
    }
    // Runs everything already posted.
    void settle() {
        while (loop.runOnce(0)) {
        }
    }
    bool runUntil(const std::function<bool()>& done, double limitSeconds = 5) {
        return loop.runUntil(done, limitSeconds);
    }

    // Sends one request to 127.0.0.1:port and reads the reply until the
    // server closes, turning the loop meanwhile. nullopt when no complete
    // reply came within the limit.
    std::optional<RawReply> exchange(std::uint16_t port, const std::string& request, double limitSeconds = 5) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            return std::nullopt;
        }
        std::size_t sent = 0;
        std::string received;
        bool closed = false;
        bool failed = false;
        loop.runUntil(
            [&] {
                if (sent < request.size()) {
                    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
                    if (n > 0) sent += static_cast<std::size_t>(n);
                    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) failed = true;
                }
                char buffer[4096];
                for (;;) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        received.append(buffer, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (n == 0) closed = true;
                    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) failed = true;
                    break;
                }
                return closed || failed;
            },
            limitSeconds);
        ::close(fd);
        if (!closed) return std::nullopt;
        const std::size_t end = received.find("\r\n\r\n");
        if (end == std::string::npos || received.size() < 12) return std::nullopt;
        RawReply reply;
        reply.head = received.substr(0, end);
        reply.body = received.substr(end + 4);
        reply.status = std::stoi(received.substr(9, 3));
        return reply;
    }
};

}  // namespace vel::test

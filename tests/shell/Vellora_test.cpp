// The Vellora program end to end: started as a child process with a home of
// its own, reached over real loopback HTTP by a device speaking the encrypted
// Wi-Fi channel, and stopped by a signal.

#include <signal.h>
#include <sys/wait.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "NotificationSession.h"
#include "VelloraProcess.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/LANPairing.h"
#include "connections/lan/P256Key.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "support/QtTestLoop.h"
#include "support/TestImages.h"

namespace vel {
namespace {

using test::linesAfter;
using test::runLoopUntil;
using test::VelloraProcess;

constexpr const char* service = "vellora.mac.connections";

using test::exitedCleanly;

// The output without the lines that tell the presenter how to connect.
std::string withoutLinks(const std::string& output) {
    static const char* const prefixes[] = {"Pair a device: ", "Any browser: ", "No pairing link: ",
                                           "No network address: ", "The encrypted browser page needs "};
    std::string kept;
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        end = end == std::string::npos ? output.size() : end + 1;
        const std::string line = output.substr(at, end - at);
        bool link = false;
        for (const char* prefix : prefixes) link = link || line.starts_with(prefix);
        if (!link) kept += line;
        at = end;
    }
    return kept;
}

// A phone on the encrypted Wi-Fi channel, knowing what a pairing link tells
// it: the host key and the access token.
struct Device {
    Device(const std::string& hostKey, std::string token, std::uint16_t port)
        : client(hostKey), token(std::move(token)), port(port) {}

    struct Answer {
        int http = 0;
        Json inner;
    };

    // Seals the inner request, posts it and opens the reply.
    Answer send(Json inner) {
        lastEnvelope = client.seal(inner);
        return post(lastEnvelope, client.sequence());
    }
    Answer post(const std::string& envelope, std::uint64_t sequence) {
        auto reply = test::httpPost(port, "/api/secure", envelope);
        Answer answer{reply.status, Json()};
        if (reply.status == 200) answer.inner = client.open(reply.body, sequence);
        return answer;
    }

    Answer pair() {
        return send({{"method", "POST"},
                     {"path", "/api/pair"},
                     {"credential", credential},
                     {"body", {{"client", id}, {"name", name}, {"device", "iPhone"}}}});
    }
    Answer join() {
        return send({{"method", "POST"},
                     {"path", "/api/join"},
                     {"token", token},
                     {"credential", credential},
                     {"body", {{"client", id}, {"credential", credential}, {"name", name}, {"device", "iPhone"}}}});
    }
    Answer events(Json batch) {
        return send({{"method", "POST"},
                     {"path", "/api/events"},
                     {"token", token},
                     {"credential", credential},
                     {"body", {{"client", id}, {"events", std::move(batch)}}}});
    }
    static std::string admission(const Answer& answer) {
        if (answer.http != 200 || !answer.inner.is_object()) return "http " + std::to_string(answer.http);
        return answer.inner.value("body", Json::object()).value("admission", "");
    }

    LANClient client;
    std::string token;
    std::uint16_t port;
    std::string id = "phone-1";
    std::string name = "Ann's Phone";
    std::string credential = crypto::hexLower(crypto::randomBytes(32));
    std::string lastEnvelope;
};

struct VelloraTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(test::velloraProgram())) << test::velloraProgram();
        test::qtApp();
    }

    // Starts the program and waits until it listens; runs the test's own
    // event loop meanwhile, so services the test offers on a bus answer.
    void start(VelloraProcess& process, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"--port", std::to_string(port)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ASSERT_TRUE(process.start(arguments));
        ASSERT_TRUE(process.waitForPort(port, 30, [] { runLoopUntil([] { return false; }, 0.02); }))
            << process.output();
    }

    // Starts the program on a private session bus, whose notification server
    // (session->server) shows its requests to the presenter.
    void startNotified(VelloraProcess& process) {
        session = std::make_unique<test::NotificationSession>();
        ASSERT_TRUE(session->start());
        process.sessionBus = session->address;
        start(process);
    }

    // The link's host key and token as the program keeps them.
    std::unique_ptr<Device> device(VelloraProcess& process) {
        const auto raw = test::readFile(process.secretsFolder() / (std::string(service) + ".lan-host-key"));
        auto key = P256Key::fromRaw(Bytes(raw.begin(), raw.end()));
        EXPECT_TRUE(key.has_value()) << "no channel key was stored";
        if (!key) return nullptr;
        const auto token = test::readFile(process.secretsFolder() / (std::string(service) + ".token"));
        EXPECT_EQ(token.size(), 32u);
        return std::make_unique<Device>(base64::encode(key->publicKey()), token, port);
    }

    // A phone that pairs and that the presenter allows on the request
    // notification `server` shows; nullptr (with the failure said) otherwise.
    std::unique_ptr<Device> allowedPhone(VelloraProcess& process, test::FakeNotificationServer& server) {
        auto phone = device(process);
        if (!phone) return nullptr;
        EXPECT_EQ(Device::admission(phone->pair()), "pending");
        if (!runLoopUntil([&] { return !server.shown.empty(); }, 20)) {
            ADD_FAILURE() << "no request notification\n" << process.output();
            return nullptr;
        }
        server.service.emitSignal("ActionInvoked", {QVariant::fromValue(*server.shown.begin()), QString("allow")});
        if (!runLoopUntil([&] { return Device::admission(phone->join()) == "approved"; }, 20)) {
            ADD_FAILURE() << "the allowed phone was not approved\n" << process.output();
            return nullptr;
        }
        return phone;
    }

    test::TempDir home;
    std::uint16_t port = test::freeLoopbackPort();
    std::unique_ptr<test::NotificationSession> session;
};

TEST_F(VelloraTest, AWaitingDeviceSurvivesARestartWithoutItsOldRequestsBeingReplayed) {
    std::unique_ptr<Device> phone;
    {
        VelloraProcess vellora(home.path());
        start(vellora);
        phone = device(vellora);
        ASSERT_TRUE(phone);
        EXPECT_EQ(Device::admission(phone->pair()), "pending");
        EXPECT_EQ(Device::admission(phone->join()), "pending");

        EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();
        EXPECT_FALSE(test::portAnswers(port));
        EXPECT_EQ(withoutLinks(vellora.output()), "") << "a clean run says nothing but its links";
    }

    // The resume mark of the phone: its key's fingerprint and the last number
    // it used, big-endian.
    const auto marks =
        test::readFile(home.path() / "data" / "vellora" / "secrets" / (std::string(service) + ".lan-resume"));
    ASSERT_EQ(marks.size(), 16u);
    std::uint64_t sequence = 0;
    for (int i = 8; i < 16; ++i)
        sequence = sequence << 8 | static_cast<unsigned char>(marks[static_cast<std::size_t>(i)]);
    EXPECT_EQ(sequence, 2u);

    VelloraProcess again(home.path());
    start(again);
    EXPECT_EQ(phone->post(phone->lastEnvelope, 2).http, 403) << "a replayed request after a restart was accepted";
    auto next = phone->join();
    EXPECT_EQ(next.http, 200) << "the phone's next request was refused after the restart";
    EXPECT_EQ(Device::admission(next), "pending");
    EXPECT_TRUE(exitedCleanly(again.stop(SIGINT, 20))) << again.output();
}

TEST_F(VelloraTest, ThePresentersAnswerOnTheRequestNotificationDecides) {
    if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    struct Case {
        const char* action;
        const char* admission;
        bool remembered;
    };
    for (const Case& c : {Case{"allow", "approved", true}, Case{"deny", "denied", false}}) {
        SCOPED_TRACE(c.action);
        test::TempDir folder;
        VelloraProcess vellora(folder.path());
        ASSERT_NO_FATAL_FAILURE(startNotified(vellora));
        test::FakeNotificationServer& server = *session->server;
        auto phone = device(vellora);
        ASSERT_TRUE(phone);
        EXPECT_EQ(Device::admission(phone->pair()), "pending");

        ASSERT_TRUE(runLoopUntil([&] { return !server.notifies().empty(); }, 20)) << vellora.output();
        const auto shown = server.notifies().back();
        EXPECT_EQ(shown.summary, "Ann's Phone wants to draw");
        EXPECT_EQ(shown.body.toStdString(), "Check this code matches their screen: " + phone->client.pairingCode());
        EXPECT_TRUE(shown.actions.contains("allow") && shown.actions.contains("deny"));
        ASSERT_EQ(server.shown.size(), 1u);

        server.service.emitSignal("ActionInvoked", {QVariant::fromValue(*server.shown.begin()), QString(c.action)});
        std::string admission;
        ASSERT_TRUE(runLoopUntil(
            [&] {
                admission = Device::admission(phone->join());
                return admission != "pending";
            },
            20));
        EXPECT_EQ(admission, c.admission);
        const auto devices = test::readFile(vellora.secretsFolder() / (std::string(service) + ".devices"));
        EXPECT_EQ(devices.find(phone->id) != std::string::npos, c.remembered) << devices;
        EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();
    }
}

// A request waits on the desktop until it is answered: it never expires, and
// it goes when its device leaves or the program quits, so no answer is left to
// be given to nobody.
TEST_F(VelloraTest, ARequestNotificationWaitsForItsAnswerAndGoesWithItsDevice) {
    if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    VelloraProcess vellora(home.path());
    ASSERT_NO_FATAL_FAILURE(startNotified(vellora));
    test::FakeNotificationServer& server = *session->server;
    auto phone = device(vellora);
    ASSERT_TRUE(phone);
    EXPECT_EQ(Device::admission(phone->pair()), "pending");
    ASSERT_TRUE(runLoopUntil([&] { return server.shown.size() == 1; }, 20)) << vellora.output();
    const auto shown = server.notifies().back();
    EXPECT_EQ(shown.timeout, 0) << "a request that expires is missed by a presenter away from the window";
    EXPECT_EQ(shown.hints.value("urgency").toInt(), 1);

    // The phone leaves: its request is withdrawn.
    const auto left = phone->send({{"method", "POST"},
                                   {"path", "/api/leave"},
                                   {"token", phone->token},
                                   {"credential", phone->credential},
                                   {"body", {{"client", phone->id}, {"credential", phone->credential}}}});
    EXPECT_EQ(Device::admission(left), "disconnected");
    EXPECT_TRUE(runLoopUntil([&] { return server.shown.empty(); }, 20)) << "the request stayed after its device left";

    // Another one waits when the program quits: its request goes too.
    auto other = device(vellora);
    ASSERT_TRUE(other);
    other->id = "phone-2";
    EXPECT_EQ(Device::admission(other->pair()), "pending");
    ASSERT_TRUE(runLoopUntil([&] { return server.shown.size() == 1; }, 20)) << vellora.output();
    // A server under load answers the withdrawal late. The program waits for
    // the answer, so the request has gone by the time the program has; the
    // loop turns meanwhile, so the server here can answer at all.
    server.closeDelayMs = 500;
    const QString program = server.service.callsOf("Notify").back().service();
    vellora.signal(SIGTERM);
    ASSERT_TRUE(runLoopUntil([&] { return vellora.exited(); }, 30)) << vellora.output();
    EXPECT_TRUE(server.shown.empty()) << "the request outlived the program";
    EXPECT_TRUE(exitedCleanly(vellora.waitForExit(1))) << vellora.output();
    // Nor does anything the program sent show it again later: the bus tells
    // the server of the program's connection going only after everything
    // the program sent it.
    ASSERT_TRUE(
        runLoopUntil([&] { return !server.service.bus().interface()->isServiceRegistered(program).value(); }, 20));
    bool handled = false;
    QTimer::singleShot(0, [&] { handled = true; });
    ASSERT_TRUE(runLoopUntil([&] { return handled; }, 20));
    EXPECT_TRUE(server.shown.empty()) << "a request was shown after its withdrawal at quit";
}

TEST_F(VelloraTest, ASettingChangedJustBeforeAnOrderlyExitIsOnDisk) {
    if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    VelloraProcess vellora(home.path());
    ASSERT_NO_FATAL_FAILURE(startNotified(vellora));
    const auto phone = allowedPhone(vellora, *session->server);
    ASSERT_TRUE(phone);

    // The phone turns fading on with a delay of its own; the program is
    // told to end as soon as the answer is back, well before a save would
    // have come due.
    const auto answer = phone->events(Json::array({{{"id", 1}, {"kind", "timeout"}, {"enabled", true}, {"value", 7}}}));
    ASSERT_EQ(answer.http, 200);
    EXPECT_EQ(answer.inner.value("status", 0), 200);
    EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();

    const auto saved = json::parse(test::readFile(home.path() / "config" / "vellora" / "settings.json"));
    ASSERT_TRUE(saved && saved->is_object());
    EXPECT_EQ(saved->value("drawingTimeoutEnabled", false), true);
    EXPECT_EQ(saved->value("drawingTimeoutSeconds", 0.0), 7.0);
}

TEST_F(VelloraTest, APortInUseIsReportedInOneLineAndNoLinkIsPrinted) {
    test::PortHolder holder(port);
    ASSERT_EQ(holder.port(), port);

    VelloraProcess vellora(home.path());
    ASSERT_TRUE(vellora.start({"--port", std::to_string(port), "--browser-guests"}));
    const std::string sentence =
        "Vellora can't accept connections. Another copy may be running. Quit it and try again.\n";
    auto count = [&] {
        const std::string output = vellora.output();
        std::size_t n = 0;
        for (auto at = output.find(sentence); at != std::string::npos; at = output.find(sentence, at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(runLoopUntil([&] { return count() > 0 || vellora.exited(); }, 30));
    EXPECT_EQ(count(), 1u) << vellora.output();
    EXPECT_FALSE(vellora.exited()) << "the program keeps running for its other connections";
    EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();
    EXPECT_EQ(count(), 1u) << "the failure was reported more than once";
    // Every link would name the port another program holds.
    EXPECT_EQ(withoutLinks(vellora.output()), vellora.output()) << "a link that cannot work was printed";
    holder.release();
}

// A second copy, with options of its own, while the first one runs.
TEST_F(VelloraTest, ASecondCopyHandsOverToTheFirstAndNamesWhatItCouldNotHandOver) {
    VelloraProcess first(home.path());
    start(first);
    // The first copy's links: one block at start.
    const auto blocks = [&] {
        const std::string output = first.output();
        return linesAfter(output, "Pair a device: ").size() + linesAfter(output, "No pairing link: ").size();
    };
    ASSERT_TRUE(runLoopUntil([&] { return blocks() > 0; }, 20)) << first.output();
    const std::size_t once = blocks();

    VelloraProcess second(home.path());
    const std::uint16_t otherPort = test::freeLoopbackPort();
    ASSERT_TRUE(second.start({"--port", std::to_string(otherPort), "--browser-guests"}));
    EXPECT_TRUE(exitedCleanly(second.waitForExit(20))) << second.output();
    EXPECT_EQ(second.output(),
              "Vellora is already running; it was asked to show itself.\n"
              "Not handed over to the running copy: --port " +
                  std::to_string(otherPort) + ", --browser-guests. Quit Vellora and start it again to use them.\n");
    EXPECT_FALSE(test::portAnswers(otherPort)) << "the second copy started its own server";

    // The first copy comes forward: without a main window, it prints its
    // links again.
    EXPECT_TRUE(runLoopUntil([&] { return blocks() == 2 * once; }, 20)) << first.output();
    EXPECT_FALSE(first.exited());
    EXPECT_TRUE(test::portAnswers(port));
    EXPECT_TRUE(exitedCleanly(first.stop(SIGTERM, 20))) << first.output();
    EXPECT_TRUE(linesAfter(first.output(), "Any browser: ").empty()) << "an option was handed over after all";

    // With the first copy gone, the next one runs.
    VelloraProcess third(home.path());
    start(third);
    EXPECT_TRUE(exitedCleanly(third.stop(SIGTERM, 20))) << third.output();
}

// A shortcut's action as a command, the way a desktop's own key binding runs
// it: the running copy does it and the asking copy ends without a word; with
// no copy running, nothing starts and one line says why.
TEST_F(VelloraTest, AnActionFromASecondLaunchIsDoneByTheRunningCopy) {
    if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    struct Run {
        int status = -1;
        std::string output;
    };
    const auto act = [&](const std::string& action) {
        VelloraProcess asking(home.path());
        Run run;
        if (!asking.start({"--action", action})) return run;
        // The test's loop turns meanwhile, so the notification server answers.
        runLoopUntil([&] { return asking.exited(); }, 60);
        const std::optional<int> status = asking.waitForExit(1);
        if (status && WIFEXITED(*status)) run.status = WEXITSTATUS(*status);
        run.output = asking.output();
        return run;
    };

    const Run alone = act("toggle-whiteboard");
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.output, "Vellora isn't running; start it first, then --action toggle-whiteboard works.\n");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "config" / "vellora" / "settings.json"))
        << "a copy started after all";

    VelloraProcess vellora(home.path());
    ASSERT_NO_FATAL_FAILURE(startNotified(vellora));
    const auto phone = allowedPhone(vellora, *session->server);
    ASSERT_TRUE(phone);
    const auto drawing = [&] { return phone->events(Json::array()).inner.value("body", Json::object()); };
    ASSERT_EQ(phone->events(test::penLine({{0.2, 0.2}, {0.4, 0.4}}, 4)).http, 200);
    ASSERT_EQ(drawing().value("strokes", Json::array()).size(), 1u);

    const Run whiteboard = act("toggle-whiteboard");
    EXPECT_EQ(whiteboard.status, 0) << whiteboard.output;
    EXPECT_EQ(whiteboard.output, "");
    EXPECT_EQ(drawing().value("board", ""), "white");
    EXPECT_EQ(act("toggle-whiteboard").status, 0);
    EXPECT_EQ(drawing().value("board", "?"), "");

    const Run clear = act("clear-drawings");
    EXPECT_EQ(clear.status, 0) << clear.output;
    EXPECT_TRUE(drawing().value("strokes", Json::array()).empty());
    EXPECT_EQ(act("undo").status, 0);
    EXPECT_EQ(drawing().value("strokes", Json::array()).size(), 1u) << "undo did not bring the cleared line back";

    // Switched off, the shortcuts are off as commands too.
    EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();
    const std::filesystem::path settings = home.path() / "config" / "vellora" / "settings.json";
    // The copy may have had nothing to store yet.
    Json stored = Json::object();
    if (std::filesystem::exists(settings)) {
        const auto read = json::parse(test::readFile(settings));
        ASSERT_TRUE(read && read->is_object());
        stored = *read;
    }
    stored["globalShortcutsDisabled"] = true;
    std::filesystem::create_directories(settings.parent_path());
    test::writeFile(settings, stored.dump());
    VelloraProcess again(home.path());
    again.sessionBus = session->address;
    start(again);
    const Run refused = act("toggle-whiteboard");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output,
              "Vellora's shortcuts are off, so --action toggle-whiteboard did nothing. Turn on \"Use shortcuts in "
              "any app\" in Vellora to use them.\n");
    EXPECT_FALSE(again.exited());
    EXPECT_TRUE(exitedCleanly(again.stop(SIGTERM, 20))) << again.output();
}

// A display number nothing serves on this machine.
std::string unservedDisplay() {
    for (int n = 907;; ++n) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
    }
}

TEST_F(VelloraTest, RunningWithoutTheOverlayIsSaidInOneLineAndDevicesStillConnect) {
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::string line;
    };
    const std::string display = unservedDisplay();
    const std::string still = " Devices can still connect, but nothing is drawn on this screen.\n";
    const Case cases[] = {
        {"only Wayland",
         {"QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=wayland-0"},
         "Vellora's overlay needs an X11 display, and this Wayland session has none (DISPLAY isn't set), so it "
         "runs without it." +
             still},
        {"an X display that cannot be opened",
         {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display},
         "Vellora can't open the X display \"" + display + "\", so it runs without its overlay." + still},
        {"no display at all",
         {"QT_QPA_PLATFORM="},
         "No display: Vellora runs without its overlay (neither DISPLAY nor WAYLAND_DISPLAY is set)." + still},
        {"a Qt platform other than X11",
         {"QT_QPA_PLATFORM=wayland", "DISPLAY=" + display},
         "Vellora's overlay needs Qt's X11 platform (xcb), and QT_QPA_PLATFORM names another, so it runs without "
         "it." +
             still},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        VelloraProcess vellora(folder.path());
        vellora.extraEnvironment = c.environment;
        start(vellora);
        const auto reply = test::httpGet(port, "/plain/");
        EXPECT_EQ(reply.status, 403) << "the server does not answer";
        EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();
        EXPECT_EQ(withoutLinks(vellora.output()), c.line);
    }
}

TEST_F(VelloraTest, CommandLineHelpAndMistakes) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string firstLine;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: Vellora [--port N] [--browser-guests]"},
        {{"--version"}, 0, "Vellora " VELLORA_VERSION},
        {{"--port"}, 2, "Give a port number after --port, for example --port 49217."},
        {{"--port", "-1"}, 2, "\"-1\" isn't a port number. Use a number from 1 to 65535."},
        {{"--port", "65536"}, 2, "\"65536\" isn't a port number. Use a number from 1 to 65535."},
        {{"--port=0"}, 2, "\"0\" isn't a port number. Use a number from 1 to 65535."},
        {{"--verbose"}, 2, "Vellora doesn't know the option \"--verbose\". Run Vellora --help to see the options."},
        {{"--action", "draw"}, 2, "Vellora doesn't know the action \"draw\". Run Vellora --help to see the actions."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        VelloraProcess vellora(home.path());
        ASSERT_TRUE(vellora.start(c.arguments));
        auto status = vellora.waitForExit(20);
        ASSERT_TRUE(status && WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), c.status);
        const std::string output = vellora.output();
        EXPECT_EQ(output.substr(0, output.find('\n')), c.firstLine);
    }
}

// The token of an any-browser link, "" when the link has none.
std::string plainTokenOf(const std::string& link) {
    const auto at = link.find("/plain/?t=");
    return at == std::string::npos ? std::string() : link.substr(at + 10);
}

std::string errorCode(const test::HttpReply& reply) {
    const auto body = json::parse(reply.body);
    return body && body->is_object() ? body->value("code", "") : std::string();
}

TEST_F(VelloraTest, ThePrintedLinksCarryTheStoredSecretsAndTheAnyBrowserLinkAnswers) {
    VelloraProcess vellora(home.path());
    start(vellora, {"--browser-guests"});
    ASSERT_TRUE(runLoopUntil([&] { return !linesAfter(vellora.output(), "Any browser: ").empty(); }, 20))
        << vellora.output();
    const std::string output = vellora.output();
    const std::vector<std::string> plainLinks = linesAfter(output, "Any browser: ");
    ASSERT_EQ(plainLinks.size(), 1u) << output;
    const std::string token = plainTokenOf(plainLinks[0]);
    ASSERT_EQ(token.size(), 32u) << plainLinks[0];

    // Each pairing link names the key and access token the program keeps.
    auto phone = device(vellora);
    ASSERT_TRUE(phone);
    const std::vector<std::string> pairLinks = linesAfter(output, "Pair a device: ");
    // The program listens on a port of the test's: every link names it.
    for (const std::string& link : pairLinks) {
        SCOPED_TRACE(link);
        const auto pairing = LANPairing::parse(link, LANPairing::controllerOrigins(), port);
        ASSERT_TRUE(pairing.has_value());
        EXPECT_EQ(pairing->token, phone->token);
    }
    if (pairLinks.empty()) {
        // No network address here: the link names this computer and says so.
        EXPECT_TRUE(plainLinks[0].starts_with("http://127.0.0.1:" + std::to_string(port) + "/plain/?t=")) << output;
        EXPECT_NE(output.find("No network address: the link below works only on this computer.\n"), std::string::npos);
    } else {
        const auto first = LANPairing::parse(pairLinks[0], LANPairing::controllerOrigins(), port);
        ASSERT_TRUE(first);
        EXPECT_EQ(plainLinks[0], "http://" + first->host + ":" + std::to_string(port) + "/plain/?t=" + token);
    }

    // The link answers over loopback: the page with its token, the stale
    // answer with any other.
    const auto page = test::httpGet(port, "/plain/?t=" + token);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    const std::string other(32, '0');
    const auto stale = test::httpPost(port, "/plain/api/join?t=" + other, R"({"client":"b1","name":"Bo"})");
    EXPECT_EQ(stale.status, 403);
    EXPECT_EQ(errorCode(stale), "plainStale");
    const Json join{{"client", "b1"}, {"credential", crypto::hexLower(crypto::randomBytes(32))}, {"name", "Bo"}};
    const auto joined = test::httpPost(port, "/plain/api/join?t=" + token, join.dump());
    EXPECT_EQ(joined.status, 200) << joined.body;
    const auto admitted = json::parse(joined.body);
    EXPECT_TRUE(admitted && admitted->value("admission", "") == "pending") << joined.body;
    EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();

    // A new start makes a new token: the old link is stale.
    VelloraProcess again(home.path());
    start(again, {"--browser-guests"});
    ASSERT_TRUE(runLoopUntil([&] { return !linesAfter(again.output(), "Any browser: ").empty(); }, 20));
    const std::string newToken = plainTokenOf(linesAfter(again.output(), "Any browser: ")[0]);
    EXPECT_EQ(newToken.size(), 32u);
    EXPECT_NE(newToken, token);
    const auto old = test::httpPost(port, "/plain/api/state?client=b1&t=" + token, "");
    EXPECT_EQ(old.status, 403);
    EXPECT_EQ(errorCode(old), "plainStale");
    EXPECT_TRUE(exitedCleanly(again.stop(SIGTERM, 20))) << again.output();
}

TEST_F(VelloraTest, WithoutTheOptionNoAnyBrowserLinkIsPrintedAndTheLinkIsOff) {
    VelloraProcess vellora(home.path());
    start(vellora);
    const std::string noAddress = "No pairing link: this computer has no network address right now.\n";
    ASSERT_TRUE(runLoopUntil(
        [&] {
            const std::string output = vellora.output();
            return !linesAfter(output, "Pair a device: ").empty() || output.find(noAddress) != std::string::npos;
        },
        20))
        << vellora.output();
    const auto off = test::httpPost(port, "/plain/api/join?t=" + std::string(32, 'a'), R"({"client":"b1"})");
    EXPECT_EQ(off.status, 403);
    EXPECT_EQ(errorCode(off), "plainOff");
    EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();
    EXPECT_TRUE(linesAfter(vellora.output(), "Any browser: ").empty()) << vellora.output();
}

TEST_F(VelloraTest, AReaderOfTheLinksThatWentAwayDoesNotEndTheProgram) {
    VelloraProcess vellora(home.path());
    ASSERT_TRUE(vellora.start({"--port", std::to_string(port), "--browser-guests"},
                              VelloraProcess::StandardOutput::readerGone));
    ASSERT_TRUE(vellora.waitForPort(port, 30, [] { runLoopUntil([] { return false; }, 0.02); })) << vellora.output();
    // The links are written at start; the program is still there afterwards
    // and answers.
    const auto page = test::httpGet(port, "/plain/");
    EXPECT_EQ(page.status, 403);
    EXPECT_FALSE(vellora.exited());
    EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();
}

TEST_F(VelloraTest, APhoneImportsAPictureAndSavesAProjectIntoTheLibraryFolder) {
    if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    VelloraProcess vellora(home.path());
    ASSERT_NO_FATAL_FAILURE(startNotified(vellora));
    const auto phone = allowedPhone(vellora, *session->server);
    ASSERT_TRUE(phone);

    const Bytes photo = test::jpegOf(test::quarters(2000, 1000));
    auto answer = phone->events(
        Json::array({{{"id", 1}, {"kind", "importImage"}, {"name", "Holiday"}, {"imageData", base64::encode(photo)}},
                     {{"id", 2}, {"kind", "saveProject"}, {"name", "Lesson"}}}));
    ASSERT_EQ(answer.http, 200);
    const Json document = answer.inner.value("body", Json::object());
    ASSERT_EQ(document.value("library", Json::array()).size(), 1u) << answer.inner.dump();
    const std::string imageID = document["library"][0].value("id", "");
    EXPECT_EQ(document["library"][0].value("name", ""), "Holiday");
    ASSERT_EQ(document.value("projects", Json::array()).size(), 1u);
    const std::string projectID = document["projects"][0].value("id", "");
    EXPECT_EQ(document.value("imageSource", "").rfind("data:image/png;base64,", 0), 0u);
    EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();

    // On disk where the README says, the picture bounded and the project
    // placing it.
    const std::filesystem::path library = home.path() / "data" / "vellora" / "library";
    const auto images = json::parse(test::readFile(library / "images.json"));
    ASSERT_TRUE(images);
    EXPECT_EQ(*images, Json::array({{{"id", imageID}, {"name", "Holiday"}}}));
    const std::string png = test::readFile(library / (imageID + ".png"));
    const auto picture = LinuxImageCodec().decode(Bytes(png.begin(), png.end()));
    ASSERT_TRUE(std::holds_alternative<RgbaImage>(picture));
    EXPECT_EQ(std::get<RgbaImage>(picture).width, 1600);
    EXPECT_EQ(std::get<RgbaImage>(picture).height, 800);
    const auto project = json::parse(test::readFile(library / (projectID + ".vellora")));
    ASSERT_TRUE(project && project->contains("image"));
    EXPECT_EQ((*project)["image"].value("id", ""), imageID);
}

}  // namespace
}  // namespace vel

// The screen of a headless GNOME Shell desktop reaching a guest through the
// real program, as a presenter runs it there: Live view asks the desktop's
// ScreenCast portal for the screen once, the presenter chooses it, the guest
// sees a native Wayland window; after a restart the kept token skips the
// dialog; a refused dialog reaches the guest as its reason. The first
// dialog stays open longer than Live view waits for a first frame, and the
// guest reads meanwhile that a screen is being chosen. The portal here
// is a stand-in written from its published interface, on the program's
// session bus; the stream it hands over is mutter's own screen cast of the
// desktop, on a PipeWire daemon of the desktop's user.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QDBusMessage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "NotificationSession.h"
#include "VelloraProcess.h"
#include "app/LiveViewController.h"
#include "app/StatusTexts.h"
#include "app/ports/LiveViewPort.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "drawing/DrawingRecords.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "support/FakeScreenCastPortal.h"
#include "support/ImageColours.h"
#include "support/PipeWireSource.h"
#include "support/QtTestLoop.h"
#include "support/WaylandSession.h"

namespace vel {
namespace {

using test::WaylandSession;

// click-logger.py's own colour.
constexpr unsigned long nativeColour = 0x336699;

bool near(unsigned long a, unsigned long b, int within) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > within)
            return false;
    }
    return true;
}

class VelloraPortalTest : public ::testing::Test {
protected:
    bool waitUntil(const std::function<bool()>& done, double limitSeconds) {
        return test::runLoopUntil(done, limitSeconds);
    }
    static void turn() {
        test::runLoopUntil([] { return false; }, 0.02);
    }

    // The desktop, a native window over all of it, PipeWire and mutter's
    // screen cast in it, and the stand-in portal on the program's bus.
    void startDesktop() {
        if (auto why = session.missing(WaylandSession::Desktop::gnome)) GTEST_SKIP() << *why;
        if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        if (!test::PrivatePipeWire::available()) GTEST_SKIP() << "pipewire is not installed";
        ASSERT_TRUE(std::filesystem::exists(test::velloraProgram())) << test::velloraProgram();
        test::qtApp();
        ASSERT_TRUE(session.start(WaylandSession::Desktop::gnome)) << session.failure;
        ASSERT_TRUE(session.startClickLogger(native, WaylandSession::Toolkit::wayland, true, "native"))
            << native.out() << session.logs();
        // A new GNOME session opens in its overview; Escape leaves it, and
        // the native window covers the screen.
        ASSERT_TRUE(session.remoteDesktop({"key", "0xff1b"})) << session.failure;

        const std::filesystem::path conf = session.folder() / "tools" / "pipewire.conf";
        std::ofstream(conf) << test::PrivatePipeWire::configuration();
        std::filesystem::permissions(conf, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                               std::filesystem::perms::others_read);
        ASSERT_TRUE(session.startAsUser(pipewire, {"/usr/bin/pipewire", "-c", conf.string()}));
        const std::string socket = session.value("XDG_RUNTIME_DIR") + "/pipewire-0";
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(socket); }, 20)) << pipewire.out();

        ASSERT_TRUE(session.startAsUser(
            screencast, {"/usr/bin/python3", (session.folder() / "tools" / "mutter-screencast.py").string()}));
        ASSERT_TRUE(screencast.waitForOutput("node ", 30)) << screencast.out() << session.logs();
        ASSERT_TRUE(waitUntil(
            [&] {
                screencast.drain(0);
                return screencast.out().find('\n', screencast.out().find("node ")) != std::string::npos;
            },
            10));
        const std::string out = screencast.out();
        node = static_cast<std::uint32_t>(std::stoul(out.substr(out.find("node ") + 5)));
        ASSERT_TRUE(linker.start(test::PrivatePipeWire::connectTo(socket), node));

        notifications = std::make_unique<test::NotificationSession>();
        ASSERT_TRUE(notifications->start());
        portal =
            std::make_unique<test::FakeScreenCastPortal>(QString::fromStdString(notifications->address), node,
                                                         [socket] { return test::PrivatePipeWire::connectTo(socket); });
        ASSERT_TRUE(portal->start());
        std::filesystem::create_directories(home.path() / "config" / "vellora");
        test::writeFile(home.path() / "config" / "vellora" / "settings.json", R"({"closeNoteShown": true})");
    }

    void launch() {
        vellora.sessionBus = notifications->address;
        vellora.extraEnvironment = session.clientEnvironment();
        vellora.unsetEnvironment = {"QT_QPA_PLATFORM"};
        port = test::freeLoopbackPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(vellora.start({"--port", std::to_string(port), "--browser-guests"}));
        ASSERT_TRUE(vellora.waitForPort(port, 120, turn)) << vellora.output() << session.logs();
    }

    // The stand-in portal and the notification server answer on this
    // process's event loop, and the program may ask them while it answers a
    // request: the request runs beside the loop instead of stopping it.
    test::HttpReply exchange(std::function<test::HttpReply()> request) {
        std::future<test::HttpReply> reply = std::async(std::launch::async, std::move(request));
        waitUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60);
        return reply.get();
    }

    // A browser guest joins; the presenter lets it in when asked.
    void join() {
        std::optional<std::string> link;
        ASSERT_TRUE(
            waitUntil([&] { return (link = test::lineAfter(vellora.output(), "Any browser: ")).has_value(); }, 30))
            << vellora.output();
        token = link->substr(link->find("/plain/?t=") + 10);
        const Json body{{"client", "b1"}, {"credential", credential}, {"name", "Bo"}};
        // Asked again while the program, busy starting, leaves it unanswered.
        test::HttpReply joined;
        waitUntil(
            [&] {
                joined = exchange([&] { return test::httpPost(port, "/plain/api/join?t=" + token, body.dump()); });
                return !test::admissionOf(joined).empty();
            },
            60);
        if (test::admissionOf(joined) == "approved") return;
        ASSERT_EQ(test::admissionOf(joined), "pending") << joined.status << " " << joined.body << "\n"
                                                        << vellora.output();
        test::FakeNotificationServer& server = *notifications->server;
        ASSERT_TRUE(waitUntil([&] { return !server.shown.empty(); }, 30)) << vellora.output();
        server.service.emitSignal("ActionInvoked", {QVariant::fromValue(*server.shown.rbegin()), QString("allow")});
        ASSERT_TRUE(waitUntil([&] { return state().value("admission", "") == "approved"; }, 30));
    }

    Json state() {
        const auto reply = exchange([&] {
            return test::httpGet(port, "/plain/api/state?client=b1&t=" + token, {{"X-Vellora-Controller", credential}});
        });
        return json::parse(reply.body).value_or(Json());
    }

    void switchLiveView(bool on) {
        InkCommand preview;
        preview.id = ++commandId;
        preview.kind = "preview";
        preview.enabled = on;
        const Json batch{{"client", "b1"}, {"events", Json::array({toJson(preview)})}};
        const auto sent = exchange([&] {
            return test::httpPost(port, "/plain/api/events?t=" + token, batch.dump(),
                                  {{"X-Vellora-Controller", credential}});
        });
        ASSERT_EQ(test::admissionOf(sent), "approved") << sent.status << " " << sent.body;
    }

    struct Colours {
        int native = 0, black = 0, all = 0;
        bool nativeCovers() const { return native > all / 2 && black < all / 50; }
    };

    // The native window covers the screen: its colour, never black,
    // wherever the program's main window (shown at launch, and in the
    // picture: the whole screen is shared) leaves it.
    static Colours coloursOf(const RgbaImage& image) {
        Colours seen;
        for (int y = 10; y < image.height; y += 20) {
            for (int x = 10; x < image.width; x += 20) {
                const unsigned long colour = testing::colourAt(image, x, y);
                seen.native += near(colour, nativeColour, 16) ? 1 : 0;
                seen.black += colour == 0 ? 1 : 0;
                ++seen.all;
            }
        }
        return seen;
    }

    // The Live view frames the guest reads, decoded, until one shows the
    // native window over the screen: the desktop may still be leaving its
    // overview, or the main window still opening, when the first is taken,
    // and a changing screen sends its next picture. The last one read comes
    // back either way.
    std::optional<RgbaImage> liveFrame(std::string& status) {
        std::int64_t seen = -1;
        std::optional<RgbaImage> last;
        waitUntil(
            [&] {
                const Json doc = state();
                status = doc.value("previewStatus", "") + " / " + doc.value("previewIssue", "");
                const std::int64_t revision = doc.value("previewRevision", std::int64_t{-1});
                if (!doc.contains("preview") || !doc["preview"].is_string() || revision == seen) return false;
                seen = revision;
                const std::optional<Bytes> jpeg = base64::decode(doc["preview"].get<std::string>());
                if (!jpeg) return false;
                ImageCodec::Decoded decoded = LinuxImageCodec().decode(*jpeg);
                if (!std::holds_alternative<RgbaImage>(decoded)) return false;
                last = std::get<RgbaImage>(std::move(decoded));
                return coloursOf(*last).nativeCovers();
            },
            90);
        return last;
    }

    void stopProgram() {
        const auto status = vellora.stop(SIGTERM, 20);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << vellora.output();
    }

    WaylandSession session{VELLORA_SOURCE_DIR "/tests/support", VELLORA_BUILD_DIR "/tests"};
    test::ChildProcess native;
    test::ChildProcess pipewire;
    test::ChildProcess screencast;
    test::PipeWireLinker linker;
    std::uint32_t node = 0;
    std::unique_ptr<test::NotificationSession> notifications;
    std::unique_ptr<test::FakeScreenCastPortal> portal;
    test::TempDir home;
    test::VelloraProcess vellora{home.path()};
    std::uint16_t port = 0;
    std::string token;
    std::string credential = crypto::hexLower(crypto::randomBytes(32));
    int commandId = 0;
};

TEST_F(VelloraPortalTest, OnGnomeAGuestSeesTheNativeWindowOnceChosenAgainAfterARestartAndARefusalsReason) {
    startDesktop();
    if (IsSkipped() || HasFatalFailure()) return;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the first start: the dialog" : "after a restart: the kept token");
        // The presenter takes longer over the first dialog than Live view
        // waits for a first frame once the stream runs.
        portal->answerAfterSeconds = run == 0 ? 20 : 0;
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(join());
        ASSERT_NO_FATAL_FAILURE(switchLiveView(true));
        if (run == 0) {
            const auto asked = std::chrono::steady_clock::now();
            Json doc;
            ASSERT_TRUE(waitUntil(
                [&] {
                    doc = state();
                    return doc.value("previewStatus", "") ==
                           statusText(LiveViewStatus{.phase = LiveViewStatus::Phase::choosing});
                },
                15))
                << doc.dump();
            // Past the first-frame limit with the dialog still open: not
            // given up, and the guest still reads why it waits.
            const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
            waitUntil([] { return false; }, 17 - waited);
            doc = state();
            EXPECT_EQ(doc.value("previewStatus", ""),
                      statusText(LiveViewStatus{.phase = LiveViewStatus::Phase::choosing}))
                << doc.dump();
            EXPECT_EQ(doc.value("previewIssue", ""), "") << doc.dump();
            EXPECT_TRUE(doc.value("previewEnabled", false)) << doc.dump();
        }
        std::string status;
        const std::optional<RgbaImage> image = liveFrame(status);
        ASSERT_TRUE(image) << "no frames reached the guest; status: " << status << "\n" << vellora.output();
        EXPECT_EQ(image->width, 960);
        EXPECT_EQ(image->height, 540);
        const Colours colours = coloursOf(*image);
        EXPECT_TRUE(colours.nativeCovers())
            << colours.native << " of " << colours.all << " native, " << colours.black << " black; status: " << status;
        EXPECT_EQ(portal->dialogs, 1);
        EXPECT_EQ(portal->selected.value("restore_token").toString(),
                  run == 0 ? QString() : QStringLiteral("restore-1"));
        stopProgram();
    }

    // The desktop forgets the choice and the presenter cancels its dialog:
    // the guest reads why Live view is off.
    portal->tokens.clear();
    portal->answerWith = test::FakeScreenCastPortal::Answer::cancel;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(join());
    ASSERT_NO_FATAL_FAILURE(switchLiveView(true));
    Json doc;
    ASSERT_TRUE(waitUntil(
        [&] {
            doc = state();
            return !doc.value("previewIssue", "").empty();
        },
        30))
        << doc.dump();
    EXPECT_EQ(doc.value("previewIssue", ""), userText(ScreenPreviewError::screenNotChosen));
    EXPECT_EQ(doc.value("previewEnabled", true), false);
    EXPECT_EQ(portal->dialogs, 2);
    stopProgram();
}

}  // namespace
}  // namespace vel

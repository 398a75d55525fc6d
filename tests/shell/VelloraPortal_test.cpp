// The screen of a headless GNOME Shell desktop reaching a guest through the
// real program, as a presenter runs it there: Live view asks the desktop's
// ScreenCast portal for the screen once, the presenter chooses it, the guest
// sees a native Wayland window; after a restart the kept token skips the
// dialog; a refused dialog reaches the guest as its reason. The first
// dialog stays open longer than Live view waits for a first frame, and the
// guest reads meanwhile that a screen is being chosen. The screenshot a
// phone or the presenter copies shows the native window and the marks as
// the compositor's own screen cast shows them, pasted as another program
// pastes it; a refused dialog is said instead of a copy. The portal here
// is a stand-in written from its published interface, on the program's
// session bus; the stream it hands over is mutter's own screen cast of the
// desktop, on a PipeWire daemon of the desktop's user. One test runs the
// desktop's real portal instead, whose dialog is answered from the
// accessibility tree.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QDBusMessage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "NotificationSession.h"
#include "ProgramPhone.h"
#include "ScreenPictures.h"
#include "VelloraProcess.h"
#include "app/LiveViewController.h"
#include "app/ScreenshotCopier.h"
#include "app/StatusTexts.h"
#include "app/ports/LiveViewPort.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "drawing/DrawingRecords.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "platform/linux/portal/PipeWireFrames.h"
#include "platform/linux/portal/PortalScreenCast.h"
#include "support/AtSpi.h"
#include "support/FakeCompanionDevice.h"
#include "support/FakeScreenCastPortal.h"
#include "support/FakeUsbmuxd.h"
#include "support/FreePort.h"
#include "support/ImageColours.h"
#include "support/PipeWireSource.h"
#include "support/QtTestLoop.h"
#include "support/WaylandSession.h"

// clang-format off
#include "support/XClipboardPaste.h"
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::WaylandSession;

using test::areaAverage;
using test::bgrxAt;
using test::Colours;
using test::coloursOf;
using test::Difference;
using test::differenceOverNative;
using test::nativeColour;
using test::near;

class VelloraPortalTest : public ::testing::Test {
protected:
    bool waitUntil(const std::function<bool()>& done, double limitSeconds) {
        return test::runLoopUntil(done, limitSeconds);
    }
    static void turn() {
        test::runLoopUntil([] { return false; }, 0.02);
    }

    // The desktop, a native window over all of it, PipeWire and mutter's
    // screen cast in it, and the stand-in portal on the program's bus;
    // `accessible`: that bus also starts an accessibility bus, where the
    // test reads the program's windows as a screen reader does.
    void startDesktop(bool accessible = false) {
        if (auto why = session.missing(WaylandSession::Desktop::gnome)) GTEST_SKIP() << *why;
        if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        if (!test::PrivatePipeWire::available()) GTEST_SKIP() << "pipewire is not installed";
        if (accessible) {
            if (auto why = test::AtSpi::missing()) GTEST_SKIP() << *why;
        }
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
        socket = session.value("XDG_RUNTIME_DIR") + "/pipewire-0";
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

        if (accessible) {
            atspi = std::make_unique<test::AtSpi>();
            ASSERT_TRUE(atspi->start()) << atspi->failure;
            busAddress = atspi->sessionAddress();
            ownServer = std::make_unique<test::FakeNotificationServer>(QString::fromStdString(busAddress));
            ASSERT_TRUE(ownServer->service.start());
            server = ownServer.get();
        } else {
            notifications = std::make_unique<test::NotificationSession>();
            ASSERT_TRUE(notifications->start());
            busAddress = notifications->address;
            server = notifications->server.get();
        }
        portal = std::make_unique<test::FakeScreenCastPortal>(
            QString::fromStdString(busAddress), node,
            [path = socket] { return test::PrivatePipeWire::connectTo(path); });
        ASSERT_TRUE(portal->start());
        std::filesystem::create_directories(home.path() / "config" / "vellora");
        test::writeFile(home.path() / "config" / "vellora" / "settings.json", R"({"closeNoteShown": true})");
    }

    void launch() {
        vellora.sessionBus = busAddress;
        vellora.extraEnvironment = session.clientEnvironment();
        vellora.extraEnvironment.insert(vellora.extraEnvironment.end(), launchEnvironment.begin(),
                                        launchEnvironment.end());
        if (atspi) vellora.extraEnvironment = atspi->environment(vellora.extraEnvironment);
        vellora.unsetEnvironment = {"QT_QPA_PLATFORM"};
        port = test::freeLoopbackPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(vellora.start({"--port", std::to_string(port), "--browser-guests"}));
        ASSERT_TRUE(vellora.waitForPort(port, 120, turn)) << vellora.output() << session.logs();
    }

    // The stand-in portal and the notification server answer on this
    // process's event loop, and the program may ask them while it answers a
    // request: the request runs beside the loop instead of stopping it.
    template <typename Request>
    auto exchange(Request request) {
        auto reply = std::async(std::launch::async, std::move(request));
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
        ASSERT_NO_FATAL_FAILURE(allowRequest());
        ASSERT_TRUE(waitUntil([&] { return state().value("admission", "") == "approved"; }, 30));
    }

    // The presenter allows the newest request from its notification, or
    // on the real desktop (whose shell shows the notifications) from the
    // main window.
    void allowRequest() {
        if (!server) {
            const test::Finished pressed = act({"press", "Vellora", "push button", "Allow"});
            ASSERT_EQ(pressed.status, 0) << pressed.out << pressed.err << "\n" << vellora.output();
            return;
        }
        ASSERT_TRUE(waitUntil([&] { return !server->shown.empty(); }, 30)) << vellora.output();
        server->service.emitSignal("ActionInvoked", {QVariant::fromValue(*server->shown.rbegin()), QString("allow")});
    }

    Json state() {
        const auto reply = exchange([&] {
            return test::httpGet(port, "/plain/api/state?client=b1&t=" + token, {{"X-Vellora-Controller", credential}});
        });
        return json::parse(reply.body).value_or(Json());
    }

    // The guest's document once Live view says the presenter is choosing a
    // screen, or the last one read when it never did.
    bool waitForChoosing(Json& doc, double limitSeconds) {
        return waitUntil(
            [&] {
                doc = state();
                return doc.value("previewStatus", "") ==
                       statusText(LiveViewStatus{.phase = LiveViewStatus::Phase::choosing});
            },
            limitSeconds);
    }

    // The presenter's key binding runs this; the running copy does the rest.
    void copyScreenshot() {
        test::VelloraProcess asking(home.path());
        asking.sessionBus = busAddress;
        asking.extraEnvironment = vellora.extraEnvironment;
        asking.unsetEnvironment = vellora.unsetEnvironment;
        asking.launcher = vellora.launcher;
        ASSERT_TRUE(asking.start({"--action", "copy-screenshot"}));
        waitUntil([&] { return asking.exited(); }, 60);
        const std::optional<int> status = asking.waitForExit(1);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << asking.output();
    }

    static std::optional<RgbaImage> pastedPicture(test::XServer& desktop) {
        const std::optional<std::vector<unsigned char>> png = test::pasteAs(desktop, "image/png", turn);
        if (!png) return std::nullopt;
        ImageCodec::Decoded decoded = LinuxImageCodec().decode(Bytes(png->begin(), png->end()));
        if (!std::holds_alternative<RgbaImage>(decoded)) return std::nullopt;
        return std::get<RgbaImage>(std::move(decoded));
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

    // The screen as the compositor itself shows it, once it satisfies
    // `wanted` (see test::compositorPicture).
    std::optional<BgrxPicture> compositorPicture(const std::function<bool(const BgrxPicture&)>& wanted) {
        return test::compositorPicture(session, socket, wanted);
    }

    // atspi-act.py with these arguments, as the desktop's user, while the
    // test's loop turns.
    test::Finished act(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"/usr/bin/python3", (session.folder() / "tools" / "atspi-act.py").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return exchange([&] { return session.runAsUser(argv, {}, 60); });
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
    std::string socket;
    std::uint32_t node = 0;
    std::unique_ptr<test::AtSpi> atspi;
    std::unique_ptr<test::NotificationSession> notifications;
    std::string busAddress;
    std::unique_ptr<test::FakeNotificationServer> ownServer;
    std::vector<std::string> launchEnvironment;
    test::FakeNotificationServer* server = nullptr;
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
            ASSERT_TRUE(waitForChoosing(doc, 15)) << doc.dump();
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
        // The compositor's own picture of the screen, which has not changed
        // since the frame was taken, made as small as the frame: over the
        // native window the frame is nearly the same, JPEG's loss aside.
        // Mutter gives a second cast no pictures while the program reads its
        // first, so Live view is switched off for it.
        ASSERT_NO_FATAL_FAILURE(switchLiveView(false));
        ASSERT_TRUE(waitUntil([&] { return !state().value("previewEnabled", true); }, 30));
        const std::optional<BgrxPicture> shown = compositorPicture([](const BgrxPicture& picture) {
            return picture.width == WaylandSession::screenWidth && picture.height == WaylandSession::screenHeight &&
                   coloursOf(picture).nativeCovers();
        });
        ASSERT_TRUE(shown) << "the compositor never showed the native window";
        const Difference difference = differenceOverNative(*image, areaAverage(*shown, image->width, image->height));
        EXPECT_GT(difference.counted, static_cast<long>(image->width) * image->height / 2)
            << "the native window hardly shows";
        std::cout << "mean channel difference of the Live view frame from the compositor's picture over the native "
                     "window: "
                  << difference.mean << " over " << difference.counted << " pixels" << std::endl;
        EXPECT_LT(difference.mean, 4.0);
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

// "Copy Screenshot with Drawings" as the presenter runs it from the desktop's
// key binding (--action), pasted as another program on the desktop pastes it
// (over XWayland), while a phone draws. First the presenter refuses the
// dialog: the main window says so in one sentence and nothing is copied.
// Then the presenter chooses the screen: the picture shows the native window
// and the phone's line, nearly as mutter's own screen cast shows them at the
// moment of the copy. A later copy needs no dialog and shows a later line.
// A tablet on the USB cable (a phone on Wi-Fi is a browser page, which may
// not copy the screen) asks for copies too: it hears the refusal's reason
// and the copy's success, as the main window does.
TEST_F(VelloraPortalTest, OnGnomeTheCopiedScreenshotShowsTheNativeWindowAndTheMarksAndARefusalIsSaid) {
    // The USB bridge's port is fixed; another run holding it leaves nothing
    // to test here.
    if (test::portAnswers(49219)) GTEST_SKIP() << "something listens on 127.0.0.1:49219";
    startDesktop(true);
    if (IsSkipped() || HasFatalFailure()) return;
    // A tablet on the USB cable, whose code the presenter typed before.
    const test::TempDir muxFolder;
    test::FakeCompanionDevice tablet("123456");
    test::FakeUsbmuxd muxer(muxFolder.path() / "usbmuxd");
    muxer.setDevices({test::MuxDevice{3, "USB", 0}});
    muxer.setDevice([&tablet](int fd) { tablet.serve(fd); });
    test::writeFile(home.path() / "config" / "vellora" / "settings.json",
                    R"({"closeNoteShown": true, "usbLastCode": "123456"})");
    launchEnvironment = {"USBMUXD_SOCKET_ADDRESS=" + muxer.address()};
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::optional<test::AtSpiNode> app = atspi->application("Vellora", 60);
    ASSERT_TRUE(app) << "the program never registered on the accessibility bus\n" << vellora.output();
    // Whether the main window's footer says `text` to the presenter.
    const auto presenterReads = [&](std::string_view text) {
        return waitUntil(
            [&] {
                const auto label = atspi->find(*app, ATSPI_ROLE_LABEL, QString::fromUtf8(text.data(), text.size()), 0);
                return label && atspi->hasState(*label, ATSPI_STATE_SHOWING);
            },
            30);
    };
    // Every label of the program's windows, for a failure's message.
    const auto labels = [&] {
        std::string all;
        atspi->find(
            *app, ATSPI_ROLE_LABEL,
            [&](const QString& name) {
                all += name.toStdString() + " | ";
                return false;
            },
            0);
        return all;
    };

    // The links are printed once the program keeps its channel's key and
    // token, which the phone reads; the phone asks again while the busy
    // program leaves it unanswered, and the presenter allows it.
    ASSERT_TRUE(waitUntil([&] { return test::lineAfter(vellora.output(), "Any browser: ").has_value(); }, 30))
        << vellora.output();
    const std::string service = "vellora.mac.connections";
    const auto raw = test::readFile(vellora.secretsFolder() / (service + ".lan-host-key"));
    const auto key = P256Key::fromRaw(Bytes(raw.begin(), raw.end()));
    ASSERT_TRUE(key) << "no channel key was stored";
    test::ProgramPhone phone(base64::encode(key->publicKey()),
                             test::readFile(vellora.secretsFolder() / (service + ".token")), port);
    const auto admission = [&] { return exchange([&] { return phone.admission(); }); };
    std::string admitted;
    ASSERT_TRUE(waitUntil([&] { return !(admitted = admission()).empty(); }, 60)) << vellora.output();
    if (admitted != "approved") {
        ASSERT_EQ(admitted, "pending");
        ASSERT_NO_FATAL_FAILURE(allowRequest());
        ASSERT_TRUE(waitUntil([&] { return admission() == "approved"; }, 60)) << vellora.output();
    }
    // The phone's page asks for the state every second, as long as it is
    // open: a phone that goes quiet drops off.
    std::jthread polling([&phone](std::stop_token stop) {
        while (!stop.stop_requested()) {
            phone.events(Json::array());
            for (int i = 0; i < 10 && !stop.stop_requested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    const int width = WaylandSession::screenWidth;
    const int height = WaylandSession::screenHeight;
    const std::vector<int> along{width / 5, width / 2, width * 4 / 5};
    // Each event of the phone's has an id above its last.
    int events = 0;
    // A magenta line across the screen at `row` (a fraction of its height),
    // once the compositor shows it; `shown` is that picture of the screen.
    std::optional<BgrxPicture> shown;
    const auto draw = [&](double row) {
        const std::string name = "line-" + std::to_string(events);
        const Json begun = toJson(test::ink::begin(
            test::ink::stroke(name, "pen", "#FF00FF", 24,
                              {InkPoint{0.1, row, 1.0}, InkPoint{0.5, row, 1.0}, InkPoint{0.9, row, 1.0}}),
            ++events));
        const Json line = Json::array({begun, toJson(test::ink::end(name, ++events))});
        const Json drawn = exchange([&] { return phone.events(line); });
        ASSERT_TRUE(drawn.is_object()) << "the phone's line was refused\n" << vellora.output();
        ASSERT_EQ(drawn.value("admission", ""), "approved") << drawn.dump();
        const int y = static_cast<int>(row * height);
        shown = compositorPicture([&](const BgrxPicture& picture) {
            if (picture.width != width || picture.height != height) return false;
            for (const int x : along)
                if (!near(bgrxAt(picture, x, y), test::penLineColour, 24)) return false;
            return true;
        });
        ASSERT_TRUE(shown) << "the compositor never showed the line";
    };
    ASSERT_NO_FATAL_FAILURE(draw(0.5));

    ::setenv("XAUTHORITY", session.value("XAUTHORITY").c_str(), 1);
    test::XServer desktop;
    ASSERT_TRUE(desktop.attach(session.value("DISPLAY"))) << desktop.failure;
    const auto paste = [&] { return pastedPicture(desktop); };
    const auto copy = [&] { copyScreenshot(); };
    const auto calls = [&] {
        std::string list;
        for (const QDBusMessage& call : portal->service.calls) list += call.member().toStdString() + " ";
        return list;
    };

    portal->answerWith = test::FakeScreenCastPortal::Answer::cancel;
    ASSERT_NO_FATAL_FAILURE(copy());
    EXPECT_TRUE(presenterReads(PortalScreenCast::refusedText)) << "the portal heard: " << calls() << "\n"
                                                               << vellora.output();
    EXPECT_EQ(portal->dialogs, 1) << "the portal heard: " << calls();
    EXPECT_FALSE(paste().has_value()) << "a refused dialog copied a picture";

    // Past the pause between copies, the presenter chooses the screen.
    waitUntil([] { return false; }, ScreenshotCopier::screenshotInterval + 0.5);
    portal->answerWith = test::FakeScreenCastPortal::Answer::choose;
    ASSERT_NO_FATAL_FAILURE(copy());
    EXPECT_TRUE(presenterReads(noticeText(Notice::of(Notice::Kind::screenshotCopied)))) << labels() << "\n"
                                                                                        << vellora.output();
    EXPECT_EQ(portal->dialogs, 2);
    std::optional<RgbaImage> copied;
    ASSERT_TRUE(waitUntil([&] { return (copied = paste()).has_value(); }, 30)) << "the clipboard holds no picture";
    ASSERT_EQ(copied->width, width);
    ASSERT_EQ(copied->height, height);
    const Colours colours = coloursOf(*copied);
    EXPECT_TRUE(colours.nativeCovers()) << colours.native << " of " << colours.all << " native, " << colours.black
                                        << " black";
    for (const int x : along) {
        EXPECT_TRUE(near(test::colourAt(*copied, x, height / 2), test::penLineColour, 24))
            << "at " << x << " the copy shows " << test::hexColour(test::colourAt(*copied, x, height / 2))
            << " where the line is";
    }

    // The compositor's own picture of the screen, which has not changed
    // since: the same size and, over the native window (where the
    // compositor shows its colour), channel by channel nearly the same.
    ASSERT_EQ(shown->width, copied->width);
    ASSERT_EQ(shown->height, copied->height);
    const Difference difference = differenceOverNative(*copied, *shown);
    ASSERT_GT(difference.counted, static_cast<long>(width) * height / 2) << "the native window hardly shows";
    std::cout << "mean channel difference from the compositor's picture over the native window: " << difference.mean
              << " over " << difference.counted << " pixels" << std::endl;
    EXPECT_LT(difference.mean, 4.0);

    // A second line, and the presenter copies again: the kept token starts
    // the stream without a dialog.
    waitUntil([] { return false; }, ScreenshotCopier::screenshotInterval + 0.5);
    ASSERT_NO_FATAL_FAILURE(draw(0.25));
    ASSERT_NO_FATAL_FAILURE(copy());
    std::optional<RgbaImage> again;
    ASSERT_TRUE(waitUntil(
        [&] {
            again = paste();
            return again && near(test::colourAt(*again, width / 2, height / 4), test::penLineColour, 24);
        },
        60))
        << "the second copy never showed the second line\n"
        << vellora.output();
    EXPECT_TRUE(coloursOf(*again).nativeCovers());
    EXPECT_TRUE(near(test::colourAt(*again, width / 2, height / 2), test::penLineColour, 24));
    EXPECT_EQ(portal->dialogs, 2);

    // The tablet on the cable asks for a copy: it is no browser, so it may.
    // The desktop forgot the choice and the presenter refuses the dialog:
    // the tablet and the main window say why. Then the presenter chooses.
    const auto press = [&](std::vector<AtspiRole> roles, const QString& name) {
        std::optional<test::AtSpiNode> node;
        waitUntil(
            [&] {
                for (AtspiRole role : roles)
                    if ((node = atspi->find(*app, role, name, 0))) return true;
                return false;
            },
            20);
        return node && atspi->press(*node);
    };
    const std::vector<AtspiRole> tab{ATSPI_ROLE_PAGE_TAB, ATSPI_ROLE_PUSH_BUTTON};
    ASSERT_TRUE(press(tab, "iPhone or iPad")) << labels();
    ASSERT_TRUE(press(tab, "USB cable")) << labels();
    ASSERT_TRUE(press({ATSPI_ROLE_PUSH_BUTTON}, "Connect")) << labels();
    const auto tabletState = [&] {
        const auto last = tablet.lastReceived();
        const bool read =
            last && last->body.is_object() && last->body.contains("state") && last->body["state"].is_object();
        return read ? last->body["state"] : Json::object();
    };
    ASSERT_TRUE(waitUntil([&] { return tabletState().value("admission", "") == "approved"; }, 60)) << vellora.output();
    const auto tabletCopies = [&] {
        InkCommand command;
        command.id = ++events;
        command.kind = "copyScreenshot";
        tablet.draw({toJson(command)});
    };
    const auto tabletReads = [&](std::string_view text) {
        return waitUntil([&] { return tabletState().value("notice", "") == text; }, 60);
    };
    waitUntil([] { return false; }, ScreenshotCopier::screenshotInterval + 0.5);
    portal->tokens.clear();
    portal->answerWith = test::FakeScreenCastPortal::Answer::cancel;
    tabletCopies();
    EXPECT_TRUE(presenterReads(PortalScreenCast::refusedText)) << labels();
    EXPECT_TRUE(tabletReads(PortalScreenCast::refusedText)) << tabletState().value("notice", "");
    EXPECT_EQ(portal->dialogs, 3);

    waitUntil([] { return false; }, ScreenshotCopier::screenshotInterval + 0.5);
    ASSERT_NO_FATAL_FAILURE(draw(0.75));
    portal->answerWith = test::FakeScreenCastPortal::Answer::choose;
    tabletCopies();
    EXPECT_TRUE(tabletReads(noticeText(Notice::of(Notice::Kind::screenshotCopied))))
        << tabletState().value("notice", "");
    EXPECT_EQ(portal->dialogs, 4);
    std::optional<RgbaImage> third;
    ASSERT_TRUE(waitUntil(
        [&] {
            third = paste();
            return third && near(test::colourAt(*third, width / 2, height * 3 / 4), test::penLineColour, 24);
        },
        60))
        << "the tablet's copy never showed the third line\n"
        << vellora.output();
    EXPECT_TRUE(coloursOf(*third).nativeCovers());
    tablet.hold(false);
    polling.request_stop();
    stopProgram();
}

// The same desktop with its own ScreenCast portal: the real
// xdg-desktop-portal with its GNOME back end, started by the desktop's
// session bus, whose dialog the presenter answers (here from the
// accessibility tree, as a screen reader's user does); the streams live on
// the desktop user's PipeWire daemon, which WirePlumber manages. The program
// runs as the desktop's user, as the portal tells programs apart by their
// processes.
class VelloraDesktopPortalTest : public VelloraPortalTest {
protected:
    void startRealDesktop() {
        if (auto why = session.missing(WaylandSession::Desktop::gnome)) GTEST_SKIP() << *why;
        for (const char* program : {"/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gnome",
                                    "/usr/bin/pipewire", "/usr/bin/wireplumber", "/usr/libexec/at-spi-bus-launcher"}) {
            if (!std::filesystem::exists(program))
                GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh)";
        }
        if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/girepository-1.0/Atspi-2.0.typelib") &&
            !std::filesystem::exists("/usr/lib/aarch64-linux-gnu/girepository-1.0/Atspi-2.0.typelib"))
            GTEST_SKIP() << "gir1.2-atspi-2.0 is not installed";
        ASSERT_TRUE(std::filesystem::exists(test::velloraProgram())) << test::velloraProgram();
        test::qtApp();
        ASSERT_TRUE(session.start(WaylandSession::Desktop::gnome)) << session.failure;
        ASSERT_TRUE(session.startClickLogger(native, WaylandSession::Toolkit::wayland, true, "native"))
            << native.out() << session.logs();
        ASSERT_TRUE(session.remoteDesktop({"key", "0xff1b"})) << session.failure;
        // The desktop user's own PipeWire and its session manager, which links
        // a reader to the stream it names and lets a portal's client see it.
        ASSERT_TRUE(session.startAsUser(pipewire, {"/usr/bin/pipewire"}));
        socket = session.value("XDG_RUNTIME_DIR") + "/pipewire-0";
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(socket); }, 20)) << pipewire.out();
        ASSERT_TRUE(session.startAsUser(wireplumber, {"/usr/bin/wireplumber"}));
        // The services the bus starts (the portals) show their windows on
        // this desktop.
        const test::Finished told = session.runAsUser(
            {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
             "--method", "org.freedesktop.DBus.UpdateActivationEnvironment",
             "{'WAYLAND_DISPLAY': '" + session.value("WAYLAND_DISPLAY") + "', 'DISPLAY': '" + session.value("DISPLAY") +
                 "', 'XAUTHORITY': '" + session.value("XAUTHORITY") + "'}"});
        ASSERT_EQ(told.status, 0) << told.out << told.err;
        busAddress = session.value("DBUS_SESSION_BUS_ADDRESS");
        const auto ids = session.userIds();
        ASSERT_TRUE(ids);
        std::filesystem::create_directories(home.path() / "config" / "vellora");
        test::writeFile(home.path() / "config" / "vellora" / "settings.json", R"({"closeNoteShown": true})");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
            ASSERT_EQ(::chown(entry.path().c_str(), ids->first, ids->second), 0) << entry.path();
        ASSERT_EQ(::chown(home.path().c_str(), ids->first, ids->second), 0);
        vellora.launcher = session.asUser();
        launchEnvironment = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_ACCESSIBILITY=1"};
    }

    // Whether the main window shows `text` to the presenter.
    bool presenterReads(std::string_view text) {
        return act({"showing", "Vellora", "label", std::string(text)}).status == 0;
    }

    // The Live view frame the guest reads, compared with the compositor's
    // own picture of the screen at the same moment: Live view goes off for
    // that, as mutter gives a second cast no pictures while the program reads
    // its first.
    void expectLiveViewShowsTheNativeWindow() {
        std::string status;
        const std::optional<RgbaImage> image = liveFrame(status);
        ASSERT_TRUE(image) << "no frames reached the guest; status: " << status << "\n" << vellora.output();
        const Colours colours = coloursOf(*image);
        EXPECT_TRUE(colours.nativeCovers())
            << colours.native << " of " << colours.all << " native, " << colours.black << " black; status: " << status
            << "; the frame: " << kept(*image, "live-view-frame.png");
        ASSERT_NO_FATAL_FAILURE(switchLiveView(false));
        ASSERT_TRUE(waitUntil([&] { return !state().value("previewEnabled", true); }, 30));
        const std::optional<BgrxPicture> shown = compositorPicture([](const BgrxPicture& picture) {
            return picture.width == WaylandSession::screenWidth && picture.height == WaylandSession::screenHeight &&
                   coloursOf(picture).nativeCovers();
        });
        ASSERT_TRUE(shown) << "the compositor never showed the native window";
        const Difference difference = differenceOverNative(*image, areaAverage(*shown, image->width, image->height));
        EXPECT_GT(difference.counted, static_cast<long>(image->width) * image->height / 2);
        std::cout << "mean channel difference of the Live view frame from the compositor's picture over the native "
                     "window: "
                  << difference.mean << " over " << difference.counted << " pixels" << std::endl;
        EXPECT_LT(difference.mean, 4.0);
    }

    // `image` as a PNG file that outlives the test, for a failure's message:
    // the desktop's own state (its overview, a window in the way) shows
    // there.
    static std::string kept(const RgbaImage& image, const std::string& name) {
        const ImageCodec::Encoded png = LinuxImageCodec().encodePng(image);
        if (!std::holds_alternative<Bytes>(png)) return "not encoded";
        const std::filesystem::path file = std::filesystem::temp_directory_path() / ("vellora-portal-" + name);
        const Bytes& bytes = std::get<Bytes>(png);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

    test::ChildProcess wireplumber;
};

// The presenter allows the screen once in the desktop's dialog: the guest's
// Live view shows the native window. After a restart the kept token starts
// the stream with no dialog (nobody answers one here), Live view shows the
// window again and so does a copied screenshot. Once the program forgot the
// choice, the presenter cancels the dialog: the guest and the main window
// each read why Live view is off.
TEST_F(VelloraDesktopPortalTest, OnGnomeTheRealPortalSharesTheScreenOnceChosenAgainAfterARestartAndSaysARefusal) {
    startRealDesktop();
    if (IsSkipped() || HasFatalFailure()) return;

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(join());
    ASSERT_NO_FATAL_FAILURE(switchLiveView(true));
    Json doc;
    ASSERT_TRUE(waitForChoosing(doc, 30)) << doc.dump();
    const auto asked = std::chrono::steady_clock::now();
    const test::Finished chosen = act({"choose-screen"});
    ASSERT_EQ(chosen.status, 0) << chosen.out << chosen.err << "\n" << vellora.output();
    std::cout << "the dialog was answered "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count()
              << " s after the guest read that a screen is being chosen" << std::endl;
    {
        SCOPED_TRACE("the first start: the dialog");
        ASSERT_NO_FATAL_FAILURE(expectLiveViewShowsTheNativeWindow());
    }
    stopProgram();

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(join());
    ASSERT_NO_FATAL_FAILURE(switchLiveView(true));
    {
        SCOPED_TRACE("after a restart: the kept token");
        ASSERT_NO_FATAL_FAILURE(expectLiveViewShowsTheNativeWindow());
    }
    ::setenv("XAUTHORITY", session.value("XAUTHORITY").c_str(), 1);
    test::XServer desktop;
    ASSERT_TRUE(desktop.attach(session.value("DISPLAY"))) << desktop.failure;
    ASSERT_NO_FATAL_FAILURE(copyScreenshot());
    std::optional<RgbaImage> copied;
    ASSERT_TRUE(waitUntil([&] { return (copied = pastedPicture(desktop)).has_value(); }, 60))
        << "the clipboard holds no picture\n"
        << vellora.output();
    EXPECT_EQ(copied->width, WaylandSession::screenWidth);
    EXPECT_EQ(copied->height, WaylandSession::screenHeight);
    const Colours colours = coloursOf(*copied);
    EXPECT_TRUE(colours.nativeCovers()) << colours.native << " of " << colours.all << " native, " << colours.black
                                        << " black";
    stopProgram();

    // The program forgets the choice (its kept token goes), and the
    // presenter cancels the dialog.
    std::filesystem::remove(vellora.secretsFolder() / (std::string(PortalScreenCast::tokenService) + "." +
                                                       std::string(PortalScreenCast::tokenAccount)));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(join());
    ASSERT_NO_FATAL_FAILURE(switchLiveView(true));
    const test::Finished cancelled = act({"cancel-screen"});
    ASSERT_EQ(cancelled.status, 0) << cancelled.out << cancelled.err << "\n" << vellora.output();
    const std::string_view reason = userText(ScreenPreviewError::screenNotChosen);
    ASSERT_TRUE(waitUntil(
        [&] {
            doc = state();
            return !doc.value("previewIssue", "").empty();
        },
        30))
        << doc.dump();
    EXPECT_EQ(doc.value("previewIssue", ""), reason);
    EXPECT_EQ(doc.value("previewEnabled", true), false);
    EXPECT_TRUE(presenterReads(reason)) << act({"names", "Vellora", "label"}).out << "\n" << vellora.output();
    stopProgram();
}

}  // namespace
}  // namespace vel

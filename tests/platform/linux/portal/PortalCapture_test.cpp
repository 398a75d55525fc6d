#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <QDBusConnection>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/portal/PipeWireFrames.h"
#include "platform/linux/portal/PortalCapture.h"
#include "platform/linux/portal/PortalScreenCast.h"
#include "platform/linux/qt/QtMainQueue.h"
#include "platform/linux/secrets/FileSecretStore.h"
#include "support/FakeScreenCastPortal.h"
#include "support/PipeWireSource.h"
#include "support/SessionBusTest.h"
#include "support/TempDir.h"

namespace vel {
namespace {

using test::runLoopUntil;

constexpr std::uint32_t red = 0xcc3311;
constexpr std::uint32_t blue = 0x1144ee;

// Whether a pixel (B, G, R order) is within a little of 0xRRGGBB: JPEG and
// averaging move colours a few steps.
bool near(const std::uint8_t* bgr, std::uint32_t colour, int within = 12) {
    const int r = (colour >> 16) & 0xff, g = (colour >> 8) & 0xff, b = colour & 0xff;
    return std::abs(bgr[0] - b) <= within && std::abs(bgr[1] - g) <= within && std::abs(bgr[2] - r) <= within;
}

// A Live view frame decoded, as B, G, R, x.
BgrxPicture decoded(const Bytes& jpeg) {
    BgrxPicture picture;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &picture.width,
                            &picture.height, &subsampling, &colourspace) == 0) {
        picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
        if (tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), picture.pixels.data(),
                          picture.width, 0, picture.height, TJPF_BGRX, 0) != 0)
            picture = {};
    }
    tjDestroy(handle);
    return picture;
}

// The halves of a picture, a little in from its middle.
bool showsHalves(const BgrxPicture& picture, std::uint32_t left, std::uint32_t right) {
    if (picture.width < 8 || picture.height < 2) return false;
    const std::size_t row = static_cast<std::size_t>(picture.width) * 4 * (picture.height / 2);
    return near(picture.pixels.data() + row + static_cast<std::size_t>(picture.width / 4) * 4, left) &&
           near(picture.pixels.data() + row + static_cast<std::size_t>(picture.width * 3 / 4) * 4, right);
}

struct PipeWireTest : test::SessionBusTest {
    void SetUp() override {
        test::SessionBusTest::SetUp();
        if (IsSkipped()) return;
        if (!test::PrivatePipeWire::available()) GTEST_SKIP() << "pipewire is not installed";
        ASSERT_TRUE(pipewire.start());
    }

    // A source of the given picture on the daemon.
    std::uint32_t play(test::PipeWireVideoSource::Options options = {}) {
        source = std::make_unique<test::PipeWireVideoSource>(options);
        return source->start(pipewire.connect());
    }

    test::PrivatePipeWire pipewire;
    std::unique_ptr<test::PipeWireVideoSource> source;
};

TEST_F(PipeWireTest, EachOfferedFormatArrivesInBlueGreenRedOrder) {
    for (const spa_video_format format :
         {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA}) {
        SCOPED_TRACE(format);
        const std::uint32_t node = play({.width = 320, .height = 200, .format = format, .left = red, .right = blue});
        ASSERT_NE(node, 0u);
        std::string error;
        const auto frames = PipeWireFrames::open(pipewire.connect(), node, error);
        ASSERT_TRUE(frames) << error;
        const std::optional<PipeWireFrames::Picture> picture = frames->next(0, 10);
        ASSERT_TRUE(picture) << "no picture came";
        EXPECT_EQ(picture->picture->width, 320);
        EXPECT_EQ(picture->picture->height, 200);
        EXPECT_TRUE(showsHalves(*picture->picture, red, blue));
        // The screen changes: the next picture shows it.
        source->paint(blue, red);
        std::optional<PipeWireFrames::Picture> later;
        for (std::uint64_t after = picture->sequence; !later || !showsHalves(*later->picture, blue, red);) {
            later = frames->next(after, 10);
            ASSERT_TRUE(later) << "the change never came";
            after = later->sequence;
        }
        EXPECT_FALSE(frames->ended());
        EXPECT_EQ(frames->format(), std::string(format == SPA_VIDEO_FORMAT_BGRx   ? "BGRx"
                                                : format == SPA_VIDEO_FORMAT_BGRA ? "BGRA"
                                                : format == SPA_VIDEO_FORMAT_RGBx ? "RGBx"
                                                                                  : "RGBA") +
                                        " 320x200");
        source.reset();
    }
}

TEST(ScaledPicture, AveragesTheSourcePixelsEachTargetPixelCovers) {
    // Two columns, white and black, halve to grey; a width not dividing
    // evenly keeps the proportions.
    BgrxPicture stripes{4, 2, {}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t v = x % 2 == 0 ? 255 : 0;
            stripes.pixels.insert(stripes.pixels.end(), {v, v, v, 0});
        }
    const BgrxPicture half = scaledPicture(stripes, 2);
    ASSERT_EQ(half.width, 2);
    ASSERT_EQ(half.height, 1);
    EXPECT_EQ(half.pixels[0], 127);
    EXPECT_EQ(half.pixels[4], 127);
    const BgrxPicture odd = scaledPicture({1920, 1080, std::vector<std::uint8_t>(1920 * 1080 * 4, 9)}, 960);
    EXPECT_EQ(odd.height, 540);
    EXPECT_EQ(odd.pixels[(540 * 960 - 1) * 4], 9);
    // Where the boxes differ in size (three columns to two), each still
    // averages only its own.
    const BgrxPicture thirds = scaledPicture({3, 1, {255, 255, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0}}, 2);
    ASSERT_EQ(thirds.width, 2);
    EXPECT_EQ(thirds.pixels[0], 255);
    EXPECT_EQ(thirds.pixels[4], 127);
    // Never wider than the source.
    EXPECT_EQ(scaledPicture(stripes, 8).width, 4);
}

struct PortalTest : PipeWireTest {
    void SetUp() override {
        PipeWireTest::SetUp();
        if (IsSkipped()) return;
        node = play({.width = 640, .height = 360, .format = SPA_VIDEO_FORMAT_BGRx, .left = red, .right = blue});
        ASSERT_NE(node, 0u);
        portal = std::make_unique<test::FakeScreenCastPortal>(address, node, [this] { return pipewire.connect(); });
        ASSERT_TRUE(portal->start());
    }

    // The program's side, as a start of it makes it: the same secrets
    // folder each time.
    std::shared_ptr<PortalScreenCast> cast() {
        return std::make_shared<PortalScreenCast>(queue, client->bus(),
                                                  std::make_shared<FileSecretStore>(secrets.path()));
    }

    struct LiveFrames {
        std::vector<LiveViewPort::Frame> frames;
        std::optional<ScreenPreviewError> failed;
    };
    static LiveViewPort::Callbacks collect(LiveFrames& into) {
        LiveViewPort::Callbacks callbacks;
        callbacks.onFrame = [&into](const LiveViewPort::Frame& frame) { into.frames.push_back(frame); };
        callbacks.onStartFailed = [&into](ScreenPreviewError error) { into.failed = error; };
        callbacks.onError = [&into](ScreenPreviewError error) { into.failed = error; };
        return callbacks;
    }

    // A still read on a background thread, as the image queue reads it,
    // while this thread runs the main loop.
    std::pair<std::optional<RgbaImage>, std::string> still(PortalScreenCapture& capture) {
        auto read = std::async(std::launch::async, [&capture] {
            std::string problem;
            std::optional<RgbaImage> image = capture.read(0, problem);
            return std::make_pair(std::move(image), problem);
        });
        EXPECT_TRUE(
            runLoopUntil([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30));
        return read.get();
    }

    QtMainQueue queue;
    test::TempDir secrets;
    std::uint32_t node = 0;
    std::unique_ptr<test::FakeScreenCastPortal> portal;
};

TEST_F(PortalTest, LiveViewShowsTheChosenScreenAndALaterStartSkipsTheDialog) {
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start: the dialog" : "after a restart: the kept token");
        const auto screen = cast();
        EXPECT_EQ(screen->chosen(), start == 1);
        PortalLiveView live(queue, screen);
        LiveFrames got;
        auto stream = live.start(1, "smooth", collect(got));
        ASSERT_TRUE(runLoopUntil([&] { return got.frames.size() >= 2 || got.failed; }, 30));
        ASSERT_FALSE(got.failed);
        const BgrxPicture frame = decoded(got.frames.back().jpeg);
        // The screen is narrower than the smooth width: sent as it is.
        EXPECT_EQ(frame.width, 640);
        EXPECT_TRUE(showsHalves(frame, red, blue));
        EXPECT_EQ(portal->dialogs, 1);
        EXPECT_EQ(portal->selected.value("types").toUInt(), 1u);
        EXPECT_EQ(portal->selected.value("persist_mode").toUInt(), 2u);
        EXPECT_EQ(portal->selected.value("restore_token").toString(),
                  start == 0 ? QString() : QStringLiteral("restore-1"));
        EXPECT_TRUE(screen->chosen());
        stream.reset();
        // Nothing needs the screen: the session goes.
        ASSERT_TRUE(runLoopUntil([&] { return screen->state() == PortalScreenCast::State::idle; }, 10));
        EXPECT_EQ(screen->frames(), nullptr);
    }
}

TEST_F(PortalTest, WhileTheDialogIsOpenLiveViewSaysItWaitsThenThatTheStreamBegan) {
    portal->answerAfterSeconds = 3;
    const auto screen = cast();
    PortalLiveView live(queue, screen);
    LiveFrames got;
    std::vector<std::string> said;
    LiveViewPort::Callbacks callbacks = collect(got);
    callbacks.onAwaitingChoice = [&] { said.push_back("awaiting"); };
    callbacks.onStreamStarted = [&] { said.push_back("started"); };
    callbacks.onFrame = [&](const LiveViewPort::Frame& frame) {
        if (got.frames.empty()) said.push_back("frame");
        got.frames.push_back(frame);
    };
    auto stream = live.start(1, "smooth", std::move(callbacks));
    runLoopUntil([] { return false; }, 1.5);
    EXPECT_EQ(said, std::vector<std::string>{"awaiting"});
    EXPECT_EQ(screen->state(), PortalScreenCast::State::asking);
    ASSERT_TRUE(runLoopUntil([&] { return !got.frames.empty() || got.failed; }, 30));
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(said, (std::vector<std::string>{"awaiting", "started", "frame"}));

    // A second Live view of the running stream begins at once.
    LiveFrames again;
    std::vector<std::string> saidAgain;
    LiveViewPort::Callbacks second = collect(again);
    second.onAwaitingChoice = [&] { saidAgain.push_back("awaiting"); };
    second.onStreamStarted = [&] { saidAgain.push_back("started"); };
    auto other = live.start(1, "smooth", std::move(second));
    ASSERT_TRUE(runLoopUntil([&] { return !again.frames.empty(); }, 30));
    EXPECT_EQ(saidAgain, std::vector<std::string>{"started"});
}

TEST_F(PortalTest, AStillIsTheScreenAsItShowsAfterTheCall) {
    const auto screen = cast();
    PortalScreenCapture capture(queue, screen);
    auto [image, problem] = still(capture);
    ASSERT_TRUE(image) << problem;
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 360);
    // R, G, B order now.
    const std::uint8_t* left = image->at(100, 180);
    const std::uint8_t* right = image->at(540, 180);
    EXPECT_EQ((left[0] << 16) | (left[1] << 8) | left[2], static_cast<int>(red));
    EXPECT_EQ((right[0] << 16) | (right[1] << 8) | right[2], static_cast<int>(blue));
    ASSERT_TRUE(runLoopUntil([&] { return screen->state() == PortalScreenCast::State::idle; }, 10));

    // While Live view holds the stream, a still shares it and leaves it running.
    PortalLiveView live(queue, screen);
    LiveFrames got;
    auto stream = live.start(1, "detail", collect(got));
    ASSERT_TRUE(runLoopUntil([&] { return !got.frames.empty(); }, 30));
    // The screen changed a moment ago: the still shows it as it is now,
    // not the picture the stream held when Live view began.
    source->paint(blue, red);
    runLoopUntil([] { return false; }, 0.3);
    auto [second, secondProblem] = still(capture);
    ASSERT_TRUE(second) << secondProblem;
    EXPECT_EQ(second->at(100, 180)[2], blue & 0xff);
    runLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(screen->state(), PortalScreenCast::State::running);
    EXPECT_EQ(portal->dialogs, 1);
}

TEST_F(PortalTest, ARefusedOrFailedDialogIsOneSentenceAndNoPicture) {
    struct Case {
        const char* name;
        test::FakeScreenCastPortal::Answer answer;
        ScreenPreviewError liveError;
        std::string_view stillProblem;
    };
    const Case cases[] = {
        {"cancelled", test::FakeScreenCastPortal::Answer::cancel, ScreenPreviewError::screenNotChosen,
         PortalScreenCast::refusedText},
        {"failed", test::FakeScreenCastPortal::Answer::fail, ScreenPreviewError::didNotStart,
         PortalScreenCast::failedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal->answerWith = c.answer;
        const auto screen = cast();
        PortalLiveView live(queue, screen);
        LiveFrames got;
        auto stream = live.start(1, "smooth", collect(got));
        ASSERT_TRUE(runLoopUntil([&] { return got.failed.has_value(); }, 30));
        EXPECT_EQ(*got.failed, c.liveError);
        EXPECT_TRUE(got.frames.empty());
        stream.reset();

        PortalScreenCapture capture(queue, screen);
        auto [image, problem] = still(capture);
        EXPECT_FALSE(image);
        EXPECT_EQ(problem, c.stillProblem);
        EXPECT_FALSE(screen->chosen());
    }
    // Asked again, the dialog shows again; chosen, the stream runs.
    portal->answerWith = test::FakeScreenCastPortal::Answer::choose;
    const auto screen = cast();
    const int before = portal->dialogs;
    screen->ask();
    ASSERT_TRUE(runLoopUntil([&] { return screen->chosen(); }, 30));
    EXPECT_EQ(portal->dialogs, before + 1);
}

TEST_F(PortalTest, ABlackScreenIsNoPicture) {
    source->paint(0, 0);
    runLoopUntil([] { return false; }, 0.2);
    const auto screen = cast();
    PortalScreenCapture capture(queue, screen);
    auto [image, problem] = still(capture);
    EXPECT_FALSE(image);
    EXPECT_EQ(problem, PortalScreenCapture::blackText);
}

TEST_F(PortalTest, TheDesktopEndingTheSessionStopsLiveViewWithItsSentence) {
    const auto screen = cast();
    PortalLiveView live(queue, screen);
    LiveFrames got;
    auto stream = live.start(1, "smooth", collect(got));
    ASSERT_TRUE(runLoopUntil([&] { return !got.frames.empty(); }, 30));
    ASSERT_EQ(portal->started.size(), 1u);
    portal->closeSession(*portal->started.begin());
    ASSERT_TRUE(runLoopUntil([&] { return got.failed.has_value(); }, 10));
    EXPECT_EQ(*got.failed, ScreenPreviewError::stopped);
}

}  // namespace
}  // namespace vel

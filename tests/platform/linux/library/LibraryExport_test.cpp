// The library and the export as the running program has them: real files, the
// real codec on the image queue's own thread, the overlay window's own
// renderer (on Qt's offscreen platform) and a save dialog whose answer the
// test gives. Every decode and encode must happen away from the main thread,
// and the exported PNG must show the drawing over the Live view frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandRouter.h"
#include "app/Hub.h"
#include "app/LibraryController.h"
#include "app/LiveViewController.h"
#include "app/OverlayController.h"
#include "base/SerialQueue.h"
#include "connections/lan/Base64.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "platform/linux/library/FolderImageLibrary.h"
#include "support/FakeFileChooser.h"
#include "support/FakeScreens.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"
#include "support/LiveViewScenes.h"
#include "support/OffscreenGui.h"
#include "support/RedLine.h"
#include "support/TempDir.h"
#include "support/TestImages.h"
#include "ui/overlay/InkOverlayWindow.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::jpegOf;
using test::quarters;

// The real codec, noting the thread of every call.
class ThreadNotingCodec final : public ImageCodec {
public:
    Decoded decode(const Bytes& bytes, const ImageLimits& limits) const override {
        note();
        return real_.decode(bytes, limits);
    }
    Decoded decodeFitting(const Bytes& bytes, int maxSide, const ImageLimits& limits) const override {
        note();
        return real_.decodeFitting(bytes, maxSide, limits);
    }
    Encoded encodePng(const RgbaImage& image) const override {
        note();
        return real_.encodePng(image);
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    void note() const {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
    }
    LinuxImageCodec real_;
    mutable std::mutex mutex_;
    mutable std::vector<std::thread::id> threads_;
};

RgbaImage flat(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.at(x, y);
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    }
    return image;
}

struct Pixel {
    int r, g, b, a;
};

Pixel pixelAt(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = image.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

bool isRed(Pixel p) {
    return p.a == 255 && p.r > 200 && p.g < 60 && p.b < 60;
}
// Through JPEG, so near the frame's blue rather than on it.
bool isFrameBlue(Pixel p) {
    return p.a == 255 && p.r < 60 && p.g < 60 && p.b > 200;
}
bool isClear(Pixel p) {
    return p.a == 0;
}

class LibraryExportTest : public ::testing::Test, public test::HubFixture {
protected:
    test::TempDir dir;
    fs::path folder = dir / "library";
    fs::path exports = dir / "exports";
    std::shared_ptr<ThreadNotingCodec> codec = std::make_shared<ThreadNotingCodec>();
    std::shared_ptr<test::FakeScreens> screens = std::make_shared<test::FakeScreens>();
    std::shared_ptr<InkOverlayWindow> overlay;
    std::shared_ptr<test::FakeFileChooser> chooser = std::make_shared<test::FakeFileChooser>(loop);
    std::shared_ptr<ThreadSerialQueue> images = std::make_shared<ThreadSerialQueue>("test.images");
    std::shared_ptr<test::FakeLiveView> live = std::make_shared<test::FakeLiveView>();
    std::shared_ptr<Hub> hub;
    const std::thread::id mainThread = std::this_thread::get_id();

    void SetUp() override {
        test::offscreenGuiApp();
        fs::create_directories(exports);
        Screen screen;
        screen.id = 1;
        screen.name = "Test screen";
        screen.frame = {0, 0, 1600, 1000};
        screen.visibleFrame = screen.frame;
        screens->list = {screen};
        overlay = std::make_shared<InkOverlayWindow>(loop, clock, nullptr);
        HubServices s = services();
        s.overlay = overlay;
        s.screens = screens;
        s.liveView = live;
        s.openLibrary = [this]() -> std::shared_ptr<ImageLibraryPort> {
            return std::make_shared<FolderImageLibrary>(folder, codec);
        };
        s.desktop.imageCodec = codec;
        s.desktop.imageQueue = images;
        s.desktop.fileChooser = chooser;
        hub = Hub::create(std::move(s));
    }

    void TearDown() override {
        // Whatever is still queued finishes before the hub it reports to goes.
        std::promise<void> drained;
        images->async([&drained] { drained.set_value(); });
        drained.get_future().wait();
    }

    // What the presenter reads; an export's outcome is theirs alone.
    std::string notice() const { return test::toastText(*hub); }
    // Waits for the notice the outcome of an action shows.
    bool noticeBecomes(const std::string& text) {
        return runUntil([&] { return notice() == text; }, 60);
    }
    void local(const InkCommand& c) { hub->commandRouter().handleCommand(c, "local"); }

    std::vector<fs::path> exported() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(exports)) files.push_back(entry.path());
        return files;
    }
};

TEST_F(LibraryExportTest, ExportWritesTheDrawingAsPngOverTheLiveViewFrame) {
    const Bytes frame = jpegOf(flat(960, 600, 0, 0, 255));
    struct Case {
        const char* name;
        bool stroke;
        bool liveView;
        bool (*atStroke)(Pixel);
        bool (*elsewhere)(Pixel);
    };
    const Case cases[] = {
        {"the drawing alone", true, false, isRed, isClear},
        {"the drawing over the frame", true, true, isRed, isFrameBlue},
        {"only the frame", false, true, isFrameBlue, isFrameBlue},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub->model().apply(test::ink::command("clear"), "local");
        if (c.stroke) test::drawRedLine(hub->model());
        if (c.liveView) {
            test::showLiveFrame(*hub, *live, frame);
        } else {
            hub->liveViewController().switchPreview(false, LiveViewController::PermissionPrompt::ask);
        }
        const fs::path file = exports / ("drawing " + std::to_string(++n) + ".png");
        chooser->saveAnswer = file;
        hub->libraryController().exportDrawing();
        ASSERT_TRUE(noticeBecomes("Exported " + file.filename().string() + "."));

        // The proposal: the time stamp, safe as a file name.
        const std::string proposed = chooser->suggestedNames.back();
        EXPECT_EQ(proposed.rfind("Vellora drawing ", 0), 0u) << proposed;
        EXPECT_TRUE(proposed.ends_with(".png")) << proposed;
        EXPECT_EQ(proposed.find_first_of("/:"), std::string::npos) << proposed;

        const std::string written = test::readFile(file);
        LinuxImageCodec reader;
        ImageCodec::Decoded decoded = reader.decode(Bytes(written.begin(), written.end()));
        ASSERT_TRUE(std::holds_alternative<RgbaImage>(decoded));
        const RgbaImage& png = std::get<RgbaImage>(decoded);
        EXPECT_EQ(png.width, 1600);
        EXPECT_EQ(png.height, 1000);
        const Pixel onLine = pixelAt(png, 400, 500);
        const Pixel away = pixelAt(png, 1200, 250);
        EXPECT_TRUE(c.atStroke(onLine)) << onLine.r << "," << onLine.g << "," << onLine.b << "," << onLine.a;
        EXPECT_TRUE(c.elsewhere(away)) << away.r << "," << away.g << "," << away.b << "," << away.a;
    }
    EXPECT_EQ(exported().size(), 3u);
}

TEST_F(LibraryExportTest, AnExportNotWrittenLeavesNothingBehindAndSaysSo) {
    test::drawRedLine(hub->model());
    fs::create_directories(exports / "taken.png");
    test::writeFile(exports / "keep.png", "old");
    struct Case {
        const char* name;
        std::optional<fs::path> chosen;
        // Empty: the notice stays as it was.
        std::string notice;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, ""},
        {"a folder that is not there", exports / "gone" / "drawing.png",
         "Vellora couldn't save the PNG there. Choose another folder."},
        {"a folder in the way", exports / "taken.png", "Vellora couldn't save the PNG there. Choose another folder."},
        {"a file to replace", exports / "keep.png", "Exported keep.png."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub->showNotice(test::otherNotice());
        const std::size_t asked = chooser->suggestedNames.size();
        chooser->saveAnswer = c.chosen;
        hub->libraryController().exportDrawing();
        ASSERT_TRUE(runUntil([&] { return chooser->suggestedNames.size() == asked + 1; }, 60));
        if (c.notice.empty()) {
            // The dialog's answer comes on the next turn; nothing follows it.
            loop.runOnce(0);
            settle();
            EXPECT_EQ(hub->toast.get(), test::otherNotice());
        } else {
            ASSERT_TRUE(noticeBecomes(c.notice));
        }
        // No half-written or temporary file anywhere.
        std::vector<std::string> names;
        for (const fs::path& file : exported()) names.push_back(file.filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"keep.png", "taken.png"}));
        EXPECT_TRUE(fs::is_empty(exports / "taken.png"));
    }
    // Replaced whole by a PNG.
    const std::string replaced = test::readFile(exports / "keep.png");
    EXPECT_EQ(replaced.substr(1, 3), "PNG");
}

TEST_F(LibraryExportTest, WithNothingToExportNoDialogOpens) {
    hub->libraryController().exportDrawing();
    EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::nothingToExport));
    EXPECT_EQ(hub->libraryNotice.get(), Notice::of(Notice::Kind::libraryCaption))
        << "the devices' notice is no place for it";
    settle();
    EXPECT_TRUE(chooser->suggestedNames.empty());
}

TEST_F(LibraryExportTest, LibraryWorkDecodesAndEncodesOnlyAwayFromTheMainThread) {
    // Import from a device: shown once stored, and at hand for the state
    // document without another decode.
    InkCommand import = test::ink::command("importImage");
    import.name = "Holiday";
    import.imageData = base64::encode(jpegOf(quarters(2400, 1600)));
    local(import);
    ASSERT_TRUE(noticeBecomes("Saved Holiday to your Library."));
    ASSERT_EQ(hub->libraryController().library()->images().size(), 1u);
    const std::string photoID = hub->libraryController().library()->images()[0].id;
    ASSERT_TRUE(hub->model().image());
    EXPECT_EQ(hub->model().image()->id, photoID);
    EXPECT_TRUE(fs::exists(folder / (photoID + ".png")));

    // A thumbnail comes later, announced, and is then kept.
    int announced = 0;
    const auto token = hub->willChange.subscribe([&] { ++announced; });
    EXPECT_FALSE(hub->libraryController().thumbnail(photoID));
    ASSERT_TRUE(runUntil([&] { return hub->libraryController().hasThumbnail(photoID); }, 60));
    hub->willChange.unsubscribe(token);
    EXPECT_GT(announced, 0);
    const std::optional<Bytes> small = hub->libraryController().thumbnail(photoID);
    ASSERT_TRUE(small);
    const RgbaImage thumbnail = std::get<RgbaImage>(LinuxImageCodec().decode(*small));
    EXPECT_EQ(thumbnail.width, 120);
    EXPECT_EQ(thumbnail.height, 80);

    // Saving the drawing, the Live view frame under it.
    test::drawRedLine(hub->model());
    test::showLiveFrame(*hub, *live, jpegOf(flat(960, 600, 0, 0, 255)));
    InkCommand save = test::ink::command("saveImage");
    save.name = "Board";
    local(save);
    ASSERT_TRUE(noticeBecomes("Saved Board to your Library. The spotlight isn't included."));
    ASSERT_EQ(hub->libraryController().library()->images().size(), 2u);

    // Showing the first picture again, and a project that places it.
    hub->model().dropImage();
    InkCommand show = test::ink::command("showImage");
    show.imageID = photoID;
    local(show);
    ASSERT_TRUE(runUntil([&] { return hub->model().image().has_value(); }, 60));
    EXPECT_EQ(hub->model().image()->id, photoID);
    local(test::ink::command("saveProject"));
    ASSERT_EQ(hub->libraryController().library()->projects().size(), 1u);
    hub->model().apply(test::ink::command("clear"), "local");
    hub->model().dropImage();
    InkCommand load = test::ink::command("loadProject");
    load.imageID = hub->libraryController().library()->projects()[0].id;
    local(load);
    ASSERT_TRUE(runUntil([&] { return hub->model().image().has_value(); }, 60));
    EXPECT_EQ(hub->model().image()->id, photoID);
    EXPECT_EQ(hub->model().strokes().size(), 1u);

    // And the export.
    chooser->saveAnswer = exports / "out.png";
    hub->libraryController().exportDrawing();
    ASSERT_TRUE(noticeBecomes("Exported out.png."));

    // The state document carries the placed picture from what is at hand.
    const std::size_t before = codec->threads().size();
    (void)hub->documentKeys("", 0);
    EXPECT_EQ(codec->threads().size(), before);

    const std::vector<std::thread::id> threads = codec->threads();
    ASSERT_FALSE(threads.empty());
    for (const std::thread::id& thread : threads) EXPECT_NE(thread, mainThread);
}

TEST_F(LibraryExportTest, OutcomesArriveInTheOrderTheWorkWasAskedFor) {
    // A large picture, slow to re-encode, then a small one: the outcomes
    // still come in the order asked, so the library lists them newest first
    // and the one asked last is the one shown.
    for (const char* name : {"First", "Second"}) {
        InkCommand import = test::ink::command("importImage");
        import.name = name;
        import.imageData =
            base64::encode(jpegOf(std::string(name) == "First" ? test::noise(1000, 700) : quarters(64, 48)));
        local(import);
    }
    ASSERT_TRUE(runUntil([&] { return hub->libraryController().library()->images().size() == 2; }, 60)) << notice();
    const std::vector<LibraryEntry> images = hub->libraryController().library()->images();
    EXPECT_EQ(images[0].name, "Second");
    EXPECT_EQ(images[1].name, "First");
    ASSERT_TRUE(runUntil([&] { return hub->model().image() && hub->model().image()->id == images[0].id; }, 60));
    EXPECT_EQ(notice(), "Saved Second to your Library.");
}

TEST_F(LibraryExportTest, ADevicesCommandsAreDoneBeforeItsReply) {
    // The reply to the batch carries the stored picture, and the project
    // saved after it in the same batch places it.
    InkCommand import = test::ink::command("importImage");
    import.name = "Holiday";
    import.imageData = base64::encode(jpegOf(quarters(640, 480)));
    hub->libraryController().handleCommand(import, "phone");
    InkCommand project = test::ink::command("saveProject");
    project.name = "Lesson";
    hub->libraryController().handleCommand(project, "phone");

    const Json keys = hub->documentKeys("", 0);
    ASSERT_EQ(keys["library"].size(), 1u);
    EXPECT_EQ(keys["library"][0]["name"], "Holiday");
    EXPECT_TRUE(keys.contains("imageSource"));
    ASSERT_EQ(keys["projects"].size(), 1u);
    const std::string saved = test::readFile(folder / (keys["projects"][0]["id"].get<std::string>() + ".vellora"));
    EXPECT_NE(saved.find(keys["library"][0]["id"].get<std::string>()), std::string::npos) << saved;
}

}  // namespace
}  // namespace vel

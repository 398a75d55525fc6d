// Drawing with this computer's own mouse, the shortcut image and the computer-side
// undo, redo and clear, on a hub with a recording overlay, an in-memory
// library and a file dialog that answers at once.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/OverlayController.h"
#include "support/DrawnStrokes.h"
#include "support/FakeFileChooser.h"
#include "support/FakeImageLibrary.h"
#include "support/HubFixture.h"
#include "support/TempDir.h"

namespace vel {
namespace {

using test::show;

using test::FakeFileChooser;
using test::FakeImageLibrary;
using test::FakeInkOverlay;
using test::FakeScreens;
using test::HubFixture;

const Bytes smallPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};

class MouseTest : public ::testing::Test {
protected:
    std::shared_ptr<Hub> makeHub(ServiceMode mode = ServiceMode::withoutServices, double width = 1440,
                                 double height = 900) {
        HubServices services = fixture.services(mode);
        screens->list = {Screen{7, "Screen", {0, 0, width, height}, {0, 0, width, height}}};
        services.screens = screens;
        services.overlay = overlay;
        services.openLibrary = [this] { return library; };
        services.desktop.fileChooser = chooser;
        return Hub::create(services);
    }
    const InkStroke* mouseDraft(const Hub& hub) const {
        auto it = hub.model().drafts().find(std::string(wire::client::mouse));
        return it == hub.model().drafts().end() ? nullptr : &it->second;
    }

    HubFixture fixture;
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<FakeInkOverlay> overlay = std::make_shared<FakeInkOverlay>();
    std::shared_ptr<FakeImageLibrary> library = std::make_shared<FakeImageLibrary>();
    std::shared_ptr<FakeFileChooser> chooser = std::make_shared<FakeFileChooser>(fixture.loop);
};

TEST_F(MouseTest, APressDragAndReleaseCommitsOneRedStrokeOfTheMouseClient) {
    auto hub = makeHub();
    hub->overlayController().mouse().toggleMouseTool("pen");
    hub->overlayController().mouse().mouseInk("begin", {144, 90});
    hub->overlayController().mouse().mouseInk("points", {288, 180});
    hub->overlayController().mouse().mouseInk("points", {432, 270});
    hub->overlayController().mouse().mouseInk("end", {576, 360});

    EXPECT_EQ(mouseDraft(*hub), nullptr);
    EXPECT_FALSE(hub->overlayController().mouse().drawsStroke());
    ASSERT_EQ(hub->model().strokes().size(), 1u);
    const InkStroke& stroke = hub->model().strokes().front();
    ASSERT_EQ(stroke.id.size(), 6u + 36u);
    EXPECT_TRUE(stroke.id.starts_with("mouse-"));
    for (char c : stroke.id.substr(6)) EXPECT_TRUE(c == '-' || std::isdigit(c) || std::isupper(c)) << stroke.id;
    EXPECT_EQ(stroke.tool, "pen");
    EXPECT_EQ(stroke.color, "#ff6257");
    EXPECT_EQ(stroke.width, 5);
    ASSERT_EQ(stroke.points.size(), 4u);
    EXPECT_DOUBLE_EQ(stroke.points.front().x, 0.1);
    EXPECT_DOUBLE_EQ(stroke.points.back().y, 0.4);
    EXPECT_EQ(stroke.points.back().pressure, 1);

    // Undo from a phone removes it like any device's stroke.
    InkCommand undo;
    undo.kind = "undo";
    hub->model().apply(undo, "phone-1");
    EXPECT_TRUE(hub->model().strokes().empty());
}

TEST_F(MouseTest, PointsAreCarriedBackThroughTheZoomAndClampedToTheCanvas) {
    struct Case {
        const char* name;
        PresentationZoom zoom;
        InkOverlay::Point at;
        double x;
        double y;
    };
    const std::vector<Case> cases = {
        {"no zoom", {1, 0.5, 0.5}, {360, 675}, 0.25, 0.75},
        {"2x about a quarter, view centre", {2, 0.25, 0.25}, {720, 450}, 0.25, 0.25},
        {"2x about a quarter, view corner", {2, 0.25, 0.25}, {0, 0}, 0.0, 0.0},
        {"4x about the middle", {4, 0.5, 0.5}, {1080, 225}, 0.5625, 0.4375},
        {"left of and above the view", {1, 0.5, 0.5}, {-50, -10}, 0, 0},
        {"right of and below the view", {1, 0.5, 0.5}, {2000, 950}, 1, 1},
        // A zoom asked for at zero scale shows the whole view: nothing is
        // divided by zero.
        {"zero scale", {0, 0.5, 0.5}, {720 + 1.44, 450}, 0.501, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hub = makeHub();
        show(hub->model(), c.zoom);
        hub->overlayController().mouse().toggleMouseTool("arrow");
        hub->overlayController().mouse().mouseInk("begin", c.at);
        const InkStroke* draft = mouseDraft(*hub);
        ASSERT_NE(draft, nullptr);
        ASSERT_EQ(draft->points.size(), 1u);
        EXPECT_NEAR(draft->points[0].x, c.x, 1e-9);
        EXPECT_NEAR(draft->points[0].y, c.y, 1e-9);
        EXPECT_EQ(draft->tool, "arrow");
    }
}

TEST_F(MouseTest, InputWithoutToolViewOrBeginningDrawsNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> tool;
        double width;
        double height;
        std::vector<std::string> phases;
    };
    const std::vector<Case> cases = {
        {"no tool", std::nullopt, 1440, 900, {"begin", "points", "end"}},
        {"zero-width view", "pen", 0, 900, {"begin", "points", "end"}},
        {"zero-height view", "pen", 1440, 0, {"begin", "points", "end"}},
        {"drag and release without a press", "pen", 1440, 900, {"points", "end", "points"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hub = makeHub(ServiceMode::withoutServices, c.width, c.height);
        if (c.tool) hub->overlayController().mouse().toggleMouseTool(*c.tool);
        const std::int64_t revision = hub->model().revision();
        for (const std::string& phase : c.phases) hub->overlayController().mouse().mouseInk(phase, {100, 100});
        EXPECT_EQ(mouseDraft(*hub), nullptr);
        EXPECT_TRUE(hub->model().strokes().empty());
        EXPECT_EQ(hub->model().revision(), revision);
    }
}

TEST_F(MouseTest, ChoosingAndTogglingToolsDropsTheUnfinishedStroke) {
    auto hub = makeHub();
    const double now = fixture.clock.now();
    hub->overlayController().mouse().toggleMouseTool("pen");
    EXPECT_EQ(hub->overlayController().mouse().mouseTool(), "pen");
    EXPECT_TRUE(overlay->acceptsMouse);
    EXPECT_EQ(overlay->tool, "pen");
    EXPECT_DOUBLE_EQ(overlay->hintUntil, now + 3);

    hub->overlayController().mouse().mouseInk("begin", {10, 10});
    ASSERT_NE(mouseDraft(*hub), nullptr);
    // Straight to arrows: no detour through "off", and the pen stroke goes.
    hub->overlayController().mouse().toggleMouseTool("arrow");
    EXPECT_EQ(hub->overlayController().mouse().mouseTool(), "arrow");
    EXPECT_EQ(mouseDraft(*hub), nullptr);
    EXPECT_FALSE(hub->overlayController().mouse().drawsStroke());
    EXPECT_TRUE(hub->model().strokes().empty());
    hub->overlayController().mouse().mouseInk("end", {20, 20});
    EXPECT_TRUE(hub->model().strokes().empty());

    hub->overlayController().mouse().mouseInk("begin", {10, 10});
    hub->overlayController().mouse().toggleMouseTool("arrow");
    EXPECT_FALSE(hub->overlayController().mouse().mouseTool().has_value());
    EXPECT_FALSE(overlay->acceptsMouse);
    EXPECT_FALSE(overlay->tool.has_value());
    EXPECT_LT(overlay->hintUntil, now);
    EXPECT_EQ(mouseDraft(*hub), nullptr);
}

TEST_F(MouseTest, EscapeIsTakenWhileTheMouseDrawsAndPutsItDown) {
    auto escape = std::make_shared<test::FakeHotKeys>();
    HubServices services = fixture.services(ServiceMode::withServices);
    screens->list = {Screen{7, "Screen", {0, 0, 1440, 900}, {0, 0, 1440, 900}}};
    services.screens = screens;
    services.overlay = overlay;
    services.escapeKey = escape;
    auto hub = Hub::create(services);
    EXPECT_TRUE(escape->registered.empty());

    hub->overlayController().mouse().toggleMouseTool("pen");
    hub->overlayController().mouse().mouseInk("begin", {10, 10});
    ASSERT_TRUE(escape->press(1)) << "Escape is not armed while the mouse draws";
    fixture.settle();
    EXPECT_FALSE(hub->overlayController().mouse().mouseTool().has_value());
    EXPECT_FALSE(overlay->acceptsMouse);
    EXPECT_EQ(mouseDraft(*hub), nullptr);
    EXPECT_TRUE(escape->registered.empty()) << "Escape stays taken from other applications";
}

TEST_F(MouseTest, ChoosingAToolShowsHiddenDrawingsAndEndsTheSpotlight) {
    auto hub = makeHub();
    hub->overlayController().screen().setDrawingsVisible(false);
    hub->overlayController().zoom().setSpotlightOwner("phone-1");
    show(hub->model(), Spotlight{.enabled = true});
    overlay->front = false;
    hub->overlayController().mouse().toggleMouseTool("rectangle");
    EXPECT_TRUE(hub->overlayController().screen().visible());
    EXPECT_TRUE(overlay->front);
    EXPECT_FALSE(hub->model().spotlight().enabled);
    EXPECT_FALSE(hub->overlayController().zoom().spotlightOwner().has_value());
    EXPECT_EQ(hub->overlayController().mouse().mouseTool(), "rectangle");

    // Hiding the drawings puts the mouse down again.
    hub->overlayController().screen().setDrawingsVisible(false);
    EXPECT_FALSE(hub->overlayController().mouse().mouseTool().has_value());
    EXPECT_FALSE(overlay->acceptsMouse);
}

TEST_F(MouseTest, UndoRedoAndClearFromThisSideActOnTheDrawing) {
    auto hub = makeHub();
    hub->overlayController().mouse().toggleMouseTool("pen");
    for (int i = 0; i < 2; ++i) {
        hub->overlayController().mouse().mouseInk("begin", {100.0 + i, 100});
        hub->overlayController().mouse().mouseInk("end", {200.0 + i, 200});
    }
    ASSERT_EQ(hub->model().strokes().size(), 2u);
    hub->overlayController().mouse().undoDrawing();
    EXPECT_EQ(hub->model().strokes().size(), 1u);
    hub->overlayController().mouse().redoDrawing();
    EXPECT_EQ(hub->model().strokes().size(), 2u);
    hub->overlayController().mouse().clearDrawings();
    EXPECT_TRUE(hub->model().strokes().empty());
}

TEST_F(MouseTest, TheShortcutImageIsPlacedAndTakenAwayOnlyWhileItExists) {
    auto hub = makeHub();
    // None chosen yet.
    hub->overlayController().shortcutImage().toggleShortcutImage();
    EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::shortcutImageMissing));
    EXPECT_FALSE(hub->model().image().has_value());

    const LibraryEntry entry = library->add(smallPng, "Logo");
    hub->overlayController().shortcutImage().setShortcutImageID(entry.id);
    EXPECT_EQ(hub->overlayController().shortcutImage().shortcutImageName(), "Logo");
    hub->overlayController().screen().setDrawingsVisible(false);
    hub->overlayController().shortcutImage().toggleShortcutImage();
    ASSERT_TRUE(hub->model().image().has_value());
    EXPECT_EQ(hub->model().image()->id, entry.id);
    EXPECT_TRUE(hub->overlayController().screen().visible());
    hub->overlayController().shortcutImage().toggleShortcutImage();
    EXPECT_FALSE(hub->model().image().has_value());

    // Deleted from the library: the id stays, the shortcut only asks.
    library->deleteImage(entry.id);
    hub->showNotice(test::otherNotice());
    hub->overlayController().shortcutImage().toggleShortcutImage();
    EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::shortcutImageMissing));
    EXPECT_FALSE(hub->model().image().has_value());
    EXPECT_EQ(hub->overlayController().shortcutImage().shortcutImageID(), entry.id);
    EXPECT_FALSE(hub->overlayController().shortcutImage().shortcutImageName().has_value());
}

TEST_F(MouseTest, AChosenFileBecomesTheShortcutImageAndIsRemembered) {
    test::TempDir dir;
    const auto good = dir / "Company logo.png";
    test::writeFile(good, std::string(smallPng.begin(), smallPng.end()));
    const auto huge = dir / "huge.png";
    std::string big(30'000'000, '\0');
    std::copy(smallPng.begin(), smallPng.end(), big.begin());
    test::writeFile(huge, big);
    const auto text = dir / "notes.png";
    test::writeFile(text, "not a picture");
    const auto pipe = dir / "pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    auto hub = makeHub(ServiceMode::withServices);
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> answer;
        bool accepted;
        // Nothing is said without one.
        std::optional<Notice::Kind> notice;
    };
    // The library's own sentences (about 20 MB, say) are not what the
    // presenter sees here.
    const std::vector<Case> cases = {
        {"cancelled", std::nullopt, false, std::nullopt},
        {"30 MB file", huge, false, Notice::Kind::shortcutImageFailed},
        {"not an image", text, false, Notice::Kind::shortcutImageFailed},
        {"vanished file", dir / "gone.png", false, Notice::Kind::shortcutImageFailed},
        // Opening a pipe would wait for a writer that never comes.
        {"a pipe", pipe, false, Notice::Kind::shortcutImageFailed},
        {"a folder", dir.path(), false, Notice::Kind::shortcutImageFailed},
        {"a picture", good, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub->showNotice(test::otherNotice());
        const std::string before = hub->overlayController().shortcutImage().shortcutImageID();
        const std::int64_t revision = hub->model().revision();
        chooser->answer = c.answer;
        hub->overlayController().shortcutImage().chooseShortcutImage();
        fixture.settle();
        EXPECT_EQ(hub->toast.get(), c.notice ? Notice::of(*c.notice) : test::otherNotice());
        if (!c.accepted) {
            EXPECT_EQ(hub->overlayController().shortcutImage().shortcutImageID(), before);
            continue;
        }
        EXPECT_NE(hub->overlayController().shortcutImage().shortcutImageID(), before);
        EXPECT_EQ(hub->overlayController().shortcutImage().shortcutImageName(), "Company logo");
        EXPECT_GT(hub->model().revision(), revision) << "devices are not told about the new image";
        const std::optional<Json> stored = fixture.settings.value(ShortcutImage::Keys::shortcutImageID);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, Json(hub->overlayController().shortcutImage().shortcutImageID()));
    }
    EXPECT_EQ(chooser->shown, static_cast<int>(cases.size()));
}

TEST_F(MouseTest, TheDialogsAnswerForAHubThatIsGoneChangesNothing) {
    test::TempDir dir;
    const auto good = dir / "a.png";
    test::writeFile(good, std::string(smallPng.begin(), smallPng.end()));
    auto hub = makeHub();
    chooser->answer = good;
    hub->overlayController().shortcutImage().chooseShortcutImage();
    hub.reset();
    fixture.settle();
    EXPECT_TRUE(library->images().empty());
}

}  // namespace
}  // namespace vel

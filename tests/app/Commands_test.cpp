#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandRouter.h"
#include "app/DeviceApi.h"
#include "app/DrawingPreferencesController.h"
#include "app/Hub.h"
#include "app/LibraryController.h"
#include "app/LiveViewController.h"
#include "app/OverlayController.h"
#include "base/Crypto.h"
#include "connections/lan/Base64.h"
#include "support/DrawnStrokes.h"
#include "support/FakeFileChooser.h"
#include "support/FakeImageLibrary.h"
#include "support/FakeLiveView.h"
#include "support/HubFixture.h"
#include "support/LiveViewScenes.h"
#include "support/TempDir.h"

namespace vel {
namespace {

using test::show;

using test::FakeImageLibrary;
using test::FakeInkOverlay;
using test::FakeLiveView;
using test::FakeScreens;
using test::FakeSlides;
using test::HubFixture;
using test::noticeSeenBy;

const std::string phone = "phone-1";
const std::string local = std::string(wire::client::local);

const std::string missingText = "That image or project is no longer in your library.";
const std::string invalidImageText = "Vellora can't open that image. Choose a PNG, JPEG or HEIC image.";

Bytes pngBytes(std::string_view tail) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes bytes(sizeof signature + tail.size());
    std::copy(std::begin(signature), std::end(signature), bytes.begin());
    std::copy(tail.begin(), tail.end(), bytes.begin() + sizeof signature);
    return bytes;
}

// A command as the hub and devices build them: a kind and only the operands
// it needs.
struct Cmd {
    explicit Cmd(std::string kind) { command.kind = std::move(kind); }
    Cmd& stroke(std::optional<InkStroke> v) { return set(command.stroke, std::move(v)); }
    Cmd& strokeID(std::optional<std::string> v) { return set(command.strokeID, std::move(v)); }
    Cmd& enabled(std::optional<bool> v) { return set(command.enabled, v); }
    Cmd& value(std::optional<double> v) { return set(command.value, v); }
    Cmd& x(std::optional<double> v) { return set(command.x, v); }
    Cmd& y(std::optional<double> v) { return set(command.y, v); }
    Cmd& imageID(std::optional<std::string> v) { return set(command.imageID, std::move(v)); }
    Cmd& name(std::optional<std::string> v) { return set(command.name, std::move(v)); }
    Cmd& imageData(std::optional<std::string> v) { return set(command.imageData, std::move(v)); }
    Cmd& displayID(std::optional<std::string> v) { return set(command.displayID, std::move(v)); }
    Cmd& shape(std::optional<std::string> v) { return set(command.shape, std::move(v)); }
    Cmd& effect(std::optional<std::string> v) { return set(command.effect, std::move(v)); }
    operator InkCommand() const { return command; }

    InkCommand command;

private:
    template <class T>
    Cmd& set(std::optional<T>& field, std::optional<T> v) {
        field = std::move(v);
        return *this;
    }
};

using test::penBegin;
using test::penEnd;

// An overlay whose still image is this PNG until a test says otherwise.
std::shared_ptr<FakeInkOverlay> renderingOverlay() {
    auto overlay = std::make_shared<FakeInkOverlay>();
    overlay->rendered = pngBytes("canvas");
    return overlay;
}

class CommandsTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<FakeImageLibrary> library = std::make_shared<FakeImageLibrary>();
    std::shared_ptr<FakeInkOverlay> overlay = renderingOverlay();
    std::shared_ptr<FakeSlides> slides = std::make_shared<FakeSlides>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<FakeLiveView> live = std::make_shared<FakeLiveView>();

    enum class WithLibrary { yes, no };

    std::shared_ptr<Hub> make(WithLibrary withLibrary = WithLibrary::yes,
                              ServiceMode mode = ServiceMode::withoutServices, DesktopServices desktop = {}) {
        HubServices s = services(mode);
        s.desktop = std::move(desktop);
        if (withLibrary == WithLibrary::yes) s.openLibrary = [lib = library] { return lib; };
        s.overlay = overlay;
        s.slides = slides;
        s.screens = screens;
        s.liveView = live;
        return Hub::create(std::move(s));
    }

    // A device whose requests come from the computer's own canvas window.
    static void joinThisComputer(Hub& hub, const std::string& id) {
        const auto status =
            hub.participants().registerDevice(id, std::string(64, 'a'), "Canvas", "Browser", Channel::local,
                                              Trust::alwaysAllowed, "", Rejoin::fresh, hub.clock.now());
        ASSERT_EQ(status, AdmissionStatus::approved);
    }

    // A device on the network, let in, with a stroke under way.
    static void drawingOverTheNetwork(Hub& hub, const std::string& id) {
        ASSERT_EQ(hub.participants().registerDevice(id, std::string(64, 'b'), "Phone", "iPhone", Channel::network,
                                                    Trust::alwaysAllowed, "", Rejoin::fresh, hub.clock.now()),
                  AdmissionStatus::approved);
        hub.deviceApi().applyRemote({penBegin("under-way")}, id, Channel::network);
        ASSERT_TRUE(hub.deviceApi().inputTimes().contains(id));
    }

    std::string placeImage(Hub& hub) {
        const LibraryEntry entry = library->add(pngBytes("photo"), "Photo");
        hub.model().showImage(entry.id);
        return entry.id;
    }
};

// ---- Kinds the model handles ---------------------------------------------

TEST_F(CommandsTest, DrawingKindsReachTheModelUnchangedFromTheirSender) {
    struct Case {
        const char* name;
        std::vector<InkCommand> commands;
    };
    InkStroke text;
    text.id = "t1";
    text.tool = "text";
    text.color = "#000000";
    text.text = "Hello";
    text.fontSize = 24;
    text.points = {InkPoint{0.5, 0.5, 1}};
    const Case cases[] = {
        {"a stroke in progress stays the sender's", {penBegin("s1")}},
        {"a finished stroke", {penBegin("s1"), penEnd("s1")}},
        {"cancel drops the sender's stroke", {penBegin("s1"), Cmd("cancel")}},
        {"undo and redo", {penBegin("s1"), penEnd("s1"), Cmd("undo"), Cmd("redo")}},
        {"clear", {penBegin("s1"), penEnd("s1"), Cmd("clear")}},
        {"erase", {penBegin("s1"), penEnd("s1"), Cmd("erase").strokeID("s1")}},
        {"whiteboard", {Cmd("board").name("dark")}},
        {"countdown", {Cmd("timer").value(90)}},
        {"text", {Cmd("textUpsert").stroke(text)}},
        {"image moves without an image are ignored", {Cmd("imagePosition").x(0.2).y(0.2)}},
        {"unknown kinds are ignored", {Cmd("sparkle").value(3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hub = make();
        DrawingModel reference(clock);
        for (const InkCommand& command : c.commands) {
            hub->commandRouter().handleCommand(command, phone);
            reference.apply(command, phone);
        }
        EXPECT_EQ(hub->model().revision(), reference.revision());
        EXPECT_EQ(test::objectText(hub->model()), test::objectText(reference));
    }

    auto hub = make();
    hub->commandRouter().handleCommand(penBegin("s1"), phone);
    EXPECT_TRUE(hub->model().drafts().contains(phone));
    EXPECT_FALSE(hub->model().drafts().contains(local));
}

TEST_F(CommandsTest, TheClientDefaultsToTheComputerItself) {
    auto hub = make();
    hub->commandRouter().handleCommand(penBegin("s1"));
    EXPECT_TRUE(hub->model().drafts().contains(local));
}

// ---- Fade settings ---------------------------------------------------------

TEST_F(CommandsTest, FadeSettingsFromAnyDeviceAreStoredOnlyWithServicesAndComeBackAtTheNextStart) {
    const std::vector<InkCommand> commands = {
        Cmd("timeout").enabled(true).name("text"),
        Cmd("timeout").enabled(true).name("pen"),
        Cmd("timeout").value(12).name("pen"),
        Cmd("timeout").value(75),
    };

    auto plain = make(WithLibrary::no, ServiceMode::withoutServices);
    for (const InkCommand& command : commands) plain->commandRouter().handleCommand(command, phone);
    EXPECT_EQ(plain->model().fadeTools(), (std::set<std::string>{"pen", "text"}));
    EXPECT_EQ(settings.writes, 0);

    auto hub = make(WithLibrary::no, ServiceMode::withServices);
    hub->commandRouter().handleCommand(commands[0], phone);
    hub->commandRouter().handleCommand(commands[1], phone);
    EXPECT_EQ(settings.value(DrawingPreferencesController::Keys::drawingFadeTools), Json::array({"pen", "text"}));
    hub->commandRouter().handleCommand(commands[2], phone);
    EXPECT_EQ(settings.value(DrawingPreferencesController::Keys::drawingFadeSeconds), (Json{{"pen", 12.0}}));
    hub->commandRouter().handleCommand(commands[3], phone);
    EXPECT_EQ(settings.value(DrawingPreferencesController::Keys::drawingTimeoutEnabled), Json(true));
    EXPECT_EQ(settings.value(DrawingPreferencesController::Keys::drawingFadeSeconds), Json::object());
    EXPECT_EQ(settings.value(DrawingPreferencesController::Keys::drawingTimeoutSeconds), Json(60.0));

    // Written again even when the command changed nothing.
    const int before = settings.writes;
    hub->commandRouter().handleCommand(Cmd("timeout"), phone);
    EXPECT_EQ(settings.writes, before + 4);

    hub->commandRouter().handleCommand(Cmd("timeout").value(7).name("text"), phone);
    auto again = make(WithLibrary::no, ServiceMode::withServices);
    EXPECT_EQ(again->model().fadeTools(), hub->model().fadeTools());
    EXPECT_EQ(again->model().fadeSeconds(), hub->model().fadeSeconds());
    EXPECT_EQ(again->model().timeoutSeconds(), hub->model().timeoutSeconds());
}

TEST_F(CommandsTest, FadeSettingsThatCannotBeSavedAreSaidOnceAndStillApply) {
    test::FakeSettings refusing = test::FakeSettings::refusingWrites();
    auto hub = Hub::create(services(ServiceMode::withServices, refusing));

    hub->commandRouter().handleCommand(Cmd("timeout").enabled(true), phone);
    EXPECT_TRUE(hub->model().timeoutEnabled());
    EXPECT_EQ(hub->toast.get(), Notice::failed(SettingsError::unwritable));
    // The presenter's home folder is nothing the devices can mend.
    EXPECT_EQ(hub->libraryNotice.get(), Notice::of(Notice::Kind::libraryCaption));
}

// ---- Screen zoom -------------------------------------------------------------

TEST_F(CommandsTest, ZoomingInNeedsAScreenPictureAndTheZoomBelongsToItsSender) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string zoomText = "Turn on Live view and wait for your screen to appear before zooming.";
    struct Case {
        const char* name;
        bool liveView;
        bool picture;
        InkCommand command;
        double scale;
        std::optional<std::string> owner;
        bool notice;
    };
    const Case cases[] = {
        {"Live view off", false, false, Cmd("screenZoom").value(2), 1, std::nullopt, true},
        {"Live view on, no picture yet", true, false, Cmd("screenZoom").value(2), 1, std::nullopt, true},
        {"picture but Live view switched off", false, true, Cmd("screenZoom").value(2), 1, std::nullopt, true},
        {"with a picture", true, true, Cmd("screenZoom").value(2).x(0.3).y(0.3), 2, phone, false},
        {"clamped to the largest zoom", true, true, Cmd("screenZoom").value(9), 4, phone, false},
        {"scale 1 needs no picture", false, false, Cmd("screenZoom").value(1), 1, std::nullopt, false},
        {"no scale: nothing, whatever x and y say", true, true, Cmd("screenZoom").x(0.9).y(0.9), 1, std::nullopt,
         false},
        {"not a number", true, true, Cmd("screenZoom").value(nan), 1, std::nullopt, false},
        {"infinite", true, true, Cmd("screenZoom").value(inf), 1, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hub = make();
        if (c.liveView) test::switchLiveViewOn(*hub, *live);
        // With Live view on the picture is its capture's frame; with it off,
        // one the overlay still holds.
        if (c.picture && c.liveView) test::showLiveFrame(*hub, *live, Bytes{0xFF, 0xD8, 0xFF});
        if (c.picture && !c.liveView) overlay->screenFrame = Bytes{0xFF, 0xD8, 0xFF};
        const auto revision = hub->model().revision();
        const bool changes = c.scale != 1 || (c.command.value && *c.command.value == 1);

        hub->commandRouter().handleCommand(c.command, phone);

        EXPECT_EQ(hub->model().zoom().scale, c.scale);
        EXPECT_EQ(hub->overlayController().zoom().zoomOwner(), c.owner);
        EXPECT_EQ(hub->model().revision(), revision + (changes ? 1 : 0));
        EXPECT_EQ(noticeSeenBy(*hub, phone) == zoomText, c.notice);
        EXPECT_NE(test::deviceNotice(*hub), zoomText) << "only the device that zoomed is told";
    }
}

// The advice goes once it no longer holds: with Live view on and its picture
// there, the next zoom works and the device reads the advice no more.
TEST_F(CommandsTest, TheZoomAdviceGoesOnceTheZoomWorks) {
    const std::string zoomText = "Turn on Live view and wait for your screen to appear before zooming.";
    auto hub = make();
    hub->commandRouter().handleCommand(Cmd("screenZoom").value(2), phone);
    ASSERT_EQ(noticeSeenBy(*hub, phone), zoomText);
    EXPECT_EQ(test::toastText(*hub), zoomText);

    test::showLiveFrame(*hub, *live, Bytes{0xFF, 0xD8, 0xFF});
    hub->commandRouter().handleCommand(Cmd("screenZoom").value(2), phone);
    EXPECT_EQ(hub->model().zoom().scale, 2);
    EXPECT_NE(noticeSeenBy(*hub, phone), zoomText);
    EXPECT_NE(test::toastText(*hub), zoomText);
}

TEST_F(CommandsTest, ZoomingBackOutFromAnyoneEndsTheOwnersZoom) {
    auto hub = make();
    test::showLiveFrame(*hub, *live, Bytes{0xFF, 0xD8, 0xFF});
    hub->commandRouter().handleCommand(Cmd("screenZoom").value(3).x(0.2).y(0.2), phone);
    ASSERT_EQ(hub->overlayController().zoom().zoomOwner(), phone);

    // Moving without a scale is ignored, so the zoom stays where it was.
    hub->commandRouter().handleCommand(Cmd("screenZoom").x(0.8).y(0.8), local);
    EXPECT_EQ(hub->overlayController().zoom().zoomOwner(), phone);
    EXPECT_EQ(hub->model().zoom().scale, 3);

    hub->commandRouter().handleCommand(Cmd("screenZoom").value(1), local);
    EXPECT_EQ(hub->model().zoom().scale, 1);
    EXPECT_EQ(hub->overlayController().zoom().zoomOwner(), std::nullopt);
}

// ---- Spotlight -----------------------------------------------------------------

TEST_F(CommandsTest, SpotlightOwnerFollowsWhoTurnsItOnOrSteersItFromADevice) {
    struct Step {
        const char* name;
        std::string client;
        InkCommand command;
        std::optional<std::string> owner;
        bool on;
    };
    const std::string canvas = "canvas-1";
    const Step steps[] = {
        {"a phone steering takes it even while off", phone, Cmd("spotlight").x(0.3).y(0.4), phone, false},
        {"the computer steering while off leaves nobody", local, Cmd("spotlight").x(0.5).y(0.5), std::nullopt, false},
        {"turning it on takes it", local, Cmd("spotlight").enabled(true), local, true},
        {"a phone steering it takes it", "phone-2", Cmd("spotlight").x(0.3).y(0.4), "phone-2", true},
        {"the computer's pointer does not take it", local, Cmd("spotlight").x(0.5).y(0.5), "phone-2", true},
        {"nor does the computer's own canvas window", canvas, Cmd("spotlight").x(0.2).y(0.2), "phone-2", true},
        {"a resize from another phone leaves it", phone, Cmd("spotlight").value(0.3), "phone-2", true},
        {"turning it off clears it, whoever asks", phone, Cmd("spotlight").enabled(false), std::nullopt, false},
        {"the canvas window turning it on takes it", canvas, Cmd("spotlight").enabled(true), canvas, true},
        {"a change that leaves it on keeps the owner", local, Cmd("spotlight").shape("square"), canvas, true},
    };
    auto hub = make();
    joinThisComputer(*hub, canvas);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto revision = hub->model().revision();
        hub->commandRouter().handleCommand(step.command, step.client);
        EXPECT_EQ(hub->overlayController().zoom().spotlightOwner(), step.owner);
        EXPECT_EQ(hub->model().spotlight().enabled, step.on);
        EXPECT_EQ(hub->model().revision(), revision + 1);
    }
}

TEST_F(CommandsTest, ABlurredSpotlightSwitchesLiveViewOn) {
    struct Case {
        const char* name;
        InkCommand command;
        bool liveView;
    };
    const Case cases[] = {
        {"blur turned on", Cmd("spotlight").enabled(true).effect("blur"), true},
        {"blur chosen while off", Cmd("spotlight").enabled(false).effect("blur"), false},
        {"dim turned on", Cmd("spotlight").enabled(true).effect("dim"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hub = make();
        hub->commandRouter().handleCommand(c.command, phone);
        EXPECT_EQ(hub->liveViewController().previewEnabled.get(), c.liveView);
    }
}

// ---- Live view, screens, slides -------------------------------------------------

TEST_F(CommandsTest, LiveViewSwitchAndQuality) {
    auto hub = make();
    hub->commandRouter().handleCommand(Cmd("preview").enabled(true), phone);
    EXPECT_TRUE(hub->liveViewController().previewEnabled.get());
    hub->commandRouter().handleCommand(Cmd("preview"), phone);
    EXPECT_FALSE(hub->liveViewController().previewEnabled.get());

    struct Case {
        std::optional<std::string> name;
        std::string quality;
    };
    const Case cases[] = {{"detail", "detail"},
                          {"ultra", "detail"},
                          {std::nullopt, "detail"},
                          {"smooth", "smooth"},
                          {"Detail", "smooth"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or("(absent)"));
        hub->commandRouter().handleCommand(Cmd("previewQuality").name(c.name), phone);
        EXPECT_EQ(hub->liveViewController().previewQuality.get(), c.quality);
    }
}

TEST_F(CommandsTest, ChoosingAScreenMovesTheDrawingThereOnlyForAKnownDisplayNumber) {
    screens->list = {Screen{5, "Built-in", {0, 0, 1440, 900}, {0, 25, 1440, 875}},
                     Screen{4294967295u, "Projector", {1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}}};
    struct Case {
        const char* name;
        std::optional<std::string> displayID;
        bool moves;
    };
    const Case cases[] = {
        {"the other screen", "4294967295", true},
        {"leading zeros are the same number", "0005", true},
        {"absent", std::nullopt, false},
        {"empty", "", false},
        {"unknown screen", "7", false},
        {"zero", "0", false},
        {"beyond 32 bits", "4294967296", false},
        {"negative", "-5", false},
        {"signed", "+5", false},
        {"with spaces", " 5", false},
        {"trailing text", "5px", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hub = make();
        hub->overlayController().screen().setTargetID(0);
        hub->overlayController().screen().setDrawingsVisible(false);
        show(hub->model(), PresentationZoom{2, 0.3, 0.3});
        hub->overlayController().zoom().setZoomOwner(phone);
        const auto revision = hub->model().revision();

        hub->commandRouter().handleCommand(Cmd("selectDisplay").displayID(c.displayID), phone);

        if (c.moves) {
            EXPECT_EQ(hub->overlayController().screen().targetID(), std::stoul(*c.displayID));
            EXPECT_TRUE(hub->overlayController().screen().visible());
            EXPECT_EQ(hub->model().zoom().scale, 1);
            EXPECT_EQ(hub->model().zoom().x, 0.5);
            EXPECT_EQ(hub->overlayController().zoom().zoomOwner(), std::nullopt);
            EXPECT_EQ(hub->model().revision(), revision + 1);
        } else {
            EXPECT_EQ(hub->overlayController().screen().targetID(), 0u);
            EXPECT_FALSE(hub->overlayController().screen().visible());
            EXPECT_EQ(hub->model().zoom().scale, 2);
            EXPECT_EQ(hub->overlayController().zoom().zoomOwner(), phone);
            EXPECT_EQ(hub->model().revision(), revision);
        }
    }
}

TEST_F(CommandsTest, SlideStepsGoToTheSlidesRemoteWithTheSendersSessionAndTime) {
    auto hub = make();
    hub->commandRouter().handleCommand(Cmd("slideNext").value(1234.5).name("deck-7"), phone);
    hub->commandRouter().handleCommand(Cmd("slidePrevious"), local);
    hub->commandRouter().handleCommand(Cmd("slideNext").value(std::numeric_limits<double>::infinity()), phone);
    using Step = FakeSlides::Step;
    EXPECT_EQ(slides->steps, (std::vector<Step>{Step{"slideNext", "deck-7", 1234.5, phone},
                                                Step{"slidePrevious", "", std::nullopt, local},
                                                Step{"slideNext", "", std::nullopt, phone}}));
    EXPECT_EQ(hub->model().revision(), 0);

    // Without a slides remote the steps go nowhere.
    HubServices s = services();
    auto bare = Hub::create(std::move(s));
    bare->commandRouter().handleCommand(Cmd("slideNext").name("deck-7"), phone);
    EXPECT_EQ(bare->model().revision(), 0);
}

// ---- Library ---------------------------------------------------------------------

TEST_F(CommandsTest, WithoutALibraryEveryLibraryCommandSaysSoAndChangesNothing) {
    const std::string valid = base64::encode(pngBytes("photo"));
    struct Case {
        InkCommand command;
        std::string notice;
    };
    const Case cases[] = {
        {Cmd("importImage").imageData(valid), missingText},
        {Cmd("importImage").imageData("not base64!"), invalidImageText},
        {Cmd("showImage").imageID("a"), missingText},
        {Cmd("saveImage").name("x"), missingText},
        {Cmd("saveProject").name("x"), missingText},
        {Cmd("loadProject").imageID("a"), missingText},
        {Cmd("deleteImage").imageID("a"), missingText},
        {Cmd("renameImage").imageID("a").name("b"), missingText},
        {Cmd("deleteProject").imageID("a"), missingText},
        {Cmd("renameProject").imageID("a").name("b"), missingText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.kind);
        auto hub = make(WithLibrary::no);
        hub->commandRouter().handleCommand(penBegin("s1"), phone);
        hub->commandRouter().handleCommand(penEnd("s1"), phone);
        const std::string before = test::objectText(hub->model());

        hub->commandRouter().handleCommand(c.command, phone);

        EXPECT_EQ(noticeSeenBy(*hub, phone), c.notice);
        EXPECT_EQ(test::toastText(*hub), c.notice);
        EXPECT_EQ(test::objectText(hub->model()), before);
    }
}

TEST_F(CommandsTest, ImportedImagesAreStoredAndPlacedOnlyFromStrictBase64) {
    const Bytes photo = pngBytes("photo");
    const std::string valid = base64::encode(photo);
    std::string largest = base64::encode(pngBytes(std::string(2'999'991, 'x')));
    ASSERT_EQ(largest.size(), 4'000'000u);
    std::string tooLong = base64::encode(pngBytes(std::string(2'999'993, 'x')));
    ASSERT_GT(tooLong.size(), 4'000'000u);

    struct Case {
        const char* name;
        std::optional<std::string> data;
        std::optional<std::string> imageName;
        std::optional<std::string> stored;  // nullopt: refused with `notice`
        std::string notice;
    };
    const Case cases[] = {
        {"named", valid, "  Diagram ", "Diagram", "Saved Diagram to your Library."},
        {"unnamed", valid, std::nullopt, "Imported image", "Saved Imported image to your Library."},
        {"exactly the longest accepted text", largest, "Big", "Big", "Saved Big to your Library."},
        {"one block longer", tooLong, "Big", std::nullopt, invalidImageText},
        {"absent", std::nullopt, "x", std::nullopt, invalidImageText},
        {"line break inside", valid.substr(0, 8) + "\n" + valid.substr(8), "x", std::nullopt, invalidImageText},
        {"url-safe alphabet", "-_-_", "x", std::nullopt, invalidImageText},
        {"missing padding", valid.substr(0, valid.size() - 1), "x", std::nullopt, invalidImageText},
        {"not an image: the library's own sentence", base64::encode(std::string_view("hello")), "x", std::nullopt,
         invalidImageText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library = std::make_shared<FakeImageLibrary>();
        auto hub = make();
        const auto revision = hub->model().revision();

        hub->commandRouter().handleCommand(Cmd("importImage").name(c.imageName).imageData(c.data), phone);

        EXPECT_EQ(noticeSeenBy(*hub, phone), c.notice);
        if (c.stored) {
            ASSERT_EQ(library->images().size(), 1u);
            const LibraryEntry entry = library->images().front();
            EXPECT_EQ(entry.name, *c.stored);
            ASSERT_TRUE(hub->model().image());
            EXPECT_EQ(hub->model().image()->id, entry.id);
            EXPECT_EQ(hub->model().revision(), revision + 1);
        } else {
            EXPECT_TRUE(library->images().empty());
            EXPECT_FALSE(hub->model().image());
            EXPECT_EQ(hub->model().revision(), revision);
        }
    }
    library = std::make_shared<FakeImageLibrary>();
    auto hub = make();
    hub->commandRouter().handleCommand(Cmd("importImage").imageData(valid), phone);
    ASSERT_EQ(library->images().size(), 1u);
    EXPECT_EQ(library->data(library->images().front().id), photo);
}

TEST_F(CommandsTest, AddingAnImageWithoutShowingItStillReachesTheDevices) {
    auto hub = make();
    hub->libraryController().addImage(pngBytes("photo"), "Photo", false);
    EXPECT_FALSE(hub->model().image());
    EXPECT_EQ(hub->model().revision(), 1);
    EXPECT_EQ(noticeSeenBy(*hub, local), "Saved Photo to your Library.");

    auto bare = make(WithLibrary::no);
    try {
        bare->libraryController().addImage(pngBytes("photo"), "Photo", true);
        ADD_FAILURE() << "stored without a library";
    } catch (const LibraryFailure& failure) {
        EXPECT_EQ(failure.error(), LibraryError::missing);
    }
}

TEST_F(CommandsTest, ShowingAnImageNeedsItInTheLibrary) {
    auto hub = make();
    const LibraryEntry entry = library->add(pngBytes("photo"), "Photo");
    struct Case {
        const char* name;
        std::optional<std::string> id;
        bool shown;
    };
    const Case cases[] = {{"unknown id", "nope", false}, {"no id", std::nullopt, false}, {"kept", entry.id, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto revision = hub->model().revision();
        hub->commandRouter().handleCommand(Cmd("showImage").imageID(c.id), phone);
        EXPECT_EQ(noticeSeenBy(*hub, phone),
                  c.shown ? "Image shown. Drag it on the canvas to move it, pinch to resize." : missingText);
        EXPECT_EQ(hub->model().image().has_value(), c.shown);
        EXPECT_EQ(hub->model().revision(), revision + (c.shown ? 1 : 0));
    }
    EXPECT_EQ(hub->model().image()->id, entry.id);
    EXPECT_EQ(hub->model().image()->x, 0.5);
}

TEST_F(CommandsTest, SavingAnImageRendersTheCanvasOverTheScreenPicture) {
    const std::string nothingText = "Draw, import an image or turn on Live view before saving an image.";
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};

    {
        SCOPED_TRACE("empty canvas without Live view");
        auto hub = make();
        hub->commandRouter().handleCommand(penBegin("s1"), phone);  // not finished: not saved
        hub->commandRouter().handleCommand(Cmd("saveImage").name("x"), local);
        EXPECT_EQ(noticeSeenBy(*hub, local), nothingText);
        EXPECT_TRUE(overlay->requests.empty());
        EXPECT_TRUE(library->images().empty());
    }
    {
        SCOPED_TRACE("a drawing");
        auto hub = make();
        hub->commandRouter().handleCommand(penBegin("s1"), phone);
        hub->commandRouter().handleCommand(penEnd("s1"), phone);
        const auto revision = hub->model().revision();
        hub->commandRouter().handleCommand(Cmd("saveImage").name(" Sketch "), phone);
        ASSERT_EQ(overlay->requests.size(), 1u);
        EXPECT_EQ(overlay->requests[0].background, std::nullopt);
        EXPECT_EQ(overlay->requests[0].width, 1600);
        EXPECT_EQ(overlay->requests[0].spotlight, InkOverlay::SpotlightLayer::leftOut);
        ASSERT_EQ(library->images().size(), 1u);
        EXPECT_EQ(library->data(library->images()[0].id), *overlay->rendered);
        EXPECT_EQ(noticeSeenBy(*hub, phone), "Saved Sketch to your Library. The spotlight isn't included.");
        EXPECT_EQ(hub->model().revision(), revision + 1);
        EXPECT_FALSE(hub->model().image());  // saved, not placed
    }
    {
        SCOPED_TRACE("only a Live view picture, unnamed");
        library = std::make_shared<FakeImageLibrary>();
        overlay->requests.clear();
        auto hub = make();
        test::showLiveFrame(*hub, *live, jpeg);
        hub->commandRouter().handleCommand(Cmd("saveImage"), phone);
        ASSERT_EQ(overlay->requests.size(), 1u);
        EXPECT_EQ(overlay->requests[0].background, jpeg);
        ASSERT_EQ(library->images().size(), 1u);
        EXPECT_EQ(library->images()[0].name.rfind("Drawing ", 0), 0u) << library->images()[0].name;
    }
    {
        SCOPED_TRACE("an unreadable picture leaves the drawing on its own");
        library = std::make_shared<FakeImageLibrary>();
        overlay->requests.clear();
        auto hub = make();
        // A capture whose frame text is not base64.
        FakeLiveView::frame(test::switchLiveViewOn(*hub, *live), jpeg, "%%%");
        hub->commandRouter().handleCommand(Cmd("saveImage").name("x"), phone);
        ASSERT_EQ(overlay->requests.size(), 1u);
        EXPECT_EQ(overlay->requests[0].background, std::nullopt);
        EXPECT_EQ(library->images().size(), 1u);
    }
    {
        SCOPED_TRACE("rendering fails");
        library = std::make_shared<FakeImageLibrary>();
        overlay->rendered = std::nullopt;
        auto hub = make();
        placeImage(*hub);
        const auto revision = hub->model().revision();
        hub->commandRouter().handleCommand(Cmd("saveImage").name("x"), phone);
        EXPECT_EQ(noticeSeenBy(*hub, phone), invalidImageText);
        EXPECT_EQ(library->images().size(), 1u);  // only the placed one
        EXPECT_EQ(hub->model().revision(), revision);
    }
}

TEST_F(CommandsTest, WithoutAnOverlayThereIsNoPictureToZoomIntoNorCanvasToSave) {
    HubServices s = services();
    s.openLibrary = [lib = library] { return lib; };
    s.liveView = live;
    auto hub = Hub::create(std::move(s));
    test::showLiveFrame(*hub, *live, Bytes{0xFF, 0xD8, 0xFF});
    ASSERT_TRUE(hub->liveViewController().preview());

    hub->commandRouter().handleCommand(Cmd("screenZoom").value(2), phone);
    EXPECT_EQ(hub->model().zoom().scale, 1);
    EXPECT_EQ(noticeSeenBy(*hub, phone), "Turn on Live view and wait for your screen to appear before zooming.");

    hub->commandRouter().handleCommand(Cmd("saveImage").name("x"), phone);
    EXPECT_EQ(noticeSeenBy(*hub, phone), invalidImageText);
    EXPECT_TRUE(library->images().empty());
}

TEST_F(CommandsTest, ProjectsSaveAndRestoreTheDrawingAndResetTheOwners) {
    auto hub = make();
    const std::string imageID = placeImage(*hub);
    hub->commandRouter().handleCommand(penBegin("s1"), phone);
    hub->commandRouter().handleCommand(penEnd("s1"), phone);
    hub->commandRouter().handleCommand(Cmd("spotlight").enabled(true), phone);
    hub->commandRouter().handleCommand(Cmd("board").name("white"), phone);
    auto revision = hub->model().revision();

    hub->commandRouter().handleCommand(Cmd("saveProject").name("Lesson"), local);
    EXPECT_EQ(noticeSeenBy(*hub, local), "Project saved with its drawings, image placement and spotlight settings.");
    EXPECT_EQ(hub->model().revision(), revision + 1);
    ASSERT_EQ(library->projects().size(), 1u);
    const std::string projectID = library->projects()[0].id;
    EXPECT_EQ(library->projects()[0].name, "Lesson");
    EXPECT_EQ(toJson(library->savedProject(projectID)), toJson(hub->model().project()));

    hub->commandRouter().handleCommand(Cmd("saveProject"), local);
    ASSERT_EQ(library->projects().size(), 2u);
    EXPECT_EQ(library->projects()[1].name.rfind("Project ", 0), 0u);

    // Everything changes, then the project comes back.
    hub->commandRouter().handleCommand(Cmd("clear"), phone);
    hub->commandRouter().handleCommand(Cmd("spotlight").enabled(false), phone);
    drawingOverTheNetwork(*hub, "phone-2");
    hub->overlayController().zoom().setZoomOwner("phone-2");

    hub->commandRouter().handleCommand(Cmd("loadProject").imageID(projectID), "phone-3");
    EXPECT_EQ(noticeSeenBy(*hub, "phone-3"), "Project restored.");
    EXPECT_EQ(hub->model().strokes().size(), 1u);
    EXPECT_EQ(hub->model().board(), "white");
    ASSERT_TRUE(hub->model().image());
    EXPECT_EQ(hub->model().image()->id, imageID);
    EXPECT_TRUE(hub->model().spotlight().enabled);
    EXPECT_EQ(hub->overlayController().zoom().spotlightOwner(), "phone-3");
    EXPECT_EQ(hub->overlayController().zoom().zoomOwner(), std::nullopt);
    EXPECT_TRUE(hub->deviceApi().inputTimes().empty());

    // A project without a spotlight leaves nobody owning one.
    SavedProject plain;
    const std::string plainID = library->keep(plain, "Plain");
    hub->commandRouter().handleCommand(Cmd("loadProject").imageID(plainID), "phone-3");
    EXPECT_FALSE(hub->model().spotlight().enabled);
    EXPECT_EQ(hub->overlayController().zoom().spotlightOwner(), std::nullopt);
    EXPECT_TRUE(hub->model().strokes().empty());
}

TEST_F(CommandsTest, AProjectThatCannotBeLoadedLeavesTheDrawingAndOwnersAlone) {
    SavedProject newer;
    newer.version = 2;
    const std::string newerID = library->keep(newer, "Newer");
    struct Case {
        const char* name;
        std::optional<std::string> id;
        std::string notice;
    };
    const Case cases[] = {
        {"no id", std::nullopt, missingText},
        {"unknown id", "nope", missingText},
        {"a newer format", newerID,
         "This project was saved by a newer version of Vellora. Update Vellora, then try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hub = make();
        hub->commandRouter().handleCommand(penBegin("s1"), phone);
        hub->commandRouter().handleCommand(penEnd("s1"), phone);
        hub->commandRouter().handleCommand(Cmd("spotlight").enabled(true), phone);
        drawingOverTheNetwork(*hub, phone);
        hub->overlayController().zoom().setZoomOwner(phone);
        const std::string before = test::objectText(hub->model());

        hub->commandRouter().handleCommand(Cmd("loadProject").imageID(c.id), local);

        EXPECT_EQ(noticeSeenBy(*hub, local), c.notice);
        EXPECT_EQ(test::objectText(hub->model()), before);
        EXPECT_EQ(hub->overlayController().zoom().spotlightOwner(), phone);
        EXPECT_EQ(hub->overlayController().zoom().zoomOwner(), phone);
        EXPECT_EQ(hub->deviceApi().inputTimes().size(), 1u);
    }
}

TEST_F(CommandsTest, DeletingAndRenamingLibraryEntries) {
    auto hub = make();
    const std::string placed = placeImage(*hub);
    const LibraryEntry other = library->add(pngBytes("other"), "Other");
    const std::string project = library->keep(SavedProject{}, "Lesson");

    struct Step {
        const char* name;
        InkCommand command;
        std::string notice;  // "" : unchanged
        bool changes;
    };
    const Step steps[] = {
        {"deleting an unknown image says so, and not 'Deleted'", Cmd("deleteImage").imageID("nope"), missingText,
         false},
        {"renaming without a name", Cmd("renameImage").imageID(placed), missingText, false},
        {"renaming without an id", Cmd("renameImage").name("x"), missingText, false},
        {"renaming an unknown project", Cmd("renameProject").imageID("nope").name("x"), missingText, false},
        {"renaming an image: no notice", Cmd("renameImage").imageID(other.id).name("Chart"), "", true},
        {"deleting an image that is not placed", Cmd("deleteImage").imageID(other.id),
         "Deleted Chart from your Library.", true},
        {"renaming a project", Cmd("renameProject").imageID(project).name("Week 2"), "", true},
        {"deleting a project", Cmd("deleteProject").imageID(project), "Deleted Week 2 from your Library.", true},
        {"deleting the placed image takes it off the canvas", Cmd("deleteImage").imageID(placed),
         "Deleted Photo from your Library.", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        hub->showNotice(test::otherNotice());
        const auto revision = hub->model().revision();
        const std::string before = noticeSeenBy(*hub, phone);
        hub->commandRouter().handleCommand(step.command, phone);
        EXPECT_EQ(noticeSeenBy(*hub, phone), step.notice.empty() ? before : step.notice);
        EXPECT_EQ(hub->libraryNotice.get(), test::otherNotice()) << "another device did not ask";
        EXPECT_EQ(hub->model().revision(), revision + (step.changes ? 1 : 0));
        if (step.command.kind == "deleteImage" && step.command.imageID != placed) {
            EXPECT_TRUE(hub->model().image());
        }
    }
    EXPECT_FALSE(hub->model().image());
    EXPECT_TRUE(library->images().empty());
    EXPECT_TRUE(library->projects().empty());
}

TEST_F(CommandsTest, BrowserGuestsMayNotChangeTheLibrary) {
    const std::string browser = "browser-1";
    const InkCommand edits[] = {
        Cmd("deleteImage"),
        Cmd("renameImage").name("Mine"),
        Cmd("deleteProject"),
        Cmd("renameProject").name("Mine"),
    };
    for (InkCommand command : edits) {
        SCOPED_TRACE(command.kind);
        library = std::make_shared<FakeImageLibrary>();
        auto hub = make();
        ASSERT_EQ(test::admissionOf(test::joinAsBrowser(*hub, browser, test::credentialA)), "pending");
        const LibraryEntry image = library->add(pngBytes("photo"), "Photo");
        const std::string project = library->keep(SavedProject{}, "Lesson");
        command.imageID = command.kind.find("Image") != std::string::npos ? image.id : project;
        const Notice notice = hub->libraryNotice.get();

        hub->commandRouter().handleCommand(command, browser);
        EXPECT_EQ(library->images(), (std::vector<LibraryEntry>{image}));
        EXPECT_EQ(library->projects(), (std::vector<LibraryEntry>{{project, "Lesson"}}));
        EXPECT_EQ(hub->libraryNotice.get(), notice);
        EXPECT_EQ(hub->model().revision(), 0);

        // Any other client may.
        hub->commandRouter().handleCommand(command, phone);
        EXPECT_EQ(hub->model().revision(), 1);
    }
}

// ---- Names made from the date ----------------------------------------------------

class TimestampTest : public CommandsTest {
protected:
    void SetUp() override {
        locale_ = icu::Locale::getDefault();
        zone_.reset(icu::TimeZone::createDefault());
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale::getUS(), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale_, status);
        icu::TimeZone::adoptDefault(zone_.release());
    }

private:
    icu::Locale locale_;
    std::unique_ptr<icu::TimeZone> zone_;
};

TEST_F(TimestampTest, NamesCarryTheShortDateAndTimeOfTheHubsClock) {
    clock.setNow(1797262620);  // 2026-12-14 15:37 UTC
    auto hub = make();
    const std::string stamp = hub->libraryController().timestamp("Drawing");
    EXPECT_EQ(stamp.rfind("Drawing 12/14/26, 3:37", 0), 0u) << stamp;
    EXPECT_NE(stamp.find("PM"), std::string::npos) << stamp;

    hub->commandRouter().handleCommand(Cmd("saveProject"), local);
    ASSERT_EQ(library->projects().size(), 1u);
    EXPECT_EQ(library->projects()[0].name, hub->libraryController().timestamp("Project"));
}

TEST_F(TimestampTest, TheExportProposesTheTimeStampAsAFileNameAndSavesNothingItCannotRender) {
    clock.setNow(1767366240);  // 2026-01-02 15:04 UTC
    auto chooser = std::make_shared<test::FakeFileChooser>(loop);
    auto hub = make(WithLibrary::yes, ServiceMode::withoutServices, DesktopServices{.fileChooser = chooser});
    test::TempDir dir;
    chooser->saveAnswer = dir / "drawing.png";
    hub->model().apply(test::penBegin("s"), phone);
    hub->model().apply(test::penEnd("s"), phone);

    // Rendering fails: said, and no dialog is asked for.
    overlay->failing = true;
    hub->libraryController().exportDrawing();
    settle();
    EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::renderFailed));
    EXPECT_TRUE(chooser->suggestedNames.empty());

    overlay->failing = false;
    hub->libraryController().exportDrawing();
    settle();
    ASSERT_EQ(chooser->suggestedNames.size(), 1u);
    const std::string proposed = chooser->suggestedNames[0];
    EXPECT_EQ(proposed.rfind("Vellora drawing 1-2-26, 3.04", 0), 0u) << proposed;
    EXPECT_TRUE(proposed.ends_with("PM.png")) << proposed;
    EXPECT_EQ(test::toastText(*hub), "Exported drawing.png.");
    // A file on the presenter's computer: said to the presenter alone.
    EXPECT_EQ(hub->libraryNotice.get(), Notice::of(Notice::Kind::libraryCaption));
    EXPECT_EQ(test::readFile(dir / "drawing.png"), std::string(overlay->rendered->begin(), overlay->rendered->end()));
}

// Without a dialog there is nowhere to write an export: nothing is drawn
// for one, and nothing is said even where drawing it would fail.
TEST_F(TimestampTest, WithoutADialogTheExportDoesNothing) {
    auto hub = make();
    hub->model().apply(test::penBegin("s"), phone);
    hub->model().apply(test::penEnd("s"), phone);
    overlay->failing = true;
    hub->libraryController().exportDrawing();
    settle();
    EXPECT_EQ(hub->toast.get(), std::nullopt);
}

}  // namespace
}  // namespace vel

// Controllers built without a hub: each gets a context of its own and the
// collaborators its constructor names, as the hub hands them over.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandRouter.h"
#include "app/ControllerContext.h"
#include "app/DesktopServices.h"
#include "app/DeviceRequests.h"
#include "app/LibraryController.h"
#include "app/LiveViewController.h"
#include "app/SlidesController.h"
#include "app/StatusTexts.h"
#include "app/Toolbar.h"
#include "app/ToolbarController.h"
#include "base/Clock.h"
#include "base/PollLoop.h"
#include "connections/participants/ParticipantRegistry.h"
#include "drawing/DrawingModel.h"
#include "support/FakeImageLibrary.h"
#include "support/FakeInkOverlay.h"
#include "support/FakeLiveView.h"
#include "support/FakeSettings.h"
#include "support/FakeSlides.h"
#include "support/HeldQueue.h"
#include "support/InkCommands.h"

namespace vel {
namespace {

class RecordedNotices final : public Notices {
public:
    void showNotice(const Notice& notice) override { shown.push_back(noticeText(notice)); }
    void showPresenterNotice(const Notice& notice) override { shown.push_back(noticeText(notice)); }
    void showOutcome(const std::string&, const Notice& notice) override { shown.push_back(noticeText(notice)); }
    void withdrawOutcome(const std::string&, const Notice&) override {}
    void withdrawOutcomes(const Notice&) override {}
    void stepTaken(const std::string&) override {}
    std::vector<std::string> shown;
};

using test::HeldQueue;

// The device API's answers for a computer without devices.
class NoDevices final : public DeviceRequests {
public:
    bool isBrowserGuest(const std::string&) const override { return false; }
    bool isPlainGuest(const std::string&) const override { return false; }
    ReplyHold holdReply() override { return {}; }
    void stopWatchingInput() override {}
};

class ControllersAloneTest : public ::testing::Test {
protected:
    ControllerContext context(ServiceMode mode) {
        return ControllerContext{mode, loop, clock, settings, willChange, model, participants, notices};
    }

    ManualClock clock;
    PollLoop loop{clock};
    test::FakeSettings settings;
    ChangeNotifier willChange;
    DrawingModel model{clock};
    ParticipantRegistry participants{clock};
    RecordedNotices notices;
};

TEST_F(ControllersAloneTest, ToolbarChangeIsPublishedSentToDevicesAndStoredOnlyWithServices) {
    std::vector<std::string> withoutLaser;
    for (std::string_view tool : toolbar::allTools()) {
        if (tool != "laser") withoutLaser.emplace_back(tool);
    }
    struct Case {
        const char* name;
        ServiceMode mode;
        bool refusingWrites;
        bool stored;
        std::vector<std::string> noticesShown;
    };
    const Case cases[] = {
        {"with services", ServiceMode::withServices, false, true, {}},
        {"without services", ServiceMode::withoutServices, false, false, {}},
        {"with services on a full disk",
         ServiceMode::withServices,
         true,
         false,
         {std::string(userText(SettingsError::unwritable))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = c.refusingWrites ? test::FakeSettings::refusingWrites() : test::FakeSettings();
        notices.shown.clear();
        ToolbarController toolbar(context(c.mode));
        int announced = 0;
        const auto token = willChange.subscribe([&] { ++announced; });
        const std::int64_t revision = model.revision();

        toolbar.toggleTool("laser");
        willChange.unsubscribe(token);

        EXPECT_EQ(toolbar.toolbar.get(), withoutLaser);
        EXPECT_GT(announced, 0);
        // Devices pick the new toolbar up with the next state document.
        EXPECT_EQ(model.revision(), revision + 1);
        EXPECT_EQ(settings.value(toolbar::itemsKey).has_value(), c.stored);
        EXPECT_EQ(notices.shown, c.noticesShown);
    }
}

TEST_F(ControllersAloneTest, RouterHandsAFeaturesKindsToItAndEverythingElseToTheDrawing) {
    // The directory a hub would be, holding one feature.
    class OneFeature final : public FeatureDirectory {
    public:
        explicit OneFeature(FeatureController& feature) : feature_(feature) {}
        FeatureController* featureFor(std::string_view kind) const override {
            for (std::string_view handled : feature_.commandKinds()) {
                if (handled == kind) return &feature_;
            }
            return nullptr;
        }
        void collectClientsInFeatures(std::set<std::string>& ids) const override { feature_.collectClients(ids); }
        void forgetClientInFeatures(const std::string& client) override { feature_.forgetClient(client); }

    private:
        FeatureController& feature_;
    };
    auto remote = std::make_shared<test::FakeSlides>();
    SlidesController slides(context(ServiceMode::withServices), remote);
    const OneFeature directory(slides);
    CommandRouter router(directory, model);

    router.handleCommand(test::ink::command("slideNext"), "phone");
    router.handleCommand(test::ink::begin(test::ink::stroke("s1", "pen", "#000000", 3, {InkPoint{}})), "phone");

    ASSERT_EQ(remote->steps.size(), 1u);
    EXPECT_EQ(remote->steps[0].kind, "slideNext");
    EXPECT_EQ(remote->steps[0].device, "phone");
    // The stroke is the drawing's, and the remote never saw it.
    EXPECT_EQ(model.drafts().count("phone"), 1u);
}

TEST_F(ControllersAloneTest, SlidesRemoteChangesAreAnnouncedUntilTheControllerIsGone) {
    auto remote = std::make_shared<test::FakeSlides>();
    int announced = 0;
    int told = 0;
    willChange.subscribe([&] { ++announced; });
    {
        SlidesController slides(context(ServiceMode::withServices), remote);
        slides.onSlidesChanged.listen([&] { ++told; });
        slides.listen();
        remote->announceChange();
        EXPECT_EQ(announced, 1);
        EXPECT_EQ(told, 1);
    }
    // The remote outlives the controller; its report then goes nowhere.
    remote->announceChange();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(told, 1);
}

TEST_F(ControllersAloneTest, LibraryWorkAwayFromTheLoopLandsOnlyWhileItsControllerLives) {
    // Enough of a PNG for the library to take it as one.
    const Bytes picture{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    struct Case {
        const char* name;
        bool controllerStays;
        std::size_t stored;
        std::vector<std::string> noticesShown;
    };
    const Case cases[] = {
        {"controller stays", true, 1, {"Saved Sketch to your Library."}},
        // The work finishes after the controller went: nothing is stored,
        // shown or said, and nothing reaches the controller that is gone.
        {"controller gone", false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.shown.clear();
        auto shelf = std::make_shared<test::FakeImageLibrary>();
        auto images = std::make_shared<HeldQueue>();
        DesktopServices desktop;
        desktop.imageQueue = images;
        auto overlay = std::make_shared<test::FakeInkOverlay>();
        LiveViewController liveView(context(ServiceMode::withoutServices), overlay,
                                    std::make_shared<test::FakeLiveView>());
        NoDevices devices;
        auto library = std::make_unique<LibraryController>(context(ServiceMode::withoutServices), desktop, overlay,
                                                           liveView, devices, [shelf] { return shelf; });
        library->open();

        const std::int64_t revision = model.revision();
        library->addImageLater(picture, "Sketch", true);
        ASSERT_EQ(images->tasks.size(), 1u);
        if (!c.controllerStays) library.reset();
        images->runAll();
        loop.runOnce(0);

        EXPECT_EQ(shelf->images().size(), c.stored);
        // Shown on the canvas only when stored.
        EXPECT_EQ(model.revision() > revision, c.stored > 0);
        EXPECT_EQ(notices.shown, c.noticesShown);
    }
}

}  // namespace
}  // namespace vel

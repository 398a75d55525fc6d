// Controllers built without a hub: each gets a context of its own and the
// collaborators its constructor names, as the hub hands them over.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandRouter.h"
#include "app/ControllerContext.h"
#include "app/SlidesController.h"
#include "app/Toolbar.h"
#include "app/ToolbarController.h"
#include "base/Clock.h"
#include "base/PollLoop.h"
#include "connections/participants/ParticipantRegistry.h"
#include "drawing/DrawingModel.h"
#include "support/FakeSettings.h"
#include "support/FakeSlides.h"
#include "support/InkCommands.h"

namespace vel {
namespace {

class RecordedNotices final : public Notices {
public:
    void showNotice(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

class ControllersAloneTest : public ::testing::Test {
protected:
    ControllerContext context(ServiceMode mode) {
        return ControllerContext{mode, loop, clock, settings, willChange, model, participants, notices};
    }

    ManualClock clock;
    PollLoop loop{clock};
    testing::FakeSettings settings;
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
        settings = c.refusingWrites ? testing::FakeSettings::refusingWrites() : testing::FakeSettings();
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
    auto remote = std::make_shared<testing::FakeSlides>();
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
    auto remote = std::make_shared<testing::FakeSlides>();
    int announced = 0;
    int told = 0;
    willChange.subscribe([&] { ++announced; });
    {
        SlidesController slides(context(ServiceMode::withServices), remote);
        slides.onSlidesChanged = [&] { ++told; };
        slides.listen();
        remote->onChange();
        EXPECT_EQ(announced, 1);
        EXPECT_EQ(told, 1);
    }
    // The remote outlives the controller; its report then goes nowhere.
    remote->onChange();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace vel

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/Hub.h"
#include "app/ToolbarController.h"
#include "support/HubFixture.h"

namespace vel {
namespace {

using test::HubFixture;
using Tools = std::vector<std::string>;

class ToolbarHubTest : public ::testing::Test, public HubFixture {};

TEST_F(ToolbarHubTest, EveryChangeReachesTheDevicesAndIsStoredOnlyWithServices) {
    struct Case {
        const char* name;
        Tools start;
        std::function<void(Hub&)> operation;
        Tools toolbar;
        // Whether devices are told: every replacement is, even an unchanged
        // list; an operation that does nothing is not.
        bool told;
        bool chosen;
    };
    const Case cases[] = {
        {"set: unknown ids and repeats dropped",
         toolbar::allTools(),
         [](Hub& hub) {
             hub.toolbarController().setToolbar({"text", "pen", "brush", "text", "laser"});
         },
         {"text", "pen", "laser"},
         true,
         false},
        {"set to nothing leaves the pen",
         {"laser"},
         [](Hub& hub) { hub.toolbarController().setToolbar({}); },
         {"pen"},
         true,
         false},
        {"toggling on appends",
         {"pen", "laser"},
         [](Hub& hub) { hub.toolbarController().toggleTool("zoom"); },
         {"pen", "laser", "zoom"},
         true,
         false},
        {"toggling off the last tool leaves the pen",
         {"laser"},
         [](Hub& hub) { hub.toolbarController().toggleTool("laser"); },
         {"pen"},
         true,
         false},
        {"moving the first tool up keeps the order but still tells",
         {"pen", "laser"},
         [](Hub& hub) { hub.toolbarController().moveTool("pen", -1); },
         {"pen", "laser"},
         true,
         false},
        {"moving far down goes to the end",
         {"pen", "laser", "zoom"},
         [](Hub& hub) { hub.toolbarController().moveTool("pen", 100); },
         {"laser", "zoom", "pen"},
         true,
         false},
        {"moving a tool that is not there does nothing",
         {"pen", "laser"},
         [](Hub& hub) { hub.toolbarController().moveTool("zoom", 1); },
         {"pen", "laser"},
         false,
         false},
        {"a use case, in canonical order",
         {"pen"},
         [](Hub& hub) { hub.toolbarController().chooseUseCases({"teaching"}); },
         {"pen", "highlighter", "shapes", "eraser", "text", "board", "timer"},
         true,
         true},
        {"no use case means every tool",
         {"pen"},
         [](Hub& hub) { hub.toolbarController().chooseUseCases({"painting"}); },
         toolbar::allTools(),
         true,
         true},
        {"finishing the choice keeps the tools",
         {"pen", "laser"},
         [](Hub& hub) { hub.toolbarController().finishToolChoice(); },
         {"pen", "laser"},
         false,
         true},
    };
    for (ServiceMode mode : {ServiceMode::withoutServices, ServiceMode::withServices}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == ServiceMode::withServices ? ", with services" : ""));
            settings = test::FakeSettings();
            settings.put(toolbar::itemsKey, Json(c.start));
            settings.put(toolbar::chosenKey, Json(false));
            auto hub = makeHub(mode);
            // With services the hub starts from the stored toolbar, not yet
            // chosen; without, from every tool, chosen, which the presenter
            // then narrows.
            const bool stored = mode == ServiceMode::withServices;
            if (!stored) hub->toolbarController().setToolbar(c.start);
            ASSERT_EQ(hub->toolbarController().toolbar.get(), c.start);
            ASSERT_EQ(hub->toolbarController().toolbarChosen.get(), !stored);
            const bool chosen = !stored || c.chosen;
            const auto revision = hub->model().revision();
            int announced = 0;
            hub->willChange.subscribe([&] { ++announced; });
            const int writes = settings.writes;

            c.operation(*hub);

            EXPECT_EQ(hub->toolbarController().toolbar.get(), c.toolbar);
            EXPECT_EQ(hub->toolbarController().toolbarChosen.get(), chosen);
            EXPECT_EQ(hub->model().revision(), revision + (c.told ? 1 : 0));
            EXPECT_EQ(announced > 0, c.told || (stored && c.chosen));
            if (mode == ServiceMode::withoutServices) {
                EXPECT_EQ(settings.writes, writes);
                continue;
            }
            EXPECT_EQ(settings.value(toolbar::itemsKey), Json(c.told ? c.toolbar : c.start));
            EXPECT_EQ(settings.value(toolbar::chosenKey), Json(c.chosen));
        }
    }
}

TEST_F(ToolbarHubTest, TheChoiceMadeOnFirstLaunchIsWhatTheNextStartShows) {
    auto first = makeHub(ServiceMode::withServices);
    EXPECT_FALSE(first->toolbarController().toolbarChosen.get());
    EXPECT_EQ(first->toolbarController().currentUseCase(), std::optional<std::string_view>("every"));

    first->toolbarController().chooseUseCases({"demos"});
    first->toolbarController().moveTool("zoom", -1);
    const Tools chosen = first->toolbarController().toolbar.get();
    EXPECT_EQ(first->toolbarController().currentUseCase(), std::nullopt);  // reordered by hand
    first.reset();

    auto next = makeHub(ServiceMode::withServices);
    EXPECT_EQ(next->toolbarController().toolbar.get(), chosen);
    EXPECT_TRUE(next->toolbarController().toolbarChosen.get());
    next->toolbarController().chooseUseCases({"demos"});
    EXPECT_EQ(next->toolbarController().currentUseCase(), std::optional<std::string_view>("demos"));
    next->toolbarController().chooseUseCases({"presenting", "demos"});
    EXPECT_EQ(next->toolbarController().toolbar.get(), (Tools{"pen", "highlighter", "shapes", "arrow", "laser", "step",
                                                              "text", "spotlight", "zoom", "timer", "screenshot"}));
    EXPECT_EQ(next->toolbarController().currentUseCase(), std::nullopt);

    // A hub without services neither reads nor changes what is stored.
    auto plain = makeHub(ServiceMode::withoutServices);
    EXPECT_EQ(plain->toolbarController().toolbar.get(), toolbar::allTools());
    EXPECT_TRUE(plain->toolbarController().toolbarChosen.get());
    plain->toolbarController().setToolbar({"pen"});
    auto last = makeHub(ServiceMode::withServices);
    EXPECT_EQ(last->toolbarController().toolbar.get(), next->toolbarController().toolbar.get());
}

TEST_F(ToolbarHubTest, AToolbarThatCannotBeSavedStillAppliesAndTheNoticeSaysSo) {
    test::FakeSettings refusing = test::FakeSettings::refusingWrites();
    auto hub = Hub::create(services(ServiceMode::withServices, refusing));

    hub->toolbarController().chooseUseCases({"drawing"});
    EXPECT_EQ(hub->toolbarController().currentUseCase(), std::optional<std::string_view>("drawing"));
    EXPECT_TRUE(hub->toolbarController().toolbarChosen.get());
    EXPECT_EQ(hub->toast.get(), Notice::failed(SettingsError::unwritable));
    EXPECT_EQ(hub->libraryNotice.get(), Notice::of(Notice::Kind::libraryCaption))
        << "the devices' notice is no place for it";
}

}  // namespace
}  // namespace vel

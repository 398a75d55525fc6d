#include "app/Toolbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

#include "base/MemorySettings.h"

namespace vel {
namespace {

using Tools = std::vector<std::string>;

const Tools kAll = toolbar::allTools();

TEST(ToolbarTables, ToolsAndUseCasesAreConsistent) {
    ASSERT_EQ(kAll.size(), tool::table.size());
    // Every feature a tool waits for is one this computer offers, or devices
    // would never show it.
    for (const Tool& row : toolbar::toolItems()) {
        if (row.feature.empty()) continue;
        const auto features = toolbar::features();
        EXPECT_NE(std::find(features.begin(), features.end(), row.feature), features.end()) << row.id;
    }
    ASSERT_EQ(toolbar::useCases().size(), 4u);
    for (const auto& useCase : toolbar::useCases()) {
        SCOPED_TRACE(std::string(useCase.id));
        EXPECT_FALSE(useCase.tools.empty());
        for (auto tool : useCase.tools) EXPECT_TRUE(toolbar::isToolID(tool)) << tool;
        EXPECT_EQ(toolbar::useCaseSymbol(useCase.id), useCase.symbol);
    }
    EXPECT_EQ(toolbar::useCaseSymbol("drawing"), "paintbrush.pointed");
    EXPECT_EQ(toolbar::useCaseSymbol("every"), std::nullopt);
    EXPECT_EQ(toolbar::features().size(), 10u);
    EXPECT_EQ(toolbar::features().back(), "toolbar");
    ASSERT_EQ(toolbar::troubleshootingSteps().size(), 7u);
    EXPECT_EQ(toolbar::troubleshootingSteps()[4],
              "School, office or café Wi-Fi often blocks this. Turn on a phone hotspot and join it on both devices.");
}

// One operation from a starting toolbar.
struct OperationCase {
    const char* name;
    Tools start;
    std::function<ToolbarOutcome(Toolbar&, Settings*)> operation;
    Tools expected;
    ToolbarUpdate update;
    std::optional<std::string_view> useCase;
};

class ToolbarOperation : public ::testing::TestWithParam<OperationCase> {};

TEST_P(ToolbarOperation, ChangesToolsAndSavesThem) {
    const auto& c = GetParam();
    Toolbar toolbar;
    toolbar.tools = c.start;
    MemorySettings store;
    ToolbarOutcome outcome = c.operation(toolbar, &store);
    EXPECT_EQ(toolbar.tools, c.expected);
    EXPECT_EQ(outcome.update, c.update);
    EXPECT_EQ(outcome.saveError, std::nullopt);
    EXPECT_EQ(toolbar.currentUseCase(), c.useCase);
    if (c.update == ToolbarUpdate::set) {
        EXPECT_EQ(store.value(toolbar::itemsKey), Json(c.expected));
    } else {
        EXPECT_EQ(store.value(toolbar::itemsKey), std::nullopt);
    }

    // An owner that does not save preferences gets the same toolbar.
    Toolbar unsaved;
    unsaved.tools = c.start;
    EXPECT_EQ(c.operation(unsaved, nullptr).update, c.update);
    EXPECT_EQ(unsaved.tools, c.expected);
}

auto setTo(Tools ids) {
    return [ids](Toolbar& t, Settings* s) { return t.set(ids, s); };
}
auto toggle(std::string id) {
    return [id](Toolbar& t, Settings* s) { return t.toggle(id, s); };
}
auto move(std::string id, int by) {
    return [id, by](Toolbar& t, Settings* s) { return t.move(id, by, s); };
}
auto choose(std::set<std::string, std::less<>> ids) {
    return [ids](Toolbar& t, Settings* s) { return t.chooseUseCases(ids, s); };
}

constexpr auto kSet = ToolbarUpdate::set;
constexpr auto kNone = ToolbarUpdate::none;

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolbarOperation,
    ::testing::Values(
        OperationCase{"setEmpty", kAll, setTo({}), {"pen"}, kSet, std::nullopt},
        OperationCase{"setUnknownOnly", kAll, setTo({"brush", "PEN", ""}), {"pen"}, kSet, std::nullopt},
        OperationCase{"setDropsRepeats",
                      kAll,
                      setTo({"text", "pen", "text", "laser"}),
                      {"text", "pen", "laser"},
                      kSet,
                      std::nullopt},
        OperationCase{"setSameListStillSets", kAll, setTo(kAll), kAll, kSet, "every"},
        OperationCase{"toggleOffLastTool", {"laser"}, toggle("laser"), {"pen"}, kSet, std::nullopt},
        OperationCase{"toggleOffOnlyPen", {"pen"}, toggle("pen"), {"pen"}, kSet, std::nullopt},
        OperationCase{
            "toggleOnAppends", {"pen", "laser"}, toggle("zoom"), {"pen", "laser", "zoom"}, kSet, std::nullopt},
        OperationCase{
            "toggleOffRemovesEveryCopy", {"pen", "laser", "pen"}, toggle("pen"), {"laser"}, kSet, std::nullopt},
        OperationCase{"toggleUnknown", {"pen", "laser"}, toggle("brush"), {"pen", "laser"}, kSet, std::nullopt},
        OperationCase{
            "moveFirstUp", {"pen", "laser", "zoom"}, move("pen", -1), {"pen", "laser", "zoom"}, kSet, std::nullopt},
        OperationCase{
            "moveDown", {"pen", "laser", "zoom"}, move("pen", 1), {"laser", "pen", "zoom"}, kSet, std::nullopt},
        OperationCase{
            "moveFarDown", {"pen", "laser", "zoom"}, move("pen", 100), {"laser", "zoom", "pen"}, kSet, std::nullopt},
        OperationCase{
            "moveLastUp", {"pen", "laser", "zoom"}, move("zoom", -1), {"pen", "zoom", "laser"}, kSet, std::nullopt},
        OperationCase{"moveExtremeOffsets",
                      {"pen", "laser", "zoom"},
                      move("laser", INT_MIN),
                      {"laser", "pen", "zoom"},
                      kSet,
                      std::nullopt},
        OperationCase{"moveAbsent", {"pen", "laser"}, move("zoom", 1), {"pen", "laser"}, kNone, std::nullopt},
        OperationCase{"chooseTeaching",
                      kAll,
                      choose({"teaching"}),
                      {"pen", "highlighter", "shapes", "eraser", "text", "board", "timer"},
                      kSet,
                      "teaching"},
        OperationCase{"chooseEachPresenting",
                      kAll,
                      choose({"presenting"}),
                      {"pen", "highlighter", "arrow", "laser", "spotlight", "zoom", "timer"},
                      kSet,
                      "presenting"},
        OperationCase{"chooseDemos",
                      kAll,
                      choose({"demos"}),
                      {"highlighter", "shapes", "arrow", "step", "text", "spotlight", "zoom", "screenshot"},
                      kSet,
                      "demos"},
        OperationCase{"chooseDrawing",
                      kAll,
                      choose({"drawing"}),
                      {"pen", "highlighter", "shapes", "eraser", "laser", "text", "image", "board"},
                      kSet,
                      "drawing"},
        OperationCase{"chooseTwo",
                      {"pen"},
                      choose({"presenting", "demos"}),
                      {"pen", "highlighter", "shapes", "arrow", "laser", "step", "text", "spotlight", "zoom", "timer",
                       "screenshot"},
                      kSet,
                      std::nullopt},
        OperationCase{"chooseEmpty", {"pen"}, choose({}), kAll, kSet, "every"},
        OperationCase{"chooseUnknown", {"pen"}, choose({"every", "cooking"}), kAll, kSet, "every"},
        OperationCase{"reorderedUseCaseMatchesNone",
                      kAll,
                      setTo({"highlighter", "pen", "shapes", "eraser", "text", "board", "timer"}),
                      {"highlighter", "pen", "shapes", "eraser", "text", "board", "timer"},
                      kSet,
                      std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Toolbar, ChoosingMarksTheChoiceMadeAndSavesIt) {
    Toolbar toolbar;
    toolbar.chosen = false;
    MemorySettings store;
    toolbar.chooseUseCases({"teaching"}, &store);
    EXPECT_TRUE(toolbar.chosen);
    EXPECT_EQ(store.value(toolbar::chosenKey), Json(true));

    Toolbar other;
    other.chosen = false;
    other.tools = {"laser"};
    MemorySettings otherStore;
    EXPECT_EQ(other.finishChoice(&otherStore).update, ToolbarUpdate::none);
    EXPECT_TRUE(other.chosen);
    EXPECT_EQ(other.tools, Tools{"laser"});
    EXPECT_EQ(otherStore.value(toolbar::chosenKey), Json(true));
    EXPECT_EQ(otherStore.value(toolbar::itemsKey), std::nullopt);
}

struct StoredCase {
    const char* name;
    std::optional<Json> items;
    std::optional<Json> chosen;
    Tools expectedTools;
    bool expectedChosen;
};

class ToolbarStored : public ::testing::TestWithParam<StoredCase> {};

TEST_P(ToolbarStored, ReadsOnlyWellFormedValues) {
    const auto& c = GetParam();
    MemorySettings store;
    if (c.items) store.setValue(toolbar::itemsKey, *c.items);
    if (c.chosen) store.setValue(toolbar::chosenKey, *c.chosen);
    Toolbar toolbar = Toolbar::stored(store);
    EXPECT_EQ(toolbar.tools, c.expectedTools);
    EXPECT_EQ(toolbar.chosen, c.expectedChosen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolbarStored,
    ::testing::Values(
        StoredCase{"firstLaunch", std::nullopt, std::nullopt, kAll, false},
        StoredCase{"storedList", Json::parse(R"(["laser","pen"])"), Json(true), {"laser", "pen"}, true},
        StoredCase{"repeatsKept", Json::parse(R"(["pen","pen","laser"])"), Json(false), {"pen", "pen", "laser"}, false},
        StoredCase{"unknownDropped", Json::parse(R"(["brush","zoom","Pen"])"), std::nullopt, {"zoom"}, false},
        StoredCase{"onlyUnknown", Json::parse(R"(["brush","cooking"])"), Json(true), kAll, true},
        StoredCase{"emptyList", Json::array(), Json(true), kAll, true},
        StoredCase{"notAList", Json("pen"), Json(true), kAll, true},
        StoredCase{"mixedKinds", Json::parse(R"(["pen",3,"laser"])"), Json(true), kAll, true},
        StoredCase{"objectInstead", Json::parse(R"({"pen":true})"), Json(true), kAll, true},
        StoredCase{"chosenAsNumber", std::nullopt, Json(1), kAll, false},
        StoredCase{"chosenAsString", std::nullopt, Json("true"), kAll, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel

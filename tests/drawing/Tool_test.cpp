#include "drawing/Tool.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "DrawingModelFixture.h"

namespace vel::test {
namespace {

// Devices, stored toolbars and the fade settings name tools by these ids, and
// a device that has not chosen shows them in this order: the one place that
// spells them out.
TEST(ToolTable, IdsAndOrderAreTheOnesDevicesKnow) {
    std::vector<std::string_view> ids;
    for (const Tool& row : tool::table) ids.push_back(row.id);
    EXPECT_EQ(ids,
              (std::vector<std::string_view>{"pen", "highlighter", "shapes", "arrow", "eraser", "laser", "step", "text",
                                             "spotlight", "image", "zoom", "board", "timer", "screenshot"}));
    EXPECT_EQ((std::vector<std::string_view>(tool::fadeGroups.begin(), tool::fadeGroups.end())),
              (std::vector<std::string_view>{"pen", "highlighter", "shapes", "arrow", "step", "text"}));
}

// The library lives on the computer and goes only over channels that may
// reach it: a page on the any-browser link is never offered the picture tool,
// and it knows which tool that is only from this trait.
TEST(ToolTable, OnlyTheImageToolNeedsAChannelThatMayReachTheLibrary) {
    std::vector<std::string_view> secureOnly;
    for (const Tool& row : tool::table) {
        if (row.reach == ToolReach::secureOnly) secureOnly.push_back(row.id);
    }
    EXPECT_EQ(secureOnly, (std::vector<std::string_view>{"image"}));
}

TEST(ToolTable, EveryRowIsCompleteAndItsOwn) {
    std::set<std::string_view> ids, strokeKinds, titles;
    for (const Tool& row : tool::table) {
        SCOPED_TRACE(std::string(row.id));
        EXPECT_TRUE(ids.insert(row.id).second);
        EXPECT_TRUE(titles.insert(row.title).second);
        EXPECT_FALSE(row.shortTitle.empty());
        EXPECT_FALSE(row.symbol.empty());
        // A fade row needs its title, and only tools with lasting marks fade.
        EXPECT_EQ(row.fade == ToolFade::canFade, !row.fadeTitle.empty());
        if (row.fade == ToolFade::canFade) {
            EXPECT_EQ(row.marks, ToolMarks::lasting);
        }
        for (std::string_view kind : row.strokes) {
            EXPECT_TRUE(strokeKinds.insert(kind).second) << kind << " belongs to two tools";
            EXPECT_EQ(tool::ofStroke(kind), &row);
        }
        EXPECT_EQ(tool::find(row.id), &row);
    }
    EXPECT_EQ(tool::find("Pen"), nullptr);
    EXPECT_EQ(tool::find(""), nullptr);
}

// The model draws what the table lists and nothing else: each stroke kind of a
// tool begins and commits, fades with its tool's group, and only a trail
// keeps its newest points.
TEST_F(DrawingModelTest, BeginsEveryStrokeKindOfTheTableAndFadesItWithItsTool) {
    model.setFadePreferences(everyGroupFading());
    std::size_t committed = 0;
    for (const Tool& row : tool::table) {
        for (std::string_view kind : row.strokes) {
            SCOPED_TRACE(std::string(kind));
            const std::string id = "s-" + std::string(kind);
            ASSERT_TRUE(apply(begin(stroke(id, std::string(kind), 100))));
            ASSERT_TRUE(apply(end(id)));
            EXPECT_EQ(DrawingModel::fadeGroup(kind), row.id);
            if (row.marks == ToolMarks::trail) {
                EXPECT_EQ(model.strokes().size(), committed) << "a trail is never kept";
                continue;
            }
            ++committed;
            ASSERT_EQ(model.strokes().size(), committed);
            EXPECT_EQ(model.strokes().back().expiresAt.has_value(), row.fade == ToolFade::canFade);
        }
    }
    for (const char* notBegun : {"text", "shapes", "eraser", "brush", "Pen", ""}) {
        EXPECT_FALSE(apply(begin(stroke("x", notBegun)))) << notBegun;
        EXPECT_EQ(DrawingModel::fadeGroup(notBegun), notBegun);
    }
}

}  // namespace
}  // namespace vel::test

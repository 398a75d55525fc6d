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

// What the rest of the program reads of a row must fit together, or a new
// row would be drawn, sent or erased in a way no layer expects.
TEST(ToolTable, EachRowsShapeFitsWhatItLeaves) {
    for (const Tool& row : tool::table) {
        SCOPED_TRACE(std::string(row.id));
        EXPECT_GE(row.lineScale, 1);
        if (row.shape == ToolShape::textBox) {
            EXPECT_TRUE(row.strokes.empty()) << "a text is placed, never begun";
        } else {
            EXPECT_EQ(row.shape == ToolShape::none, row.strokes.empty()) << "strokes need a shape, and only they";
        }
        EXPECT_EQ(row.marks == ToolMarks::none, row.shape == ToolShape::none);
        if (row.marks == ToolMarks::trail) {
            EXPECT_EQ(row.shape, ToolShape::path);
        }
        // A button that acts at once shows no controls; every other tool
        // shows at least a hint of what it does.
        EXPECT_EQ(row.control == ToolControl::action, row.options.empty());
        std::set<std::string_view> options(row.options.begin(), row.options.end());
        EXPECT_EQ(options.size(), row.options.size()) << "a control named twice";
        EXPECT_EQ(options.contains("shape"), row.strokes.size() > 1) << "a choice of stroke kinds needs its control";
    }
}

// A mark in a document names its kind; every layer finds its tool from it.
TEST(ToolTable, AMarksKindLeadsToItsTool) {
    struct Case {
        std::string_view kind;
        std::string_view tool;  // empty: no tool's mark
        ToolShape shape;
    };
    const Case cases[] = {
        {"pen", "pen", ToolShape::path},
        {"highlighter", "highlighter", ToolShape::path},
        {"rectangle", "shapes", ToolShape::endPoints},
        {"line", "shapes", ToolShape::endPoints},
        {"arrow", "arrow", ToolShape::endPoints},
        {"laser", "laser", ToolShape::path},
        {"step", "step", ToolShape::badge},
        {"text", "text", ToolShape::textBox},
        // Tools that leave no mark of points, and kinds no tool leaves.
        {"shapes", "", ToolShape::none},
        {"spotlight", "", ToolShape::none},
        {"eraser", "", ToolShape::none},
        {"Text", "", ToolShape::none},
        {"", "", ToolShape::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind));
        const Tool* owner = tool::ofMark(c.kind);
        EXPECT_EQ(owner ? owner->id : std::string_view{}, c.tool);
        EXPECT_EQ(tool::shapeOf(c.kind), c.shape);
    }
}

// What the model keeps of a mark follows its shape: all the points of a path
// or of end points (a device sends only the newest between them), the last
// point alone of a badge.
TEST_F(DrawingModelTest, KeepsThePointsEachShapeIsDrawnFrom) {
    for (const Tool& row : tool::table) {
        if (row.marks != ToolMarks::lasting) continue;
        for (std::string_view kind : row.strokes) {
            SCOPED_TRACE(std::string(kind));
            const std::string id = "k-" + std::string(kind);
            ASSERT_TRUE(apply(begin(stroke(id, std::string(kind), 3))));
            ASSERT_TRUE(apply(end(id)));
            const InkStroke& kept = model.strokes().back();
            ASSERT_EQ(kept.id, id);
            EXPECT_EQ(kept.points.size(), row.shape == ToolShape::badge ? 1u : 3u);
            EXPECT_EQ(kept.text.has_value(), row.shape == ToolShape::badge) << "only a badge carries its label";
        }
    }
}

// The model draws what the table lists and nothing else: each stroke kind of a
// tool begins and commits, fades with its tool's group, and only a trail
// keeps its newest points.
TEST_F(DrawingModelTest, BeginsEveryStrokeKindOfTheTableAndFadesItWithItsTool) {
    setFading(model, everyGroupFading());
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

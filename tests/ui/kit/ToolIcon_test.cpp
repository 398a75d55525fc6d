#include "ui/kit/ToolIcon.h"

#include <gtest/gtest.h>

#include <set>

#include "app/Toolbar.h"
#include "ui/kit/SymbolCatalog.h"
#include "ui/kit/ToolChoice.h"

namespace vel::kit {
namespace {

struct TitleCase {
    const char* id;
    const char* title;
    const char* shortTitle;
    const char* symbol;
};

class ToolTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ToolTitleTest, TitlesAndSymbols) {
    const TitleCase& c = GetParam();
    EXPECT_EQ(tool_icon::title(c.id), c.title);
    EXPECT_EQ(tool_icon::shortTitle(c.id), c.shortTitle);
    EXPECT_EQ(tool_icon::symbol(c.id), c.symbol);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, ToolTitleTest,
    ::testing::Values(TitleCase{"laser", "Laser pointer", "Laser", "smallcircle.filled.circle"},
                      TitleCase{"pen", "Pen", "Pen", "pencil.tip"},
                      TitleCase{"highlighter", "Highlighter", "Highlight", "highlighter"},
                      TitleCase{"step", "Numbered steps", "Steps", "1.circle"},
                      TitleCase{"board", "Whiteboard", "Board", "rectangle.and.pencil.and.ellipsis"},
                      TitleCase{"screenshot", "Copy screenshot", "Screenshot", "camera.viewfinder"},
                      TitleCase{"pencil", "pencil", "pencil", ""}, TitleCase{"", "", "", ""}));

TEST(SymbolCatalogTest, EveryNameIsMappedOnceAndEveryToolAndUseCaseSymbolIsThere) {
    std::set<std::string_view> names;
    std::set<char32_t> codepoints;
    for (const SymbolRow& row : symbols::rows()) {
        EXPECT_TRUE(names.insert(row.name).second) << "twice: " << row.name;
        EXPECT_TRUE(codepoints.insert(row.codepoint).second) << "two names share the glyph of " << row.name;
        EXPECT_TRUE(row.codepoint >= 0xE000 && row.codepoint <= 0xF8FF) << row.name << " is not an icon code point";
    }
    for (const Tool& tool : tool_icon::rows())
        EXPECT_TRUE(symbols::codepoint(tool.symbol)) << tool.id << ": " << tool.symbol;
    for (const UseCase& u : toolbar::useCases()) EXPECT_TRUE(symbols::codepoint(u.symbol)) << u.id;
    for (const char* kit : {"chevron.down", "checkmark", "checkmark.circle.fill", "circle", "star"})
        EXPECT_TRUE(symbols::codepoint(kit)) << kit;
}

TEST(SymbolCatalogTest, AnUnknownNameDrawsTheFallbackRing) {
    EXPECT_EQ(symbols::glyph("no.such.symbol"), symbols::glyph(symbols::fallbackName));
    EXPECT_EQ(symbols::glyph("chevron.down"), "\xEE\x97\x8F");  // U+E5CF
}

std::vector<UseCaseRow> hubUseCases() {
    std::vector<UseCaseRow> rows;
    for (const UseCase& u : toolbar::useCases()) {
        UseCaseRow row{std::string(u.id), std::string(u.title), std::string(u.detail), {}, std::string(u.symbol)};
        for (std::string_view t : u.tools) row.tools.emplace_back(t);
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(ToolChoiceTest, TilesShowTheHubsUseCasesAndFollowTheTicks) {
    ToolChoice choice(hubUseCases());
    EXPECT_FALSE(choice.canUseChosen()) << "nothing ticked: Use These Tools is disabled";
    EXPECT_TRUE(ToolChoice::everyTool().empty()) << "Show Every Tool asks for every tool";

    auto tiles = choice.tiles();
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[0].title, "Presenting");
    EXPECT_EQ(tiles[0].titleSymbol, "play.rectangle");
    EXPECT_EQ(tiles[0].detail, "Talks, slides and meetings");
    EXPECT_EQ(tiles[0].toolsLine, "Pen, Laser pointer, Spotlight, Zoom, Arrow, Highlighter, Timer");
    EXPECT_EQ(tiles[0].tickSymbol, "circle");
    EXPECT_EQ(tiles[0].fill, Swatch::paper);
    EXPECT_EQ(tiles[0].borderWidth, 1);

    choice.toggle("presenting");
    choice.toggle("teaching");
    EXPECT_TRUE(choice.canUseChosen());
    EXPECT_EQ(choice.chosen(), (std::set<std::string>{"presenting", "teaching"}));
    tiles = choice.tiles();
    EXPECT_TRUE(tiles[0].ticked);
    EXPECT_EQ(tiles[0].tickSymbol, "checkmark.circle.fill");
    EXPECT_EQ(tiles[0].tickColour, Swatch::blueInk);
    EXPECT_EQ(tiles[0].fill, Swatch::blue);
    EXPECT_DOUBLE_EQ(tiles[0].fillOpacity, 0.35);
    EXPECT_EQ(tiles[0].border, Swatch::blueInk);
    EXPECT_EQ(tiles[0].borderWidth, 2);
    EXPECT_FALSE(tiles[2].ticked);

    choice.toggle("presenting");
    choice.toggle("teaching");
    EXPECT_FALSE(choice.canUseChosen()) << "unticking the last one disables it again";
}

TEST(ToolChoiceTest, AUseCaseWithoutASymbolShowsAStarAndUnknownToolsShowTheirIds) {
    ToolChoice choice({{"custom", "Custom", "Mine", {"pen", "lasso"}, ""}});
    const auto tiles = choice.tiles();
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].titleSymbol, "star");
    EXPECT_EQ(tiles[0].toolsLine, "Pen, lasso");
}

}  // namespace
}  // namespace vel::kit

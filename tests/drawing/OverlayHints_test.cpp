#include "drawing/OverlayHints.h"

#include <gtest/gtest.h>

#include <string>

#include "FixedTextMeasurer.h"

namespace vel {
namespace {

constexpr double hintTolerance = 1e-9;
const test::FixedTextMeasurer hintMeasurer;

TEST(HintTextTest, MouseToolWording) {
    struct Case {
        std::string tool;
        std::string text;
    };
    for (const Case& c : {Case{"arrow", "Drawing arrows \u00B7 press Esc to stop"},
                          Case{"rectangle", "Drawing rectangles \u00B7 press Esc to stop"},
                          Case{"ellipse", "Drawing with the pen \u00B7 press Esc to stop"},
                          Case{"pen", "Drawing with the pen \u00B7 press Esc to stop"},
                          Case{"", "Drawing with the pen \u00B7 press Esc to stop"}}) {
        EXPECT_EQ(mouseHintText(c.tool), c.text);
    }
    EXPECT_EQ(boardHintText(), "Whiteboard \u00B7 press Esc or click \u2715 to close");
}

TEST(HintVisibilityTest, EndDatesAndConditions) {
    const double now = 5000;
    struct Case {
        std::string name;
        OverlayHintState state;
        bool board;
        bool mouse;
        bool zoom;
    };
    auto state = [](auto edit) {
        OverlayHintState s;
        edit(s);
        return s;
    };
    const Case cases[] = {
        {"nothing", {}, false, false, false},
        {"board on, hint due", state([&](auto& s) { s.board = "white", s.boardHintUntil = now + 1; }), true, false,
         false},
        {"board off, hint due", state([&](auto& s) { s.boardHintUntil = now + 1; }), false, false, false},
        {"board hint over", state([&](auto& s) { s.board = "dark", s.boardHintUntil = now; }), false, false, false},
        {"mouse tool, hint due", state([&](auto& s) { s.mouseTool = "pen", s.mouseHintUntil = now + 3; }), false, true,
         false},
        {"no mouse tool", state([&](auto& s) { s.mouseHintUntil = now + 3; }), false, false, false},
        {"zoomed with text", state([&](auto& s) { s.zoomHint = "Zoomed 200%", s.zoomScale = 2; }), false, false, true},
        {"zoom 1 with text", state([&](auto& s) { s.zoomHint = "Zoomed 100%", s.zoomScale = 1; }), false, false, false},
        {"zoomed without text", state([&](auto& s) { s.zoomScale = 2; }), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boardHint(c.state, now, 1440, 0, hintMeasurer).has_value(), c.board);
        EXPECT_EQ(mouseHint(c.state, now, 1440, 0, hintMeasurer).has_value(), c.mouse);
        EXPECT_EQ(zoomHint(c.state, {1440, 900}, hintMeasurer).has_value(), c.zoom);
    }
}

TEST(HintPillTest, TopAndZoomGeometry) {
    const HintPill top = topHintPill("abcd", 1000, 25, hintMeasurer);
    // 4 characters × 6.5 = 26 wide, 15.6 high.
    EXPECT_NEAR(top.rect.x, (1000 - 26) / 2.0 - 14, hintTolerance);
    EXPECT_NEAR(top.rect.y, 25 + 16, hintTolerance);
    EXPECT_NEAR(top.rect.width, 26 + 28, hintTolerance);
    EXPECT_NEAR(top.rect.height, 15.6 + 14, hintTolerance);
    EXPECT_NEAR(top.cornerRadius, top.rect.height / 2, hintTolerance);
    EXPECT_NEAR(top.fillAlpha, 0.82, hintTolerance);
    EXPECT_EQ(top.textOrigin, (OverlayPoint{top.rect.x + 14, top.rect.y + 7}));
    EXPECT_EQ(top.font.weight, FontWeight::semibold);
    EXPECT_EQ(top.font.size, 13);

    const HintPill zoom = zoomHintPill("abcd", {1000, 800}, hintMeasurer);
    // 4 × 6 = 24 wide, 14.4 high.
    EXPECT_NEAR(zoom.rect.x, (1000 - 24) / 2.0 - 12, hintTolerance);
    EXPECT_NEAR(zoom.rect.y, 800 - 14.4 - 40, hintTolerance);
    EXPECT_NEAR(zoom.rect.width, 48, hintTolerance);
    EXPECT_NEAR(zoom.rect.height, 26.4, hintTolerance);
    EXPECT_EQ(zoom.textOrigin, (OverlayPoint{zoom.rect.x + 12, zoom.rect.y + 6}));
}

TEST(HintRedrawTest, AtTheEndButNotTooSoon) {
    const double now = 100;
    OverlayHintState s;
    EXPECT_FALSE(topHintRedrawDelay(s, now).has_value());
    s.board = "white";
    s.boardHintUntil = now + 2.5;
    EXPECT_NEAR(*topHintRedrawDelay(s, now), 2.5, hintTolerance);
    s.mouseTool = "arrow";
    s.mouseHintUntil = now + 1;
    EXPECT_NEAR(*topHintRedrawDelay(s, now), 1, hintTolerance);
    s.mouseHintUntil = now + 0.01;
    EXPECT_NEAR(*topHintRedrawDelay(s, now), 0.05, hintTolerance);
    s.mouseHintUntil = now;
    s.boardHintUntil = now;
    EXPECT_FALSE(topHintRedrawDelay(s, now).has_value());
}

TEST(DeviceCardTest, TextAndPlacement) {
    OverlayHintState s;
    s.showsParticipants = true;
    s.participantsShownUntil = 10;
    s.participantLines = {"iPad", "Phone", "Browser"};
    const auto card = deviceCard(s, 5, 1440, 30, hintMeasurer);
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->text, "Connected devices \u00B7 3\niPad\nPhone\nBrowser");
    // Widest line: 21 characters × 6 = 126; 4 lines × 14.4 + 3 × 4 = 69.6.
    EXPECT_NEAR(card->rect.width, 126 + 24, hintTolerance);
    EXPECT_NEAR(card->rect.height, 69.6 + 20, hintTolerance);
    EXPECT_NEAR(card->rect.x, 1440 - 150 - 16, hintTolerance);
    EXPECT_NEAR(card->rect.y, 42, hintTolerance);
    EXPECT_EQ(card->textRect, card->rect.inset(12, 10));
    EXPECT_EQ(card->cornerRadius, 12);
    EXPECT_EQ(card->fillAlpha, 0.9);

    // A long entry wraps at 300, so the card is 324 wide; on a narrow view it
    // keeps 12 from the left edge.
    s.participantLines = {std::string(80, 'x')};
    const auto wide = deviceCard(s, 5, 200, 0, hintMeasurer);
    ASSERT_TRUE(wide.has_value());
    EXPECT_NEAR(wide->rect.width, 324, hintTolerance);
    EXPECT_NEAR(wide->rect.x, 12, hintTolerance);

    struct Hidden {
        bool shows;
        double until;
        bool lines;
    };
    for (const Hidden& h : {Hidden{false, 10, true}, Hidden{true, 5, true}, Hidden{true, 10, false}}) {
        OverlayHintState hidden = s;
        hidden.showsParticipants = h.shows;
        hidden.participantsShownUntil = h.until;
        if (!h.lines) hidden.participantLines.clear();
        EXPECT_FALSE(deviceCard(hidden, 5, 1440, 0, hintMeasurer).has_value());
    }
}

}  // namespace
}  // namespace vel

#include <QPainter>
#include <cmath>

#include "OverlayRenderFixture.h"
#include "drawing/CountdownLayout.h"
#include "drawing/OverlayHints.h"
#include "support/HostileText.h"
#include "ui/overlay/QtTextMeasurer.h"

namespace vel::test {
namespace {

const Rgba panel86{20, 20, 20, 219};
const Rgba panel82{20, 20, 20, 209};
const Rgba coral{255, 98, 87, 255};

class InfoTest : public OverlayRenderTest {
public:
    void SetUp() override {
        OverlayRenderTest::SetUp();
        // A whole second, so the pulse of a finished countdown is at its peak.
        clock.setNow(1700000000.0);
        renderer.view().topInset = 25;
        renderer.view().bottomInset = 70;
    }
    CountdownPill pill() const { return *countdownPill(model.timer(), clock.now(), {W, H}, {25, 70}, measurer); }
    QtTextMeasurer measurer;
};

TEST_F(InfoTest, CountdownPillStates) {
    struct Case {
        double remaining;
        std::optional<Rgba> fill;  // nothing: no pill
        bool ring;
    };
    for (const Case& c : {Case{30, panel86, false}, Case{10.4, panel86, false}, Case{10, panel86, true},
                          Case{-3, coral, false}, Case{-6, std::nullopt, false}}) {
        SCOPED_TRACE(c.remaining);
        // A minute's countdown started so long ago that `remaining` is left
        // now (an ended pill pulses with the wall clock, so now stays put).
        const double now = clock.now();
        clock.setNow(now - 60 + c.remaining);
        startCountdown(model, 60);
        clock.setNow(now);
        frame();
        if (!c.fill) {
            // Where the pill would be, bottom right above the dock.
            EXPECT_TRUE(clear(at(W - 60, H - 70 - 50)));
            continue;
        }
        const CountdownPill p = pill();
        // Default place: 24 in from the right, 24 above the dock.
        EXPECT_NEAR(p.rect.maxX(), W - 24, 1e-9);
        EXPECT_NEAR(p.rect.maxY(), H - 70 - 24, 1e-9);
        EXPECT_TRUE(near(at(p.rect.x + 10, p.rect.center().y), *c.fill, 3));
        EXPECT_TRUE(clear(at(p.rect.x - 3, p.rect.center().y)));
        const Rgba top = at(p.rect.center().x, p.rect.y + 1.5);
        if (c.ring)
            EXPECT_TRUE(near(top, coral, 3));
        else
            EXPECT_TRUE(near(top, *c.fill, 3));
        // White text in the middle.
        bool white = false;
        for (double x = p.textOrigin.x; x < p.rect.maxX() - 20; x += 1) {
            const Rgba q = at(x, p.rect.center().y);
            white |= q.r > 240 && q.g > 240 && q.b > 240;
        }
        EXPECT_TRUE(white);
    }
}

TEST_F(InfoTest, CountdownPlacedAtTheCornerStaysInside) {
    startCountdown(model, 60, DrawingModel::Position{1.0, 1.0});
    clock.advance(30);
    frame();
    const CountdownPill p = pill();
    EXPECT_NEAR(p.rect.maxX(), W - 8, 1e-9);
    EXPECT_NEAR(p.rect.maxY(), H - 70 - 8, 1e-9);
    EXPECT_TRUE(near(at(p.rect.x + 10, p.rect.center().y), panel86, 3));
}

TEST_F(InfoTest, TopHintsShowWhileDue) {
    struct Case {
        std::string name;
        std::string board;
        std::optional<std::string> mouseTool;
        double boardUntil;
        double mouseUntil;
        std::optional<std::string> text;
    };
    const double now = 1700000000.0;
    for (const Case& c :
         {Case{"board hint", "dark", std::nullopt, now + 3, 0, boardHintText()},
          Case{"board hint without a board", "", std::nullopt, now + 3, 0, std::nullopt},
          Case{"board hint over", "dark", std::nullopt, now, 0, std::nullopt},
          Case{"mouse hint", "", "rectangle", 0, now + 3, mouseHintText("rectangle")},
          Case{"mouse hint covers the board hint", "dark", "arrow", now + 3, now + 3, mouseHintText("arrow")}}) {
        SCOPED_TRACE(c.name);
        showBoard(model, c.board);
        renderer.view().mouseTool = c.mouseTool;
        renderer.view().boardHintUntil = c.boardUntil;
        renderer.view().mouseHintUntil = c.mouseUntil;
        frame();
        // The widest of the pills, and the one that should show.
        const HintPill widest = topHintPill(boardHintText(), W, 25, measurer);
        if (!c.text) {
            const Rgba p = at(widest.rect.x + 10, widest.rect.center().y);
            if (c.board.empty())
                EXPECT_TRUE(clear(p));
            else
                EXPECT_TRUE(near(p, {27, 31, 36, 255}, 1));
            continue;
        }
        const HintPill shown = topHintPill(*c.text, W, 25, measurer);
        EXPECT_NEAR(shown.rect.y, 25 + 16, 1e-9);
        const Rgba over = c.board.empty() ? panel82 : Rgba{21, 22, 23, 255};
        // Above the text line, inside the capsule.
        EXPECT_TRUE(near(at(shown.rect.center().x, shown.rect.y + 3), over, 3));
        EXPECT_FALSE(near(at(shown.rect.center().x, shown.rect.y - 3), over, 3));
        if (c.mouseTool && !c.board.empty()) {
            // The board hint's pill is wider and still shows at its ends.
            EXPECT_TRUE(near(at(widest.rect.x + 8, widest.rect.center().y), over, 3));
        } else {
            EXPECT_TRUE(near(at(shown.rect.x + 8, shown.rect.center().y), over, 3));
            EXPECT_TRUE(near(at(shown.rect.maxX() - 8, shown.rect.center().y), over, 3));
            EXPECT_FALSE(near(at(shown.rect.x - 4, shown.rect.center().y), over, 3));
        }
    }
}

TEST_F(InfoTest, ZoomHintAndDeviceCard) {
    show(model, PresentationZoom{2, 0.5, 0.5});
    renderer.view().zoomHint = "Zoomed 200%";
    renderer.view().showsParticipants = true;
    renderer.view().participantsShownUntil = clock.now() + 3;
    renderer.view().participantLines = {"Ana's iPad", "Browser"};
    frame();
    const HintPill zoom = zoomHintPill("Zoomed 200%", {W, H}, measurer);
    EXPECT_TRUE(near(at(zoom.rect.x + 6, zoom.rect.center().y), panel82, 3));
    EXPECT_NEAR(zoom.rect.maxY(), H - 28, 1e-9);

    OverlayHintState state;
    state.showsParticipants = true;
    state.participantsShownUntil = clock.now() + 3;
    state.participantLines = renderer.view().participantLines;
    const DeviceCard card = *deviceCard(state, clock.now(), W, 25, measurer);
    EXPECT_NEAR(card.rect.maxX(), W - 16, 1e-9);
    EXPECT_TRUE(near(at(card.rect.x + 6, card.rect.center().y), {20, 20, 20, 230}, 3));
    // Three lines of white text inside.
    int whiteRows = 0;
    for (double y = card.textRect.y; y < card.textRect.maxY(); ++y) {
        bool white = false;
        for (double x = card.textRect.x; x < card.textRect.maxX(); ++x) {
            const Rgba p = at(x, y);
            white |= p.r > 200 && p.g > 200 && p.b > 200;
        }
        whiteRows += white;
    }
    EXPECT_GT(whiteRows, 15);

    // Zoom back to 1 and the card's time over: neither is drawn.
    show(model, PresentationZoom{1, 0.5, 0.5});
    clock.advance(3);
    frame();
    EXPECT_TRUE(clear(at(zoom.rect.x + 6, zoom.rect.center().y)));
    EXPECT_TRUE(clear(at(card.rect.x + 6, card.rect.center().y)));
}

TEST_F(InfoTest, DeviceCardWrapsLongNamesWithin300) {
    renderer.view().showsParticipants = true;
    renderer.view().participantsShownUntil = clock.now() + 3;
    renderer.view().participantLines = {std::string(40, 'W') + " " + std::string(40, 'W')};
    OverlayHintState state;
    state.showsParticipants = true;
    state.participantsShownUntil = clock.now() + 3;
    state.participantLines = renderer.view().participantLines;
    const DeviceCard card = *deviceCard(state, clock.now(), W, 25, measurer);
    // The wrapped lines use nearly all of the 300 they may take.
    EXPECT_LE(card.rect.width, 324);
    EXPECT_GT(card.rect.width, 300);
    // Wrapped into several lines, so higher than two lines of 12 px text.
    EXPECT_GT(card.rect.height, 80);
    frame();
    // Nothing spills left of the card.
    for (double y = card.rect.y; y < card.rect.maxY(); y += 2) EXPECT_TRUE(clear(at(card.rect.x - 2, y))) << y;
}

// A name's marks reach far above and below its line; on the card and on the
// zoom line they stay inside the pill, so they cover nothing beside it and
// leave nothing behind that the next redraw would miss.
TEST_F(InfoTest, MarksOfANameStayOnItsCardAndPill) {
    using namespace hostile;
    std::string towers;
    for (char letter : std::string("Ana")) towers += stackedMarks(8, letter);
    std::string below = "Bo";
    for (int i = 0; i < 8; ++i) below += "\u0323\u0331";
    show(model, PresentationZoom{2, 0.5, 0.5});
    renderer.view().zoomHint = towers + " zoomed in";
    renderer.view().showsParticipants = true;
    renderer.view().participantsShownUntil = clock.now() + 3;
    renderer.view().participantLines = {towers, below};
    frame();

    OverlayHintState state;
    state.showsParticipants = true;
    state.participantsShownUntil = clock.now() + 3;
    state.participantLines = renderer.view().participantLines;
    const DeviceCard card = *deviceCard(state, clock.now(), W, 25, measurer);
    const HintPill zoom = zoomHintPill(renderer.view().zoomHint, {W, H}, measurer);
    auto outside = [](const OverlayRect& r, double x, double y) {
        return x < r.x - 1 || x > r.maxX() + 1 || y < r.y - 1 || y > r.maxY() + 1;
    };
    for (const OverlayRect& r : {card.rect, zoom.rect}) {
        int painted = 0;
        for (double y = std::max(0.0, r.y - 40); y < std::min(double(H), r.maxY() + 40); ++y)
            for (double x = std::max(0.0, r.x - 20); x < std::min(double(W), r.maxX() + 20); ++x)
                if (outside(r, x, y) && !clear(at(x, y))) ++painted;
        EXPECT_EQ(painted, 0) << "pixels painted around the pill at " << r.x << "," << r.y;
    }
}

TEST_F(InfoTest, FrameReportsTheRedrawsItNeeds) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    auto needs = renderer.paint(painter, QSizeF(W, H));
    EXPECT_FALSE(needs.hintRedrawAfter.has_value());
    EXPECT_FALSE(needs.countdown);

    renderer.view().mouseTool = "pen";
    renderer.view().mouseHintUntil = clock.now() + 2;
    startCountdown(model, 60);
    needs = renderer.paint(painter, QSizeF(W, H));
    ASSERT_TRUE(needs.hintRedrawAfter.has_value());
    EXPECT_NEAR(*needs.hintRedrawAfter, 2, 1e-6);
    EXPECT_TRUE(needs.countdown);
}

}  // namespace
}  // namespace vel::test

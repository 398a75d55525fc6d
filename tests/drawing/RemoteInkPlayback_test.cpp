#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/DrawingRecords.h"
#include "drawing/RemoteInkPlayback.h"

namespace vel {
namespace {

// Point i sits at x = i, so the x of the last shown point is the reveal
// position itself; y and pressure change along the stroke too, so that a wrong
// interpolation of either shows.
InkPoint pointAt(double i) {
    return InkPoint{i, 2 * i + 1, 1 - 0.04 * i};
}

InkStroke strokeOf(std::size_t n, const std::string& tool = "pen", const std::string& id = "s1") {
    InkStroke stroke;
    stroke.id = id;
    stroke.tool = tool;
    stroke.color = "#336699";
    stroke.width = 4;
    for (std::size_t i = 0; i < n; ++i) stroke.points.push_back(pointAt(static_cast<double>(i)));
    return stroke;
}

// Checks that `shown` is `stroke` revealed up to position b: points 0...floor(b)
// unchanged, then one point interpolated at the fraction, if any.
void expectRevealedTo(const RemoteInkPlayback::Displayed& shown, const InkStroke& stroke, double b) {
    ASSERT_TRUE(shown.isCut());
    const auto& points = shown->points;
    const auto whole = static_cast<std::size_t>(std::floor(b));
    const bool between = b - std::floor(b) > 1e-9;
    ASSERT_EQ(points.size(), whole + 1 + (between ? 1 : 0));
    for (std::size_t i = 0; i <= whole; ++i) {
        EXPECT_EQ(points[i].x, stroke.points[i].x);
        EXPECT_EQ(points[i].y, stroke.points[i].y);
        EXPECT_EQ(points[i].pressure, stroke.points[i].pressure);
    }
    const InkPoint want = pointAt(b);
    EXPECT_NEAR(points.back().x, want.x, 1e-6);
    EXPECT_NEAR(points.back().y, want.y, 1e-6);
    EXPECT_NEAR(points.back().pressure, want.pressure, 1e-6);
}

void expectWhole(const RemoteInkPlayback::Displayed& shown, const InkStroke& stroke) {
    EXPECT_FALSE(shown.isCut());
    // The caller's own stroke, not a copy of it.
    EXPECT_EQ(&shown.stroke(), &stroke);
}

// At `now` (seconds after the base), the stroke is shown up to `b`, or whole
// when b is absent; isAnimating must agree.
struct Frame {
    double now;
    std::optional<double> b;
    bool animating;
};

void expectFrames(const RemoteInkPlayback& playback, const InkStroke& stroke, double base,
                  const std::vector<Frame>& frames) {
    for (const auto& f : frames) {
        SCOPED_TRACE(testing::Message() << "base " << base << " at +" << f.now);
        const auto shown = playback.displayed(stroke, base + f.now);
        if (f.b) {
            expectRevealedTo(shown, stroke, *f.b);
        } else {
            expectWhole(shown, stroke);
        }
        EXPECT_EQ(playback.isAnimating(base + f.now), f.animating);
    }
}

// The two-burst example, replayed at several uptimes: far from zero the times
// no longer add up exactly, and a finished reveal must still end whole.
TEST(RemoteInkPlayback, RevealsBurstsFromWhereTheDrawingIs) {
    for (const double base : {0.0, 1000.0, 86400.25, 3.0e6}) {
        RemoteInkPlayback playback;
        const InkStroke ten = strokeOf(10);
        playback.receive(ten, base);
        expectFrames(playback, ten, base,
                     {
                         {-0.01, 0.0, true},  // before the reveal began: the first point only
                         {0.0, 0.0, true},
                         {0.015, 2.25, true},
                         {0.03, 4.5, true},
                         {0.06, std::nullopt, false},
                         {0.5, std::nullopt, false},
                     });

        // Second burst at 0.05 while the first is at 7.5: half the 0.05 s gap is
        // below the shortest reveal, so it runs 0.04 s from 7.5 to point 19.
        RemoteInkPlayback second;
        second.receive(ten, base);
        const InkStroke twenty = strokeOf(20);
        second.receive(twenty, base + 0.05);
        expectFrames(second, twenty, base,
                     {
                         {0.05, 7.5, true},
                         {0.07, 13.25, true},
                         {0.09, std::nullopt, false},
                         {0.2, std::nullopt, false},
                     });
    }
}

// A burst's reveal takes half the time since the previous reveal began, kept
// within 0.04...0.12 s. The first burst has a single point, so every second
// burst starts at point 0 and is halfway (point 5 of 11) at half its duration.
TEST(RemoteInkPlayback, BurstDurationFollowsTheRhythmOfArrival) {
    struct Case {
        double gap;
        double duration;
    };
    const Case cases[] = {
        {1.0, 0.12}, {0.24, 0.12}, {0.2, 0.1}, {0.1, 0.05}, {0.05, 0.04}, {0.0, 0.04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap);
        RemoteInkPlayback playback;
        const InkStroke one = strokeOf(1);
        playback.receive(one, 10.0);
        // A single point has nothing to reveal.
        expectWhole(playback.displayed(one, 10.0), one);
        EXPECT_FALSE(playback.isAnimating(10.0));

        const InkStroke eleven = strokeOf(11);
        const double start = 10.0 + c.gap;
        playback.receive(eleven, start);
        expectRevealedTo(playback.displayed(eleven, start + c.duration / 2), eleven, 5.0);
        EXPECT_TRUE(playback.isAnimating(start + c.duration - 0.001));
        EXPECT_FALSE(playback.isAnimating(start + c.duration));
        expectWhole(playback.displayed(eleven, start + c.duration), eleven);
    }
}

TEST(RemoteInkPlayback, OnlyPenStrokesAreRevealedGradually) {
    for (const char* tool : {"highlighter", "laser", "rectangle", "ellipse", "arrow", "line", "step", "text", "Pen"}) {
        SCOPED_TRACE(tool);
        RemoteInkPlayback playback;
        const InkStroke stroke = strokeOf(10, tool);
        playback.receive(stroke, 0);
        expectWhole(playback.displayed(stroke, 0.01), stroke);
        EXPECT_FALSE(playback.isAnimating(0.01));
        EXPECT_EQ(playback.size(), 0u);
    }
    RemoteInkPlayback playback;
    playback.receive(strokeOf(0), 0);
    EXPECT_EQ(playback.size(), 0u);
}

TEST(RemoteInkPlayback, TheSameStateAgainDoesNotRestartTheReveal) {
    RemoteInkPlayback playback;
    const InkStroke ten = strokeOf(10);
    playback.receive(ten, 0);
    playback.receive(ten, 0.03);
    // Restarted at 0.03 it would still be running at 0.06 and cut the stroke.
    expectWhole(playback.displayed(ten, 0.06), ten);
    EXPECT_FALSE(playback.isAnimating(0.06));
}

TEST(RemoteInkPlayback, AStrokeUnlikeItsTrackIsShownWhole) {
    RemoteInkPlayback playback;
    playback.receive(strokeOf(10), 0);
    for (const std::size_t n : {std::size_t{8}, std::size_t{12}}) {
        const InkStroke other = strokeOf(n);
        expectWhole(playback.displayed(other, 0.03), other);
    }
    // Another id is not tracked at all.
    const InkStroke stranger = strokeOf(10, "pen", "s2");
    expectWhole(playback.displayed(stranger, 0.03), stranger);
}

TEST(RemoteInkPlayback, AShorterStrokeIsAtItsEndAtOnce) {
    RemoteInkPlayback playback;
    playback.receive(strokeOf(10), 0);
    // At 0.03 the drawing is at 4.5, past the last of the 4 points now held.
    const InkStroke four = strokeOf(4);
    playback.receive(four, 0.03);
    expectWhole(playback.displayed(four, 0.03), four);
    EXPECT_FALSE(playback.isAnimating(0.03));
}

TEST(RemoteInkPlayback, RetainKeepsOnlyTheNamedStrokes) {
    RemoteInkPlayback playback;
    const InkStroke a = strokeOf(10, "pen", "a");
    const InkStroke b = strokeOf(10, "pen", "b");
    playback.receive(a, 0);
    playback.receive(b, 0.02);

    playback.retain({"b", "unrelated"});
    EXPECT_EQ(playback.size(), 1u);
    expectWhole(playback.displayed(a, 0.03), a);
    expectRevealedTo(playback.displayed(b, 0.05), b, 4.5);
    // b still runs until 0.08, whatever became of a.
    EXPECT_TRUE(playback.isAnimating(0.07));

    playback.retain({});
    EXPECT_EQ(playback.size(), 0u);
    EXPECT_FALSE(playback.isAnimating(0.05));
    expectWhole(playback.displayed(b, 0.05), b);
}

TEST(RemoteInkPlayback, ACutStrokeKeepsEveryOtherField) {
    InkStroke stroke = strokeOf(10);
    stroke.smooth = true;
    stroke.smoothing = 0.7;
    stroke.text = "t";
    stroke.fontName = "Serif";
    stroke.fontSize = 18;
    stroke.bold = true;
    stroke.italic = false;
    stroke.underline = true;
    stroke.expiresAt = 1700000123.5;

    RemoteInkPlayback playback;
    playback.receive(stroke, 0);
    const auto shown = playback.displayed(stroke, 0.03);
    ASSERT_TRUE(shown.isCut());
    Json want = toJson(stroke);
    Json got = toJson(shown.stroke());
    want.erase("points");
    got.erase("points");
    EXPECT_EQ(got, want);

    // The cut copy stays valid when the result is copied and moved on.
    RemoteInkPlayback::Displayed copy = shown;
    const RemoteInkPlayback::Displayed moved = std::move(copy);
    EXPECT_EQ(moved->points.size(), 6u);
    EXPECT_EQ(moved->id, "s1");
}

}  // namespace
}  // namespace vel

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/DrawingRecords.h"
#include "drawing/LaserTrails.h"

namespace vel {
namespace {

// Point i sits at x = i / 100, so a trail's points can be named by index.
InkPoint pointAt(int i, double pressure = 1) {
    return InkPoint{i / 100.0, 0.5 + i / 200.0, pressure};
}

InkStroke laserOf(const std::vector<int>& indices, const std::string& id = "l1", const std::string& tool = "laser") {
    InkStroke stroke;
    stroke.id = id;
    stroke.tool = tool;
    stroke.color = "#00ff88";
    stroke.width = 7;
    for (const int i : indices) stroke.points.push_back(pointAt(i));
    return stroke;
}

struct Seen {
    int index;
    double at;
};

void expectPoints(const LaserTrails::Trail& trail, const std::vector<Seen>& want) {
    ASSERT_EQ(trail.points.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(trail.points[i].point.x, pointAt(want[i].index).x) << "point " << i;
        EXPECT_EQ(trail.points[i].point.y, pointAt(want[i].index).y) << "point " << i;
        EXPECT_EQ(trail.points[i].at, want[i].at) << "point " << i;
    }
}

const LaserTrails::Trail& onlyTrail(const LaserTrails& lasers, const std::string& id = "l1") {
    EXPECT_EQ(lasers.trails().size(), 1u);
    return lasers.trails().at(id);
}

TEST(LaserTrails, IgnoresAnythingButLaserStrokesWithPoints) {
    LaserTrails lasers;
    for (const char* tool : {"pen", "highlighter", "arrow", "Laser"}) lasers.update(laserOf({0, 1, 2}, "l1", tool), 0);
    lasers.update(laserOf({}), 0);
    EXPECT_TRUE(lasers.isEmpty());
}

TEST(LaserTrails, FirstUpdateTakesEveryPointAndTheStrokesLook) {
    LaserTrails lasers;
    lasers.update(laserOf({0, 1, 2, 3, 4}), 0);
    const auto& trail = onlyTrail(lasers);
    expectPoints(trail, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    EXPECT_EQ(trail.dot.x, pointAt(4).x);
    EXPECT_EQ(trail.dot.y, pointAt(4).y);
    EXPECT_EQ(trail.color, "#00ff88");
    EXPECT_EQ(trail.width, 7);
    EXPECT_FALSE(trail.endedAt);
}

// What a later update adds depends on where the trail's dot (the last point it
// saw) is found in the stroke the model now holds.
TEST(LaserTrails, LaterUpdatesAddOnlyThePointsAfterTheDot) {
    struct Case {
        const char* name;
        std::vector<int> second;
        double at;
        std::vector<Seen> want;
        int dot;
    };
    const std::vector<Case> cases = {
        {"same points", {0, 1, 2, 3, 4}, 0.1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, 4},
        {"two more", {0, 1, 2, 3, 4, 5, 6}, 0.1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0.1}, {6, 0.1}}, 6},
        {"window moved past the dot",
         {10, 11, 12},
         0.1,
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {10, 0.1}, {11, 0.1}, {12, 0.1}},
         12},
        {"window moved, dot still inside",
         {3, 4, 5, 6},
         0.1,
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0.1}, {6, 0.1}},
         6},
        // The pointer came back over the dot's position: the latest visit counts.
        {"dot position visited twice", {4, 5, 4, 6}, 0.1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 0.1}}, 6},
        {"old points faded", {0, 1, 2, 3, 4, 5}, 0.5, {{5, 0.5}}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaserTrails lasers;
        lasers.update(laserOf({0, 1, 2, 3, 4}), 0);
        lasers.update(laserOf(c.second), c.at);
        const auto& trail = onlyTrail(lasers);
        expectPoints(trail, c.want);
        EXPECT_EQ(trail.dot.x, pointAt(c.dot).x);
    }
}

TEST(LaserTrails, TheDotIsFoundByPositionNotPressure) {
    LaserTrails lasers;
    lasers.update(laserOf({0, 1, 2}), 0);
    InkStroke next = laserOf({0, 1, 2, 3});
    next.points[2].pressure = 0.3;
    next.color = "#123456";
    next.width = 2;
    lasers.update(next, 0.1);
    const auto& trail = onlyTrail(lasers);
    expectPoints(trail, {{0, 0}, {1, 0}, {2, 0}, {3, 0.1}});
    EXPECT_EQ(trail.color, "#123456");
    EXPECT_EQ(trail.width, 2);
}

// A point exactly `fade` old stays. With uptimes that are not small binary
// fractions, "exactly" computes a hair above or below 0.45; both must stay.
TEST(LaserTrails, APointExactlyFadeOldStays) {
    struct Case {
        double stamped;
        double now;
        bool stays;
    };
    const Case cases[] = {
        {0.0, 0.45, true},    {1.0, 1.45, true},       {2.0, 2.45, true},
        {0.1, 0.55, true},    {1000.1, 1000.55, true}, {86400.3, 86400.75, true},
        {2.0, 2.4501, false}, {0.0, 0.46, false},      {1000.1, 1000.5502, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stamped << " -> " << c.now);
        // Pruned by retain while the stroke is in progress...
        LaserTrails byRetain;
        byRetain.update(laserOf({1}), c.stamped);
        byRetain.retain({"l1"}, c.now);
        EXPECT_EQ(onlyTrail(byRetain).points.size(), c.stays ? 1u : 0u);

        // ...and by the next update.
        LaserTrails byUpdate;
        byUpdate.update(laserOf({1}), c.stamped);
        byUpdate.update(laserOf({1, 2}), c.now);
        expectPoints(onlyTrail(byUpdate),
                     c.stays ? std::vector<Seen>{{1, c.stamped}, {2, c.now}} : std::vector<Seen>{{2, c.now}});
    }
}

TEST(LaserTrails, AnActiveTrailKeepsItsDotAfterItsPointsFade) {
    LaserTrails lasers;
    lasers.update(laserOf({0, 1, 2, 3, 4}), 0);
    lasers.retain({"l1"}, 0.5);
    const auto& trail = onlyTrail(lasers);
    EXPECT_TRUE(trail.points.empty());
    EXPECT_EQ(trail.dot.x, pointAt(4).x);
    EXPECT_FALSE(trail.endedAt);
    lasers.retain({"l1"}, 10);
    EXPECT_FALSE(lasers.isEmpty());
}

// A stroke ends at 1.0: its dot fades for 0.3 s from when the end was seen,
// and the trail goes once that is over and no point is left.
TEST(LaserTrails, AnEndedTrailGoesWhenDotAndPointsHaveFaded) {
    struct Step {
        double now;
        bool present;
        size_t points;
    };
    const Step steps[] = {
        {1.02, true, 1},  // end seen: endedAt = 1.02
        {1.10, true, 1},  // endedAt is not moved by later calls
        {1.40, true, 1},  // 0.38 s since the end, but the point is only 0.40 s old
        {1.46, false, 0},
    };
    LaserTrails lasers;
    lasers.update(laserOf({7}), 1.0);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.now);
        lasers.retain({}, s.now);
        ASSERT_EQ(lasers.trails().contains("l1"), s.present);
        if (s.present) {
            EXPECT_EQ(lasers.trails().at("l1").endedAt, 1.02);
            EXPECT_EQ(lasers.trails().at("l1").points.size(), s.points);
        }
    }
    EXPECT_TRUE(lasers.isEmpty());
}

TEST(LaserTrails, TheDotFadeEndsExactlyAtItsLimit) {
    struct Case {
        double endedAt;
        double now;
        bool present;
    };
    const Case cases[] = {
        {1.02, 1.32, true},
        {1000.02, 1000.32, true},
        {1.02, 1.3201, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.endedAt << " -> " << c.now);
        LaserTrails lasers;
        // Stamped so long before that no point is left by the end.
        lasers.update(laserOf({1}), c.endedAt - 1);
        lasers.retain({}, c.endedAt);
        lasers.retain({}, c.now);
        EXPECT_EQ(lasers.isEmpty(), !c.present);
    }
}

TEST(LaserTrails, DrawingAgainRevivesAnEndingTrail) {
    LaserTrails lasers;
    lasers.update(laserOf({0, 1}), 0);
    lasers.retain({}, 0.1);
    ASSERT_TRUE(onlyTrail(lasers).endedAt);
    lasers.update(laserOf({0, 1, 2}), 0.2);
    EXPECT_FALSE(onlyTrail(lasers).endedAt);
    expectPoints(onlyTrail(lasers), {{0, 0}, {1, 0}, {2, 0.2}});
    // Long after the first end, the trail is still in progress.
    lasers.retain({"l1"}, 5);
    EXPECT_FALSE(lasers.isEmpty());
}

TEST(LaserTrails, StrokesKeepIndependentTrails) {
    LaserTrails lasers;
    lasers.update(laserOf({0, 1}, "a"), 0);
    lasers.update(laserOf({10, 11, 12}, "b"), 0.1);
    lasers.update(laserOf({0, 1, 2}, "a"), 0.2);
    ASSERT_EQ(lasers.trails().size(), 2u);
    expectPoints(lasers.trails().at("a"), {{0, 0}, {1, 0}, {2, 0.2}});
    expectPoints(lasers.trails().at("b"), {{10, 0.1}, {11, 0.1}, {12, 0.1}});

    lasers.retain({"a"}, 0.3);
    EXPECT_FALSE(lasers.trails().at("a").endedAt);
    EXPECT_EQ(lasers.trails().at("b").endedAt, 0.3);
    lasers.retain({"a"}, 1.0);
    EXPECT_EQ(lasers.trails().size(), 1u);
    EXPECT_TRUE(lasers.trails().contains("a"));

    lasers.clear();
    EXPECT_TRUE(lasers.isEmpty());
}

}  // namespace
}  // namespace vel

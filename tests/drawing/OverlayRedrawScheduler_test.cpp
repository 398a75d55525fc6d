#include "drawing/OverlayRedrawScheduler.h"

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "base/PollLoop.h"
#include "drawing/OverlayHints.h"

namespace vel {
namespace {

class OverlayRedrawSchedulerTest : public ::testing::Test {
protected:
    void turn() {
        while (loop.runOnce(0)) {
        }
    }
    void advance(double seconds) {
        clock.advance(seconds);
        turn();
    }

    ManualClock clock;
    PollLoop loop{clock};
    int redraws = 0;
    OverlayRedrawScheduler scheduler{loop, [this] { ++redraws; }};
};

TEST_F(OverlayRedrawSchedulerTest, HintRedrawsDoNotPileUpAtSixtyFrames) {
    OverlayHintState hint;
    hint.board = "white";
    hint.boardHintUntil = clock.now() + 3;
    // Three seconds of a 60 Hz animation while the hint shows.
    for (int frame = 0; frame < 180; ++frame) {
        scheduler.framePainted({topHintRedrawDelay(hint, clock.now()), false});
        EXPECT_EQ(loop.timerCount(), 1u) << frame;
        advance(1.0 / 60);
    }
    // The last frame's task is the one left; it fires once, at the end date.
    const int before = redraws;
    advance(0.1);
    EXPECT_EQ(redraws, before + 1);
    EXPECT_EQ(loop.timerCount(), 0u);
    // That redraw finds the hint gone and schedules nothing more.
    scheduler.framePainted({topHintRedrawDelay(hint, clock.now()), false});
    EXPECT_FALSE(scheduler.hintRedrawPending());
    advance(10);
    EXPECT_EQ(redraws, before + 1);
}

TEST_F(OverlayRedrawSchedulerTest, HintRedrawComesAtTheEnd) {
    scheduler.framePainted({2.0, false});
    advance(1.9);
    EXPECT_EQ(redraws, 0);
    advance(0.2);
    EXPECT_EQ(redraws, 1);
}

TEST_F(OverlayRedrawSchedulerTest, CountdownTicksFourTimesASecondWithOneTimer) {
    for (int frame = 0; frame < 10; ++frame) scheduler.framePainted({std::nullopt, true});
    EXPECT_EQ(loop.timerCount(), 1u);
    advance(0.26);
    advance(0.25);
    advance(0.25);
    advance(0.25);
    EXPECT_EQ(redraws, 4);
    scheduler.framePainted({std::nullopt, false});
    EXPECT_FALSE(scheduler.countdownTicking());
    advance(1);
    EXPECT_EQ(redraws, 4);
}

TEST_F(OverlayRedrawSchedulerTest, ModelChangeStopsTheTickWithoutAFrame) {
    scheduler.framePainted({std::nullopt, true});
    scheduler.modelChanged(true);
    EXPECT_TRUE(scheduler.countdownTicking());
    // The overlay is hidden: no frame follows the countdown's removal.
    scheduler.modelChanged(false);
    EXPECT_FALSE(scheduler.countdownTicking());
    EXPECT_EQ(loop.timerCount(), 0u);
    advance(2);
    EXPECT_EQ(redraws, 0);
}

TEST(OverlayRedrawSchedulerLifetimeTest, DestructionCancelsPendingWork) {
    ManualClock clock;
    PollLoop loop{clock};
    int redraws = 0;
    {
        OverlayRedrawScheduler scheduler{loop, [&] { ++redraws; }};
        scheduler.framePainted({0.5, true});
        EXPECT_EQ(loop.timerCount(), 2u);
    }
    EXPECT_EQ(loop.timerCount(), 0u);
    clock.advance(5);
    while (loop.runOnce(0)) {
    }
    EXPECT_EQ(redraws, 0);
}

}  // namespace
}  // namespace vel

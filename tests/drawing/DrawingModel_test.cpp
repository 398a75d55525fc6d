#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/DrawingModelFixture.h"

namespace vel::test {
namespace {

TEST_F(DrawingModelTest, StartsEmptyWithDefaults) {
    EXPECT_TRUE(model.strokes().empty());
    EXPECT_TRUE(model.drafts().empty());
    EXPECT_EQ(model.board(), "");
    EXPECT_FALSE(model.timer());
    EXPECT_EQ(model.revision(), 0);
    EXPECT_FALSE(model.spotlight().enabled);
    EXPECT_EQ(model.spotlight().radius, 0.16);
    EXPECT_EQ(model.spotlight().shape, "circle");
    EXPECT_EQ(model.zoom().scale, 1);
    EXPECT_FALSE(model.image());
    EXPECT_TRUE(model.fadeTools().empty());
    EXPECT_EQ(model.timeoutSeconds(), 5);
    EXPECT_TRUE(model.fadeSeconds().empty());

    // Nothing to take back, to bring back, or to undo a clear into.
    ASSERT_TRUE(apply(command("undo")));
    ASSERT_TRUE(apply(command("redo")));
    EXPECT_TRUE(model.strokes().empty());
    EXPECT_FALSE(model.image());
    EXPECT_FALSE(model.spotlight().enabled);

    // No countdown has been moved yet: the first stands where countdowns stand
    // by default.
    startCountdown(model, 60);
    ASSERT_TRUE(model.timer());
    EXPECT_FALSE(model.timer()->x);
    EXPECT_FALSE(model.timer()->y);
}

TEST_F(DrawingModelTest, UnknownKindsAreRejectedSilently) {
    commit(stroke("s1"));
    for (const char* kind : {"", "Begin", "CLEAR", "undo ", "showImage", "saveProject", "visibility", "points2"}) {
        auto c = command(kind);
        c.strokeID = "s1";
        c.stroke = stroke("s2");
        c.name = "white";
        EXPECT_FALSE(apply(c)) << kind;
    }
    EXPECT_EQ(strokeIds(), std::vector<std::string>{"s1"});
}

TEST_F(DrawingModelTest, BeginRejectsBadStrokes) {
    struct Case {
        const char* what;
        std::function<void(InkStroke&)> spoil;
    };
    const Case cases[] = {
        {"text tool", [](InkStroke& s) { s.tool = "text"; }},
        {"tool case", [](InkStroke& s) { s.tool = "Pen"; }},
        {"id of 81 characters", [](InkStroke& s) { s.id = std::string(81, 'i'); }},
        {"id of 81 accented letters", [](InkStroke& s) { s.id = repeat("e\xCC\x81", 81); }},
        {"colour too short", [](InkStroke& s) { s.color = "#ff5a5"; }},
        {"colour without hash", [](InkStroke& s) { s.color = "ff5a54a"; }},
        {"colour not hex", [](InkStroke& s) { s.color = "#ff5a5g"; }},
        {"colour with newline", [](InkStroke& s) { s.color = "#ff5a54\n"; }},
        {"colour with prefix", [](InkStroke& s) { s.color = "# 0xff5"; }},
        {"width NaN", [](InkStroke& s) { s.width = kNaN; }},
        {"width infinite", [](InkStroke& s) { s.width = kInf; }},
        {"no points", [](InkStroke& s) { s.points.clear(); }},
        {"only non-finite points",
         [](InkStroke& s) {
             s.points = {{kNaN, 0.5, 1}, {0.5, kInf, 1}, {0.5, 0.5, kNaN}};
         }},
        {"step without label",
         [](InkStroke& s) {
             s.tool = "step";
             s.text.reset();
         }},
        {"step label 0",
         [](InkStroke& s) {
             s.tool = "step";
             s.text = "0";
         }},
        {"step label 1000",
         [](InkStroke& s) {
             s.tool = "step";
             s.text = "1000";
         }},
        {"step label 01",
         [](InkStroke& s) {
             s.tool = "step";
             s.text = "01";
         }},
        {"step label with newline",
         [](InkStroke& s) {
             s.tool = "step";
             s.text = "12\n";
         }},
    };
    for (const auto& c : cases) {
        InkStroke s = stroke("s");
        c.spoil(s);
        EXPECT_FALSE(apply(begin(s))) << c.what;
    }
    EXPECT_FALSE(apply(command("begin"))) << "no stroke";
    EXPECT_TRUE(model.drafts().empty());
}

TEST_F(DrawingModelTest, BeginLooksOnlyAtTheFirstTwoThousandPoints) {
    InkStroke s = stroke("s", "pen", 0);
    s.points.assign(2000, {kNaN, 0.5, 1});
    s.points.push_back({0.5, 0.5, 1});
    EXPECT_FALSE(apply(begin(s)));

    s.points = line(2500);
    ASSERT_TRUE(apply(begin(s)));
    EXPECT_EQ(model.drafts().at("a").points.size(), 2000u);
}

TEST_F(DrawingModelTest, BeginAcceptsLimitsAtTheirBoundaries) {
    InkStroke s = stroke(std::string(80, 'i'));
    EXPECT_TRUE(apply(begin(s)));
    s.id = repeat("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 80);  // thumbs up with skin tone: one character each
    EXPECT_TRUE(apply(begin(s)));
    s.id = repeat("\r\n", 80);  // a line break pair is one character
    EXPECT_TRUE(apply(begin(s)));
    s.id = repeat("\r\n", 81);
    EXPECT_FALSE(apply(begin(s)));
    for (const char* label : {"1", "9", "10", "999"}) {
        InkStroke step = stroke("st", "step");
        step.text = label;
        EXPECT_TRUE(apply(begin(step))) << label;
    }
    s = stroke("c");
    s.color = "#AbCdEf";
    EXPECT_TRUE(apply(begin(s)));
}

TEST_F(DrawingModelTest, BeginNormalisesTheStroke) {
    struct Case {
        std::optional<bool> smooth;
        std::optional<double> smoothing;
        std::optional<double> want;
    };
    const Case cases[] = {
        {true, 2.5, 3},
        {true, 0.2, 1},
        {true, 40, 10},
        {true, -2.5, 1},
        {true, 3.5, 4},
        {true, std::nullopt, std::nullopt},
        {false, 5, std::nullopt},
        {std::nullopt, 5, std::nullopt},
        {true, kNaN, std::nullopt},
    };
    for (const auto& c : cases) {
        InkStroke s = stroke("s");
        s.smooth = c.smooth;
        s.smoothing = c.smoothing;
        ASSERT_TRUE(apply(begin(s)));
        const InkStroke& d = model.drafts().at("a");
        EXPECT_EQ(d.smoothing, c.want) << c.smoothing.value_or(-1);
        EXPECT_EQ(d.smooth, c.smooth);
    }

    InkStroke s = stroke("s");
    s.width = 0.2;
    s.text = "dropped";
    s.fontName = "Georgia";
    s.fontSize = 20;
    s.bold = s.italic = s.underline = true;
    s.expiresAt = 123.0;
    s.points = {{-1, 2, 5}, {0.5, 0.5, 0.01}, {0.2, kNaN, 1}};
    ASSERT_TRUE(apply(begin(s)));
    const InkStroke& d = model.drafts().at("a");
    EXPECT_EQ(d.width, 1);
    EXPECT_FALSE(d.text || d.fontName || d.fontSize || d.bold || d.italic || d.underline);
    EXPECT_EQ(d.expiresAt, 123.0) << "kept as received while in progress";
    ASSERT_EQ(d.points.size(), 2u);
    EXPECT_EQ(d.points[0].x, 0);
    EXPECT_EQ(d.points[0].y, 1);
    EXPECT_EQ(d.points[0].pressure, 1);
    EXPECT_EQ(d.points[1].pressure, 0.1);

    InkStroke wide = stroke("w");
    wide.width = 100;
    ASSERT_TRUE(apply(begin(wide)));
    EXPECT_EQ(model.drafts().at("a").width, 24);

    InkStroke step = stroke("st", "step");
    step.text = "42";
    step.smooth = true;
    step.smoothing = 4;
    ASSERT_TRUE(apply(begin(step)));
    EXPECT_EQ(model.drafts().at("a").text, "42");
    EXPECT_FALSE(model.drafts().at("a").smooth);
    EXPECT_FALSE(model.drafts().at("a").smoothing);
}

TEST_F(DrawingModelTest, LaserKeepsOnlyItsNewestPoints) {
    InkStroke laser = stroke("l", "laser", 100);
    ASSERT_TRUE(apply(begin(laser)));
    ASSERT_EQ(model.drafts().at("a").points.size(), 48u);
    EXPECT_EQ(model.drafts().at("a").points.front().x, laser.points[52].x);

    std::vector<InkPoint> more;
    for (int i = 0; i < 10; ++i) more.push_back({0.01 * i, 0.9, 1});
    ASSERT_TRUE(apply(points("l", more)));
    const auto& kept = model.drafts().at("a").points;
    ASSERT_EQ(kept.size(), 48u);
    EXPECT_EQ(kept.front().x, laser.points[62].x);
    EXPECT_EQ(kept.back().x, more.back().x);

    ASSERT_TRUE(apply(points("l", line(3000))));
    EXPECT_EQ(model.drafts().at("a").points.back().x, line(2000).back().x) << "points past 2,000 are never looked at";
    EXPECT_EQ(model.drafts().at("a").points.size(), 48u);

    ASSERT_TRUE(apply(end("l")));
    EXPECT_TRUE(model.strokes().empty()) << "a laser is never committed";
    // Nor is it a step: an undo after it takes back the stroke before it.
    commit(stroke("p"));
    ASSERT_TRUE(apply(begin(laser)));
    ASSERT_TRUE(apply(end("l")));
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_TRUE(model.strokes().empty());
    ASSERT_TRUE(apply(command("redo")));
    EXPECT_EQ(strokeIds(), std::vector<std::string>{"p"});
}

TEST_F(DrawingModelTest, PointsStopGrowingADraftAtTwentyThousand) {
    InkStroke s = stroke("s", "pen", 1999);
    ASSERT_TRUE(apply(begin(s)));
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(apply(points("s", line(2000))));
    ASSERT_EQ(model.drafts().at("a").points.size(), 19999u);
    ASSERT_TRUE(apply(points("s", line(2000))));
    EXPECT_EQ(model.drafts().at("a").points.size(), 21999u);
    EXPECT_TRUE(apply(points("s", line(2000)))) << "a full draft still notifies";
    EXPECT_EQ(model.drafts().at("a").points.size(), 21999u);
}

TEST_F(DrawingModelTest, PointsAndEndNeedTheClientsOwnDraft) {
    ASSERT_TRUE(apply(begin(stroke("s")), "a"));
    EXPECT_FALSE(apply(points("s", line(2)), "b")) << "another client";
    EXPECT_FALSE(apply(points("t", line(2)), "a")) << "another stroke id";
    auto noPoints = points("s", {});
    noPoints.points.reset();
    EXPECT_FALSE(apply(noPoints, "a"));
    auto noId = points("s", line(2));
    noId.strokeID.reset();
    EXPECT_FALSE(apply(noId, "a"));
    EXPECT_TRUE(apply(points("s", {}), "a")) << "an empty list is accepted";
    auto longer = line(2500);
    longer[2100] = {0.77, 0.77, 1};
    ASSERT_TRUE(apply(points("s", longer), "a"));
    EXPECT_EQ(model.drafts().at("a").points.size(), 2003u) << "only the first 2,000 are looked at";
    InkStroke shorter = model.drafts().at("a");
    shorter.points.resize(3);
    drawInProgress(model, shorter, "a");
    EXPECT_TRUE(apply(points("s", {{kNaN, 0, 1}}), "a")) << "nothing valid still notifies";
    EXPECT_EQ(model.drafts().at("a").points.size(), 3u);

    EXPECT_FALSE(apply(end("t"), "a"));
    EXPECT_FALSE(apply(end("s"), "b"));
    EXPECT_FALSE(apply(command("end"), "a"));
    EXPECT_EQ(model.drafts().count("a"), 1u) << "a wrong end leaves the draft in place";
    EXPECT_TRUE(apply(end("s"), "a"));
    EXPECT_EQ(strokeIds(), std::vector<std::string>{"s"});
    EXPECT_TRUE(model.drafts().empty());
}

TEST_F(DrawingModelTest, DraftsOfClientsAreIndependentAndBeginReplaces) {
    ASSERT_TRUE(apply(begin(stroke("first")), "a"));
    ASSERT_TRUE(apply(begin(stroke("other")), "b"));
    ASSERT_TRUE(apply(begin(stroke("second")), "a"));
    EXPECT_EQ(model.drafts().at("a").id, "second");
    EXPECT_FALSE(apply(end("first"), "a"));
    ASSERT_TRUE(apply(end("second"), "a"));
    EXPECT_EQ(strokeIds(), std::vector<std::string>{"second"});
    EXPECT_EQ(model.drafts().at("b").id, "other");

    EXPECT_TRUE(apply(command("cancel"), "b"));
    EXPECT_TRUE(apply(command("cancel"), "b")) << "cancel notifies even without a draft";
    EXPECT_TRUE(model.drafts().empty());
}

TEST_F(DrawingModelTest, StepCommitsOnlyItsLastPoint) {
    InkStroke step = stroke("st", "step", 30);
    commit(step);
    ASSERT_EQ(model.strokes().size(), 1u);
    ASSERT_EQ(model.strokes()[0].points.size(), 1u);
    EXPECT_EQ(model.strokes()[0].points[0].x, step.points.back().x);
}

TEST_F(DrawingModelTest, ThreeHundredStrokesAreKept) {
    for (int i = 0; i < 300; ++i) commit(stroke("s" + std::to_string(i), "pen", 1));
    ASSERT_EQ(model.strokes().size(), 300u);
    commit(stroke("s300", "pen", 1));
    ASSERT_EQ(model.strokes().size(), 300u);
    EXPECT_EQ(model.strokes().front().id, "s1");
    EXPECT_EQ(model.strokes().back().id, "s300");
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_EQ(model.strokes().back().id, "s299");
    EXPECT_EQ(model.strokes().size(), 299u);
}

TEST_F(DrawingModelTest, UndoAfterMoreStrokesThanTheDrawingKeepsTakesBackEachKeptOneThenNothing) {
    for (int i = 0; i < 601; ++i) commit(stroke("s" + std::to_string(i), "pen", 1));
    ASSERT_EQ(model.strokes().size(), 300u);
    for (int i = 600; i >= 301; --i) {
        ASSERT_EQ(model.strokes().back().id, "s" + std::to_string(i));
        ASSERT_TRUE(apply(command("undo")));
    }
    EXPECT_TRUE(model.strokes().empty());
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_TRUE(model.strokes().empty()) << "the forgotten strokes' steps bring nothing back";
    ASSERT_TRUE(apply(command("redo")));
    EXPECT_EQ(strokeIds(), std::vector<std::string>{"s301"}) << "redo brings back the last one undone";
}

TEST_F(DrawingModelTest, EraseAndItsUndoAndRedo) {
    for (const char* id : {"a", "b", "c"}) commit(stroke(id));
    EXPECT_FALSE(apply(erase("zzz")));
    EXPECT_FALSE(apply(command("erase")));

    setFading(model, {.fadeTools = {"pen"}, .timeoutSeconds = 10, .fadeSeconds = {}});
    ASSERT_TRUE(apply(erase("b")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"a", "c"}));

    clock.advance(3);
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(model.strokes()[1].expiresAt, kStart + 3 + 10) << "an undone erase brings the stroke back fresh";

    ASSERT_TRUE(apply(command("redo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"a", "c"})) << "redo erases again";
    ASSERT_TRUE(apply(command("redo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"a", "c"})) << "the erase was the one step to bring back";
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"a", "b", "c"})) << "the erase again, back in its place";
}

TEST_F(DrawingModelTest, UndoOfAnEraseReturnsToTheEndWhenFewerStrokesRemain) {
    // Only the first stroke fades, so expiry removes it behind the undo
    // chain's back.
    setFading(model, {.fadeTools = {"highlighter"}, .timeoutSeconds = 1, .fadeSeconds = {}});
    commit(stroke("a", "highlighter"));
    for (const char* id : {"b", "c"}) commit(stroke(id));
    ASSERT_TRUE(apply(erase("c")));
    clock.advance(2);
    model.expire();
    ASSERT_EQ(strokeIds(), (std::vector<std::string>{"b"}));
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"b", "c"}));
}

TEST_F(DrawingModelTest, UndoWalksBackAndRedoReplays) {
    EXPECT_TRUE(apply(command("undo"))) << "undo with nothing to undo still notifies";
    EXPECT_TRUE(apply(command("redo")));
    for (const char* id : {"a", "b", "c"}) commit(stroke(id));
    ASSERT_TRUE(apply(erase("a")));
    ASSERT_TRUE(apply(begin(stroke("draft")), "x"));

    ASSERT_TRUE(apply(command("undo")));  // erase of a
    EXPECT_TRUE(model.drafts().empty()) << "undo drops every client's draft";
    ASSERT_TRUE(apply(command("undo")));  // c
    ASSERT_TRUE(apply(command("undo")));  // b
    EXPECT_EQ(strokeIds(), std::vector<std::string>{"a"});
    ASSERT_TRUE(apply(command("undo")));  // a, the one step left
    EXPECT_TRUE(model.strokes().empty());
    ASSERT_TRUE(apply(command("redo")));
    EXPECT_EQ(strokeIds(), std::vector<std::string>{"a"});

    ASSERT_TRUE(apply(command("redo")));
    ASSERT_TRUE(apply(command("redo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(apply(command("redo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"b", "c"}));
    ASSERT_TRUE(apply(command("redo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"b", "c"})) << "every step was brought back";

    ASSERT_TRUE(apply(command("undo")));
    ASSERT_TRUE(apply(command("undo")));
    ASSERT_EQ(strokeIds(), (std::vector<std::string>{"a", "b"}));
    commit(stroke("d"));
    ASSERT_TRUE(apply(command("redo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"a", "b", "d"})) << "a new stroke ends the redo chain";
}

// Undo takes back the newest step, whatever kind it is: an erase kept on the
// erased stack must wait while a stroke drawn after it is undone first.
TEST_F(DrawingModelTest, UndoTakesBackTheNewestStepWhenErasesAndStrokesInterleave) {
    struct Step {
        const char* kind;  // "draw" or "erase"
        const char* id;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // The strokes after each of a run of undos.
        std::vector<std::vector<std::string>> afterUndo;
    };
    const Case cases[] = {
        {"a stroke drawn after an erase",
         {{"draw", "a"}, {"draw", "b"}, {"erase", "a"}, {"draw", "c"}},
         {{"b"}, {"a", "b"}, {"a"}, {}}},
        {"erases and strokes taking turns",
         {{"draw", "a"}, {"erase", "a"}, {"draw", "b"}, {"erase", "b"}, {"draw", "c"}},
         {{}, {"b"}, {}, {"a"}, {}}},
        {"two strokes after two erases",
         {{"draw", "a"}, {"draw", "b"}, {"erase", "b"}, {"erase", "a"}, {"draw", "c"}, {"draw", "d"}},
         {{"c"}, {}, {"a"}, {"a", "b"}, {"a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on an empty drawing; its first stroke drops the
        // clear's own undo.
        model.apply(command("clear"), "a");
        for (const Step& step : c.steps) {
            if (std::string(step.kind) == "draw")
                commit(stroke(step.id));
            else
                ASSERT_TRUE(apply(erase(step.id)));
        }
        for (std::size_t i = 0; i < c.afterUndo.size(); ++i) {
            ASSERT_TRUE(apply(command("undo")));
            EXPECT_EQ(strokeIds(), c.afterUndo[i]) << "after undo " << i + 1;
        }
    }
}

TEST_F(DrawingModelTest, RedoOfAnEraseWhoseStrokeIsGoneIsUsedUp) {
    setFading(model, {.fadeTools = {"pen"}, .timeoutSeconds = 1, .fadeSeconds = {}});
    commit(stroke("a"));
    ASSERT_TRUE(apply(erase("a")));
    ASSERT_TRUE(apply(command("undo")));
    clock.advance(2);
    model.expire();
    ASSERT_TRUE(model.strokes().empty());
    ASSERT_TRUE(apply(command("redo")));
    EXPECT_TRUE(model.strokes().empty());
    ASSERT_TRUE(apply(command("redo")));
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_TRUE(model.strokes().empty()) << "no erase was kept to take back";
}

TEST_F(DrawingModelTest, ErasedStackKeepsThreeHundredAndForgetsTheOldestErase) {
    for (int i = 0; i < 300; ++i) commit(stroke("s" + std::to_string(i), "pen", 1));
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(apply(erase("s" + std::to_string(i))));
    commit(stroke("u", "pen", 1));
    ASSERT_TRUE(apply(erase("u")));
    // Undo now brings back exactly the 300 remembered erases and no phantom.
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_EQ(strokeIds(), std::vector<std::string>{"u"});
    ASSERT_TRUE(apply(command("undo")));
    ASSERT_TRUE(model.strokes().empty());
    for (int i = 0; i < 299; ++i) ASSERT_TRUE(apply(command("undo")));
    std::vector<std::string> remembered;
    for (int i = 1; i < 300; ++i) remembered.push_back("s" + std::to_string(i));
    EXPECT_EQ(strokeIds(), remembered) << "the oldest erase is forgotten, with its step";
    ASSERT_TRUE(apply(command("undo")));
    remembered.pop_back();
    EXPECT_EQ(strokeIds(), remembered) << "past the erases, undo takes strokes back";
}

TEST_F(DrawingModelTest, ClearCanBeUndoneOnce) {
    commit(stroke("a"));
    commit(stroke("b"));
    model.showImage("img");
    auto light = command("spotlight");
    light.enabled = true;
    light.value = 0.3;
    ASSERT_TRUE(apply(light));
    showBoard(model, "white");
    ASSERT_TRUE(apply(begin(stroke("draft")), "x"));

    ASSERT_TRUE(apply(command("clear")));
    EXPECT_TRUE(model.strokes().empty());
    EXPECT_TRUE(model.drafts().empty());
    EXPECT_FALSE(model.image());
    EXPECT_FALSE(model.spotlight().enabled);
    EXPECT_EQ(model.spotlight().radius, 0.3);
    EXPECT_EQ(model.board(), "white") << "the board survives a clear";

    ASSERT_TRUE(apply(command("clear"))) << "a clear of nothing keeps the snapshot";
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(model.image());
    EXPECT_EQ(model.image()->id, "img");
    EXPECT_TRUE(model.spotlight().enabled);
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"a"})) << "undo then walks the history";
    EXPECT_TRUE(model.image()) << "the clear is undone once only";
}

TEST_F(DrawingModelTest, ACommitAfterClearForgetsTheClearedDrawing) {
    commit(stroke("a"));
    ASSERT_TRUE(apply(command("clear")));
    commit(stroke("b"));
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_TRUE(model.strokes().empty());
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_TRUE(model.strokes().empty()) << "the cleared state is gone for good";
}

TEST_F(DrawingModelTest, CancelAllAndDraftAccessors) {
    EXPECT_FALSE(model.drafts().contains("local"));
    drawInProgress(model, stroke("mine"), "local");
    ASSERT_TRUE(model.drafts().contains("local"));
    EXPECT_EQ(model.drafts().at("local").id, "mine");
    ASSERT_TRUE(apply(begin(stroke("z")), "zeta"));
    ASSERT_TRUE(apply(begin(stroke("b")), "beta"));
    std::vector<std::string> ids;
    for (const auto& d : model.allDrafts()) ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "mine", "z"}));
    cancelInProgress(model, "local");
    EXPECT_FALSE(model.drafts().contains("local"));

    const auto before = model.revision();
    model.cancelAll();
    EXPECT_TRUE(model.drafts().empty());
    model.cancelAll();
    EXPECT_EQ(model.revision(), before + 2) << "cancelAll notifies even with no draft";
}

// An owner's step that changes several parts of the drawing reaches observers
// as one change: one revision, one onChange, after the revision moved.
TEST_F(DrawingModelTest, AnOwnersStepNotifiesOnceWhateverItTouches) {
    SavedProject project;
    for (const char* id : {"p1", "p2", "p3"}) project.strokes.push_back(stroke(id));
    project.image = ImagePlacement{"img", 0.2, 0.3, 2, 30};
    project.spotlight.enabled = true;
    project.board = "white";

    struct Case {
        const char* name;
        std::function<void(DrawingModel&)> step;
        std::function<bool(const DrawingModel&)> done;
    };
    const std::vector<Case> cases = {
        {"zoom and spotlight reset together", [](DrawingModel& m) { m.resetZoomAndSpotlight(); },
         [](const DrawingModel& m) { return m.zoom().scale == 1 && !m.spotlight().enabled; }},
        {"fade preferences",
         [](DrawingModel& m) {
             setFading(m, {.fadeTools = {"pen"}, .timeoutSeconds = 9, .fadeSeconds = {{"text", 3}}});
         },
         [](const DrawingModel& m) {
             return m.fadeTools() == std::set<std::string>{"pen"} && m.timeoutSeconds() == 9 &&
                    m.fadeAfter("text") == 3;
         }},
        {"a project replayed stroke by stroke", [&](DrawingModel& m) { m.restore(project); },
         [](const DrawingModel& m) {
             return m.strokes().size() == 3 && m.image() && m.spotlight().enabled && m.board() == "white" &&
                    m.drafts().empty() && m.zoom().scale == 1;
         }},
        {"several intents in one change",
         [](DrawingModel& m) {
             const DrawingModel::OneChange once(m);
             m.resetZoom();
             m.hideSpotlight();
             m.dropImage();
             m.endTimer();
             m.changed();
         },
         [](const DrawingModel& m) {
             return m.zoom().scale == 1 && !m.spotlight().enabled && !m.image() && !m.timer();
         }},
        {"changes inside changes",
         [](DrawingModel& m) {
             const DrawingModel::OneChange outer(m);
             {
                 const DrawingModel::OneChange inner(m);
                 showBoard(m, "dark");
             }
             m.cancelAll();
         },
         [](const DrawingModel& m) { return m.board() == "dark" && m.drafts().empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(model, PresentationZoom{2, 0.4, 0.4});
        show(model, Spotlight{.enabled = true});
        model.showImage("shown");
        auto timer = command("timer");
        timer.value = 60;
        ASSERT_TRUE(apply(timer));
        ASSERT_TRUE(apply(begin(stroke("draft")), "phone"));

        const std::int64_t revision = model.revision();
        const int notified = notifications;
        c.step(model);
        EXPECT_TRUE(c.done(model));
        EXPECT_EQ(notifications - notified, 1);
        EXPECT_EQ(model.revision(), revision + 1);
        EXPECT_EQ(seenRevision, model.revision()) << "onChange ran before the revision moved";
    }

    // A step in which nothing happened tells no one.
    const std::int64_t revision = model.revision();
    { const DrawingModel::OneChange idle(model); }
    EXPECT_EQ(model.revision(), revision);
}

TEST(DrawingModelValid, ClampsFiltersAndLooksAtTwoThousand) {
    std::vector<InkPoint> in = {{-0.5, 1.5, 0}, {0.5, 0.25, 2}, {kNaN, 0, 1}, {0, -kInf, 1}, {0.2, 0.3, kNaN}};
    auto out = DrawingModel::valid(in);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].x, 0);
    EXPECT_EQ(out[0].y, 1);
    EXPECT_EQ(out[0].pressure, 0.1);
    EXPECT_EQ(out[1].pressure, 1);

    std::vector<InkPoint> many(2001, InkPoint{0.5, 0.5, 1});
    EXPECT_EQ(DrawingModel::valid(many).size(), 2000u);
}

}  // namespace
}  // namespace vel::test

// The drawing every device receives must fit what a device channel can carry:
// the model counts the bytes its strokes take in the state document and
// refuses input beyond its limit, so no request ever gets a reply too large
// to send.

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/DrawingModelFixture.h"
#include "drawing/StrokeJson.h"

namespace vel::test {
namespace {

class DrawingModelSizeTest : public DrawingModelTest {
protected:
    explicit DrawingModelSizeTest(std::size_t strokeTextBudget = DrawingModel::strokeTextLimit)
        : DrawingModelTest(strokeTextBudget) {
        model.onFull.listen([this] { ++fulls; });
    }

    // Points whose numbers are written at every length, as a phone's are.
    std::vector<InkPoint> scribble(std::size_t count) {
        std::uniform_real_distribution<double> unit(0, 1);
        std::vector<InkPoint> points(count);
        for (InkPoint& p : points) p = {unit(random), unit(random) * 1e-3, unit(random)};
        return points;
    }
    InkStroke scribbled(const std::string& id, std::size_t count, const std::string& tool = "pen") {
        InkStroke s = stroke(id, tool);
        s.points = scribble(count);
        return s;
    }

    // Whether the model counts the strokes at what the document holds: a
    // probe drawn beside them grows point by point until the model refuses
    // it, and the drawing as written then fills `budget` to within a point.
    // The probe is cancelled after, and its refusal is not counted.
    ::testing::AssertionResult countsWhatIsWritten(std::size_t budget) {
        const int fullsBefore = fulls;
        InkStroke probe = stroke("probe", "pen");
        probe.points = {{0.5, 0.5, 0.5}};
        DrawingModel alone(clock);
        alone.apply(begin(probe), "probe");
        const std::size_t probeBytes = writtenStrokeSize(alone);
        const InkPoint point{0.123456789, 0.987654321, 0.5};
        const std::vector<InkPoint> more(DrawingModel::pointsExamined, point);
        const bool begun = apply(begin(probe), "probe") && fulls == fullsBefore;
        while (begun && fulls == fullsBefore && model.drafts().at("probe").points.size() < DrawingModel::draftPointStop)
            apply(points("probe", more), "probe");
        const std::size_t written = writtenStrokeSize(model);
        const bool refused = fulls != fullsBefore;
        apply(command("cancel"), "probe");
        fulls = fullsBefore;
        if (!refused) return ::testing::AssertionFailure() << "the probe was never refused";
        if (written > budget) return ::testing::AssertionFailure() << written << " bytes written of " << budget;
        // Refused with room for what it asked: the count is above the text.
        const std::size_t asked = begun ? strokejson::pointSize(point) + 1 : probeBytes;
        if (written + asked <= budget)
            return ::testing::AssertionFailure() << "refused at " << written << " bytes written of " << budget;
        return ::testing::AssertionSuccess();
    }

    std::mt19937_64 random{7};
    int fulls = 0;
};

// A drawing whose strokes may take only `Budget` bytes, so that a test fills
// it with a few strokes.
template <std::size_t Budget>
class DrawingModelOfFewBytes : public DrawingModelSizeTest {
protected:
    static constexpr std::size_t budget = Budget;
    DrawingModelOfFewBytes() : DrawingModelSizeTest(Budget) {}
};
using DrawingModelOf4000Bytes = DrawingModelOfFewBytes<4000>;
using DrawingModelOf6000Bytes = DrawingModelOfFewBytes<6000>;
using DrawingModelOf8000Bytes = DrawingModelOfFewBytes<8000>;
using DrawingModelOf40000Bytes = DrawingModelOfFewBytes<40000>;
using DrawingModelOf100000Bytes = DrawingModelOfFewBytes<100000>;

TEST_F(DrawingModelOf100000Bytes, TheCountedSizeIsTheWrittenSizeThroughEveryKindOfChange) {
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"begin", [&] { apply(begin(scribbled("s1", 40)), "a"); }},
        {"points", [&] { apply(points("s1", scribble(300)), "a"); }},
        {"second client", [&] { apply(begin(scribbled("s2", 5)), "b"); }},
        {"end", [&] { apply(end("s1"), "a"); }},
        {"laser", [&] { apply(begin(scribbled("l", 60, "laser")), "c"); }},
        {"laser points", [&] { apply(points("l", scribble(30)), "c"); }},
        {"step", [&] { commit(scribbled("st", 4, "step"), "d"); }},
        {"text", [&] { apply(upsert(text("t", "Hello"))); }},
        {"text replaced", [&] { apply(upsert(text("t", "A longer text \"quoted\" ✓"))); }},
        {"erase", [&] { apply(erase("s1")); }},
        {"undo of erase", [&] { apply(command("undo")); }},
        {"timeout on", [&] { apply(timeout(3, std::nullopt, true)); }},
        {"expiring stroke", [&] { commit(scribbled("s3", 7), "a"); }},
        {"timeout off", [&] { apply(timeout(std::nullopt, std::nullopt, false)); }},
        {"cancel", [&] { apply(command("cancel"), "b"); }},
        {"owner edits a draft", [&] { drawInProgress(model, scribbled("own", 9), "local"); }},
        {"clear", [&] { apply(command("clear")); }},
        {"undo of clear", [&] { apply(command("undo")); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        EXPECT_TRUE(countsWhatIsWritten(budget)) << "after " << name;
    }
    EXPECT_EQ(fulls, 0);
}

TEST_F(DrawingModelOf6000Bytes, InputBeyondTheLimitIsRefusedAndReported) {
    struct Case {
        const char* name;
        // Fills the drawing close to the limit, then tries one more input.
        std::function<void()> fill;
        std::function<bool()> more;
        std::size_t budget;
    };
    const Case cases[] = {
        {"a stroke grows up to the last point that fits", [&] { apply(begin(scribbled("big", 10))); },
         [&] { return apply(points("big", scribble(2000))); }, 6000},
        {"a new stroke that does not fit is not begun", [&] { commit(scribbled("old", 60)); },
         [&] { return apply(begin(scribbled("new", 40)), "b"); }, 6000},
        {"a text that does not fit is not placed", [&] { commit(scribbled("old", 65)); },
         [&] { return apply(upsert(text("t", std::string(800, 'x')))); }, 6000},
        {"a laser keeps its trail when the new one would not fit",
         [&] {
             commit(scribbled("old", 50));
             apply(begin(scribbled("l", 3, "laser")), "c");
         },
         [&] { return apply(points("l", scribble(48)), "c"); }, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.budget, budget);
        apply(command("clear"));
        fulls = 0;
        c.fill();
        ASSERT_EQ(fulls, 0);
        c.more();
        EXPECT_EQ(fulls, 1);
        EXPECT_LE(writtenStrokeSize(model), c.budget);
        EXPECT_TRUE(countsWhatIsWritten(c.budget));
    }

    // Once room is made, input is taken again.
    apply(command("clear"));
    fulls = 0;
    EXPECT_TRUE(apply(begin(scribbled("after", 10))));
    EXPECT_EQ(fulls, 0);
}

TEST_F(DrawingModelOf8000Bytes, AFullDraftStaysAsItWasAndOtherClientsWaitForRoom) {
    ASSERT_TRUE(apply(begin(scribbled("a1", 10)), "a"));
    apply(points("a1", scribble(2000)), "a");
    ASSERT_EQ(fulls, 1);
    const std::size_t drawn = model.drafts().at("a").points.size();

    // More points still notify, as any "points" command does, but add none.
    EXPECT_TRUE(apply(points("a1", scribble(5)), "a"));
    EXPECT_EQ(model.drafts().at("a").points.size(), drawn);
    EXPECT_EQ(fulls, 2);
    EXPECT_FALSE(apply(begin(scribbled("b1", 20)), "b"));
    EXPECT_EQ(fulls, 3);

    // The finished stroke fits where the draft was; erasing it makes room.
    ASSERT_TRUE(apply(end("a1"), "a"));
    EXPECT_LE(writtenStrokeSize(model), budget + 64);
    ASSERT_TRUE(apply(erase("a1")));
    EXPECT_TRUE(apply(begin(scribbled("b1", 20)), "b"));
    EXPECT_EQ(fulls, 3);
}

TEST_F(DrawingModelOf4000Bytes, AnUndoThatNoLongerFitsIsUsedUpAndTheNextGoesFurtherBack) {
    commit(scribbled("first", 3));
    commit(scribbled("erased", 30));
    ASSERT_TRUE(apply(upsert(text("t", "x"))));
    ASSERT_TRUE(apply(erase("erased")));
    // The text grows into the room the erase made. Replacing a text adds no
    // step, so the newest step is still the erase. Control characters are
    // written six bytes each, so the text's room runs out before its length.
    std::string body = "x";
    while (apply(upsert(text("t", body + "\x01")))) body += "\x01";
    ASSERT_EQ(fulls, 1);

    EXPECT_TRUE(apply(command("undo")));
    EXPECT_EQ(fulls, 2);
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"first", "t"}));
    EXPECT_LE(writtenStrokeSize(model), budget);
    EXPECT_TRUE(apply(command("undo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"first"}));
}

TEST_F(DrawingModelOf40000Bytes, ARestoreKeepsTheNewestStrokesThatFit) {
    SavedProject project;
    project.version = 1;
    for (int i = 0; i < 40; ++i) project.strokes.push_back(scribbled("p" + std::to_string(i), 100));
    project.strokes.push_back(text("note", "The newest"));

    const std::size_t leftOut = model.restore(project);
    EXPECT_EQ(fulls, 0) << "a restore reports what it left out instead";
    const std::vector<std::string> ids = strokeIds();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(leftOut + ids.size(), project.strokes.size());
    EXPECT_GT(leftOut, 0u);
    EXPECT_EQ(ids.back(), "note");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i], project.strokes[leftOut + i].id);
    }
    EXPECT_LE(writtenStrokeSize(model), budget);
    EXPECT_TRUE(countsWhatIsWritten(budget));
    // Undo walks back over exactly the strokes that were restored.
    for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_TRUE(apply(command("undo")));
    EXPECT_TRUE(model.strokes().empty());
    for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_TRUE(apply(command("redo")));
    EXPECT_EQ(strokeIds(), ids);

    // A project that fits comes back whole.
    DrawingModel roomy(clock);
    EXPECT_EQ(roomy.restore(project), 0u);
    EXPECT_EQ(roomy.strokes().size(), project.strokes.size());
}

}  // namespace
}  // namespace vel::test

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/DrawingModelFixture.h"
#include "support/HostileText.h"

namespace vel::test {
namespace {

TEST_F(DrawingModelTest, TimeoutSetsDelaysAndGroups) {
    ASSERT_TRUE(apply(timeout(30, "pen", std::nullopt)));
    ASSERT_TRUE(apply(timeout(90, "shapes", std::nullopt)));
    EXPECT_EQ(model.fadeSeconds().at("pen"), 30);
    EXPECT_EQ(model.fadeSeconds().at("shapes"), 60);
    EXPECT_EQ(model.fadeAfter("ellipse"), 60);
    EXPECT_EQ(model.fadeAfter("arrow"), 5);

    ASSERT_TRUE(apply(timeout(0.5, std::nullopt, std::nullopt)));
    EXPECT_EQ(model.timeoutSeconds(), 1);
    EXPECT_TRUE(model.fadeSeconds().empty()) << "one delay for every group";

    const auto before = model.revision();
    EXPECT_TRUE(apply(timeout(7, "rectangle", true))) << "not a group: nothing, but it notifies";
    EXPECT_TRUE(apply(timeout(kNaN, std::nullopt, std::nullopt)));
    EXPECT_TRUE(apply(command("timeout")));
    EXPECT_EQ(model.revision(), before + 3);
    EXPECT_TRUE(model.fadeSeconds().empty());
    EXPECT_TRUE(model.fadeTools().empty());
    EXPECT_EQ(model.timeoutSeconds(), 1);

    ASSERT_TRUE(apply(timeout(std::nullopt, "text", true)));
    EXPECT_EQ(model.fadeTools(), (std::set<std::string>{"text"}));
    ASSERT_TRUE(apply(timeout(std::nullopt, std::nullopt, true)));
    EXPECT_EQ(model.fadeTools().size(), 6u);
    EXPECT_TRUE(model.timeoutEnabled());
    ASSERT_TRUE(apply(timeout(std::nullopt, std::nullopt, false)));
    EXPECT_FALSE(model.timeoutEnabled());
}

TEST_F(DrawingModelTest, SwitchingAGroupOffStopsItsStrokesFading) {
    setFading(model, everyGroupFading());
    for (const char* tool : {"rectangle", "ellipse", "line", "arrow", "pen"}) commit(stroke(tool, tool));
    for (const auto& s : model.strokes()) ASSERT_TRUE(s.expiresAt) << s.tool;

    ASSERT_TRUE(apply(timeout(std::nullopt, "shapes", false)));
    for (const auto& s : model.strokes()) {
        const bool shape = s.tool == "rectangle" || s.tool == "ellipse" || s.tool == "line";
        EXPECT_EQ(s.expiresAt.has_value(), !shape) << s.tool;
    }
    EXPECT_FALSE(model.fades("line"));
    EXPECT_TRUE(model.fades("arrow"));
}

TEST_F(DrawingModelTest, FadingAppliesToStrokesCommittedAfterItIsOn) {
    commit(stroke("before"));
    ASSERT_TRUE(apply(timeout(3, "pen", true)));
    EXPECT_FALSE(model.strokes()[0].expiresAt) << "earlier strokes do not start to fade";
    clock.advance(1);
    commit(stroke("after"));
    EXPECT_EQ(model.strokes()[1].expiresAt, kStart + 1 + 3);
    commit(stroke("laser", "laser"));
    EXPECT_EQ(model.strokes().size(), 2u);
    EXPECT_EQ(DrawingModel::fadeGroup("laser"), "laser");
    setFading(model, everyGroupFading());
    EXPECT_FALSE(model.fades("laser")) << "laser belongs to no fade group";
}

TEST_F(DrawingModelTest, ExpireRemovesDueStrokesAndNotifiesWhileFading) {
    setFading(model, {.fadeTools = {"pen"}, .timeoutSeconds = 10, .fadeSeconds = {}});
    commit(stroke("a"));
    setFading(model, {.fadeTools = {}, .timeoutSeconds = 10, .fadeSeconds = {}});
    commit(stroke("keep"));
    const double due = kStart + 10;

    struct Case {
        double at;
        bool notifies;
        std::size_t left;
    };
    const Case cases[] = {{due - 2, false, 2}, {due - 0.61, false, 2}, {due - 0.5, true, 2}, {due, true, 1}};
    for (const auto& c : cases) {
        const auto before = model.revision();
        model.expire(c.at);
        EXPECT_EQ(model.revision() - before, c.notifies ? 1 : 0) << c.at - due;
        EXPECT_EQ(model.strokes().size(), c.left) << c.at - due;
    }
    EXPECT_EQ(model.strokes()[0].id, "keep");
    const auto before = model.revision();
    model.expire(due + 100);
    EXPECT_EQ(model.revision(), before) << "an idle model does not notify";
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_TRUE(model.strokes().empty()) << "expiry leaves the undo chain alone";
    ASSERT_TRUE(apply(command("redo")));
    EXPECT_EQ(strokeIds(), std::vector<std::string>{"keep"});

    clock.setNow(due + 1);
    setFading(model, {.fadeTools = {"pen"}, .timeoutSeconds = 10, .fadeSeconds = {}});
    commit(stroke("b"));
    model.expire();
    EXPECT_EQ(model.strokes().size(), 2u) << "expire() reads the model's clock";
}

TEST_F(DrawingModelTest, TextUpsertRejectsBadTexts) {
    struct Case {
        const char* what;
        std::function<void(InkStroke&)> spoil;
    };
    const Case cases[] = {
        {"no text", [](InkStroke& s) { s.text.reset(); }},
        {"empty text", [](InkStroke& s) { s.text = ""; }},
        {"blanks and line breaks", [](InkStroke& s) { s.text = " \t\r\n "; }},
        {"no-break and ideographic spaces", [](InkStroke& s) { s.text = "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"; }},
        {"2001 characters", [](InkStroke& s) { s.text = std::string(2001, 'x'); }},
        {"2001 characters with accents", [](InkStroke& s) { s.text = repeat("a\xCC\x8A", 2001); }},
        {"one letter with a million marks", [](InkStroke& s) { s.text = hostile::stackedMarks(1'000'000); }},
        {"a letter with one mark too many",
         [](InkStroke& s) { s.text = "ok " + hostile::stackedMarks(DrawingModel::maxMarksPerCharacter + 1); }},
        {"few characters, too many bytes",
         [](InkStroke& s) { s.text = hostile::markedLetters(DrawingModel::maxTextBytes + 100, 4); }},
        {"id of 81", [](InkStroke& s) { s.id = std::string(81, 'i'); }},
        {"bad colour", [](InkStroke& s) { s.color = "red"; }},
        {"no font size", [](InkStroke& s) { s.fontSize.reset(); }},
        {"font size NaN", [](InkStroke& s) { s.fontSize = kNaN; }},
        {"unknown font", [](InkStroke& s) { s.fontName = "Arial"; }},
        {"font name case", [](InkStroke& s) { s.fontName = "menlo"; }},
        {"no point", [](InkStroke& s) { s.points.clear(); }},
        {"no valid point",
         [](InkStroke& s) {
             s.points = {{kNaN, 0.2, 1}};
         }},
    };
    for (const auto& c : cases) {
        InkStroke s = text("t");
        c.spoil(s);
        EXPECT_FALSE(apply(upsert(s))) << c.what;
    }
    EXPECT_FALSE(apply(command("textUpsert")));
    EXPECT_TRUE(model.strokes().empty());
}

TEST_F(DrawingModelTest, TextUpsertTakesEveryTextWithinItsBounds) {
    const std::string family =
        "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
        "\xE2\x80\x8D\xF0\x9F\x91\xA6";
    const std::string scotland =
        "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0"
        "\x81\xA3\xF3\xA0\x81\xB4\xF3\xA0\x81\xBF";
    const std::pair<const char*, std::string> cases[] = {
        {"2000 letters", std::string(2000, 'x')},
        {"2000 ideographs", repeat("\xE6\xBC\xA2", 2000)},
        {"2000 emoji", repeat("\xF0\x9F\x98\x80", 2000)},
        {"families and flags", repeat(family + scotland, 100)},
        {"a letter with all the marks it may carry", hostile::stackedMarks(DrawingModel::maxMarksPerCharacter)},
        {"as many marked letters as the bytes allow",
         hostile::markedLetters(DrawingModel::maxTextBytes, DrawingModel::maxMarksPerCharacter)},
        {"line breaks", repeat("a\r\n", 1000)},
    };
    for (const auto& [what, body] : cases) {
        ASSERT_TRUE(apply(upsert(text(what, body)))) << what;
        EXPECT_EQ(model.strokes().back().text, body) << what;
    }
}

TEST_F(DrawingModelTest, TextUpsertRewritesAndCommitsAtOnce) {
    InkStroke s = text("t", "  two\nlines  ");
    s.fontSize = 200;
    s.width = 9;
    s.tool = "pen";
    s.bold = true;
    s.smooth = true;
    s.smoothing = 2.5;
    s.points = {{kNaN, 0, 1}, {1.5, -2, 0.5}, {0.3, 0.3, 1}};
    ASSERT_TRUE(apply(upsert(s), "anyone"));
    ASSERT_EQ(model.strokes().size(), 1u);
    const InkStroke& t = model.strokes()[0];
    EXPECT_EQ(t.tool, "text");
    EXPECT_EQ(t.width, 5);
    EXPECT_EQ(t.fontSize, 144);
    EXPECT_EQ(t.text, "  two\nlines  ") << "stored untrimmed";
    EXPECT_FALSE(t.fontName) << "an absent font stays absent";
    EXPECT_EQ(t.bold, true);
    EXPECT_EQ(t.smoothing, 2.5) << "kept as received";
    ASSERT_EQ(t.points.size(), 1u);
    EXPECT_EQ(t.points[0].x, 1);
    EXPECT_EQ(t.points[0].y, 0);
    EXPECT_TRUE(model.drafts().empty());
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_TRUE(model.strokes().empty()) << "the text is one step";
    ASSERT_TRUE(apply(command("redo")));
    ASSERT_EQ(model.strokes().size(), 1u);

    s = text("big", std::string(2000, 'x'));
    s.fontSize = 1;
    s.fontName = "Menlo";
    ASSERT_TRUE(apply(upsert(s)));
    EXPECT_EQ(model.strokes()[1].fontSize, 8);
    s = text("zwsp", "\xE2\x80\x8B");
    EXPECT_TRUE(apply(upsert(s))) << "a zero-width space is not white space";
}

TEST_F(DrawingModelTest, TextUpsertReplacesOnlyTexts) {
    commit(stroke("same"));
    ASSERT_TRUE(apply(upsert(text("same", "first"))));
    EXPECT_EQ(model.strokes().size(), 2u) << "a pen stroke with the id is not replaced";
    commit(stroke("later"));
    ASSERT_TRUE(apply(command("undo")));
    ASSERT_TRUE(apply(command("redo")));
    ASSERT_EQ(model.strokes().back().id, "later");
    ASSERT_TRUE(apply(command("undo")));

    setFading(model, everyGroupFading());
    ASSERT_TRUE(apply(upsert(text("same", "second"))));
    ASSERT_EQ(model.strokes().size(), 2u);
    EXPECT_EQ(model.strokes()[1].text, "second") << "replaced in place";
    EXPECT_TRUE(model.strokes()[1].expiresAt);
    ASSERT_TRUE(apply(command("redo")));
    EXPECT_EQ(model.strokes().size(), 2u) << "a replacement ends the redo chain";

    // It adds no step: an erase before it is still what undo takes back.
    ASSERT_TRUE(apply(erase("same")));
    ASSERT_TRUE(apply(upsert(text("same", "third"))));
    ASSERT_EQ(model.strokes().size(), 1u);
    ASSERT_TRUE(apply(command("undo")));
    ASSERT_EQ(model.strokes().size(), 2u);
    EXPECT_EQ(model.strokes()[0].tool, "pen");
    EXPECT_EQ(model.strokes()[1].text, "third");
}

TEST_F(DrawingModelTest, TextUpsertAtThreeHundredDropsTheOldest) {
    for (int i = 0; i < 300; ++i) commit(stroke("s" + std::to_string(i), "pen", 1));
    ASSERT_TRUE(apply(upsert(text("t"))));
    EXPECT_EQ(model.strokes().size(), 300u);
    EXPECT_EQ(model.strokes().front().id, "s1");
}

TEST_F(DrawingModelTest, TextPositionMovesATextOnly) {
    commit(stroke("pen"));
    ASSERT_TRUE(apply(upsert(text("t"))));
    auto move = command("textPosition");
    move.strokeID = "pen";
    move.x = 0.2;
    move.y = 0.2;
    EXPECT_FALSE(apply(move));
    move.strokeID = "t";
    move.x = kNaN;
    EXPECT_FALSE(apply(move));
    move.x = 2;
    move.y = -1;
    ASSERT_TRUE(apply(move));
    ASSERT_EQ(model.strokes()[1].points.size(), 1u);
    EXPECT_EQ(model.strokes()[1].points[0].x, 1);
    EXPECT_EQ(model.strokes()[1].points[0].y, 0);
    EXPECT_EQ(model.strokes()[1].points[0].pressure, 1);

    // A move is no step: undo after it takes back the erase before it.
    ASSERT_TRUE(apply(erase("pen")));
    move.x = 0.5;
    ASSERT_TRUE(apply(move));
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_EQ(strokeIds(), (std::vector<std::string>{"pen", "t"}));
}

TEST_F(DrawingModelTest, ScreenZoomKeepsTheViewInsideAndAlwaysNotifies) {
    auto z = command("screenZoom");
    z.value = 2;
    z.x = 0.1;
    ASSERT_TRUE(apply(z));
    EXPECT_EQ(model.zoom().scale, 2);
    EXPECT_EQ(model.zoom().x, 0.25);
    EXPECT_EQ(model.zoom().y, 0.5);
    z = command("screenZoom");
    z.value = kNaN;
    EXPECT_TRUE(apply(z));
    EXPECT_EQ(model.zoom().scale, 2);
    z.value = 9;
    z.y = 1;
    ASSERT_TRUE(apply(z));
    EXPECT_EQ(model.zoom().scale, 4);
    EXPECT_EQ(model.zoom().y, 0.875);
}

TEST_F(DrawingModelTest, SpotlightAppliesEachValidOperandOnItsOwn) {
    auto s = command("spotlight");
    s.shape = "triangle";
    s.effect = "Blur";
    s.enabled = true;
    s.value = 1;
    s.x = 0.3;
    s.y = kNaN;
    s.areaWidth = 0.001;
    s.areaHeight = kInf;
    ASSERT_TRUE(apply(s));
    EXPECT_TRUE(model.spotlight().enabled);
    EXPECT_EQ(model.spotlight().shape, "circle");
    EXPECT_EQ(model.spotlight().effect, "dim");
    EXPECT_EQ(model.spotlight().radius, 0.5);
    EXPECT_EQ(model.spotlight().x, 0.5) << "x needs a finite y beside it";
    EXPECT_EQ(model.spotlight().rectWidth, 0.02);
    EXPECT_EQ(model.spotlight().rectHeight, 0.3);

    s = command("spotlight");
    s.shape = "rectangle";
    s.effect = "blur";
    s.value = 0.001;
    s.x = -1;
    s.y = 2;
    s.areaWidth = 3;
    s.areaHeight = 0.5;
    ASSERT_TRUE(apply(s));
    EXPECT_EQ(model.spotlight().shape, "rectangle");
    EXPECT_EQ(model.spotlight().effect, "blur");
    EXPECT_EQ(model.spotlight().radius, 0.025);
    EXPECT_EQ(model.spotlight().x, 0);
    EXPECT_EQ(model.spotlight().y, 1);
    EXPECT_EQ(model.spotlight().rectWidth, 1);
    EXPECT_EQ(model.spotlight().rectHeight, 0.5);
    EXPECT_TRUE(apply(command("spotlight"))) << "always notifies";
}

TEST_F(DrawingModelTest, ImageCommandsNeedAPlacedImage) {
    auto position = command("imagePosition");
    position.x = 0.1;
    position.y = 0.2;
    auto zoomIn = command("imageZoom");
    zoomIn.value = 2;
    auto transform = command("imageTransform");
    transform.rotation = 10;
    for (const auto& c : {position, zoomIn, transform}) EXPECT_FALSE(apply(c)) << c.kind;
    EXPECT_TRUE(apply(command("hideImage"))) << "always notifies";

    model.showImage("img");
    position.x = 3;
    ASSERT_TRUE(apply(position));
    EXPECT_EQ(model.image()->x, 1);
    EXPECT_EQ(model.image()->y, 0.2);
    position.y = kNaN;
    EXPECT_FALSE(apply(position));
    zoomIn.value = 9;
    ASSERT_TRUE(apply(zoomIn));
    EXPECT_EQ(model.image()->zoom, 4);
    zoomIn.value = 0.01;
    ASSERT_TRUE(apply(zoomIn));
    EXPECT_EQ(model.image()->zoom, 0.1);
    zoomIn.value.reset();
    EXPECT_FALSE(apply(zoomIn));
    ASSERT_TRUE(apply(command("hideImage")));
    EXPECT_FALSE(model.image());
}

TEST_F(DrawingModelTest, ImageTransformWrapsRotation) {
    struct Case {
        double rotation, want;
    };
    const Case cases[] = {{540, 180}, {190, -170},  {-190, 170}, {-180, -180}, {180, 180},
                          {720, 0},   {-540, -180}, {359, -1},   {45.5, 45.5}};
    for (const auto& c : cases) {
        model.showImage("img");
        auto t = command("imageTransform");
        t.rotation = c.rotation;
        ASSERT_TRUE(apply(t));
        EXPECT_EQ(model.image()->rotation, c.want) << c.rotation;
        EXPECT_EQ(model.image()->zoom, 1) << "absent operands keep their values";
        EXPECT_EQ(model.image()->x, 0.5);
    }
    auto t = command("imageTransform");
    t.value = 10;
    t.x = -1;
    t.y = 0.75;
    ASSERT_TRUE(apply(t));
    EXPECT_EQ(model.image()->zoom, 4);
    EXPECT_EQ(model.image()->x, 0);
    EXPECT_EQ(model.image()->y, 0.75);
    t.rotation = kInf;
    EXPECT_FALSE(apply(t));
}

TEST_F(DrawingModelTest, BoardMatchesNamesExactly) {
    struct Case {
        std::optional<std::string> name;
        bool accepted;
        const char* board;
    };
    const Case cases[] = {
        {"white", true, "white"}, {"WHITE", false, "white"}, {"dark", true, "dark"}, {std::nullopt, false, "dark"},
        {"blue", false, "dark"},  {"off", true, ""},         {"", false, ""}};
    for (const auto& c : cases) {
        auto b = command("board");
        b.name = c.name;
        EXPECT_EQ(apply(b), c.accepted) << c.name.value_or("(none)");
        EXPECT_EQ(model.board(), c.board);
    }
}

TEST_F(DrawingModelTest, TimerRoundsClampsAndRemembersItsPlace) {
    struct Case {
        double value;
        bool accepted;
        double duration;
    };
    const Case cases[] = {{0.9, false, 0},    {1, true, 1},     {1.4, true, 1}, {2.5, true, 3},
                          {6000, true, 5940}, {kNaN, false, 0}, {-5, false, 0}};
    for (const auto& c : cases) {
        model.endTimer();
        auto t = command("timer");
        t.value = c.value;
        EXPECT_EQ(apply(t), c.accepted) << c.value;
        if (!c.accepted) continue;
        ASSERT_TRUE(model.timer());
        EXPECT_EQ(model.timer()->duration, c.duration);
        EXPECT_EQ(model.timer()->endsAt, kStart + c.duration);
        EXPECT_FALSE(model.timer()->x);
    }
    EXPECT_FALSE(apply(command("timer"))) << "no value";
    auto running = command("timer");
    running.value = 10;
    ASSERT_TRUE(apply(running));

    auto move = command("timerMove");
    move.x = 2;
    EXPECT_FALSE(apply(move));
    move.y = -1;
    ASSERT_TRUE(apply(move));
    ASSERT_TRUE(model.timer());
    EXPECT_EQ(model.timer()->x, 1);
    EXPECT_EQ(model.timer()->y, 0);

    auto stop = command("timer");
    stop.enabled = false;
    stop.value = 30;
    ASSERT_TRUE(apply(stop));
    EXPECT_FALSE(model.timer());
    EXPECT_TRUE(apply(stop)) << "stopping notifies even without a countdown";

    clock.advance(10);
    auto start = command("timer");
    start.enabled = true;
    start.value = 60;
    ASSERT_TRUE(apply(start));
    EXPECT_EQ(model.timer()->endsAt, kStart + 70);
    EXPECT_EQ(model.timer()->x, 1) << "a new countdown starts where the last one was moved";
    EXPECT_EQ(model.timer()->y, 0);
}

}  // namespace
}  // namespace vel::test

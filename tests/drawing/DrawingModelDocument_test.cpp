#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Json.h"
#include "drawing/DrawingModelFixture.h"
#include "drawing/StrokeJson.h"
#include "support/DrawnStrokes.h"
#include "support/HostileText.h"

namespace vel::test {
namespace {

// The fast text must say exactly what the Json form says.
void expectTextMatchesObject(const DrawingModel& model) {
    const std::string text = objectText(model);
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed) << text.substr(0, 200);
    EXPECT_TRUE(*parsed == model.object()) << "the text reads back to different values";
}

// With short numbers the text is even byte for byte what json::dump writes.
void expectSameTextAsJsonDump(const DrawingModel& model) {
    EXPECT_EQ(objectText(model), json::dump(model.object()));
}

TEST_F(DrawingModelTest, ObjectHasTheThirteenKeys) {
    const Json o = model.object();
    std::vector<std::string> keys;
    for (const auto& [key, value] : o.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"board", "drafts", "fadeSeconds", "fadeTools", "image", "revision",
                                              "serverTime", "spotlight", "strokes", "timeoutEnabled", "timeoutSeconds",
                                              "timer", "zoom"}));
    EXPECT_EQ(o["board"], "");
    EXPECT_TRUE(o["timer"].is_null());
    EXPECT_TRUE(o["image"].is_null());
    EXPECT_EQ(o["strokes"], Json::array());
    EXPECT_EQ(o["drafts"], Json::array());
    EXPECT_EQ(o["revision"], 0);
    EXPECT_EQ(o["serverTime"], kStart);
    EXPECT_EQ(o["timeoutEnabled"], false);
    EXPECT_EQ(o["spotlight"].size(), 8u);
    EXPECT_EQ(o["zoom"], (Json{{"scale", 1.0}, {"x", 0.5}, {"y", 0.5}}));
    expectTextMatchesObject(model);
    expectSameTextAsJsonDump(model);
}

TEST_F(DrawingModelTest, ObjectListsDraftsAfterStrokesByClient) {
    commit(stroke("done"));
    ASSERT_TRUE(apply(begin(stroke("from-b")), "b"));
    ASSERT_TRUE(apply(begin(stroke("from-a")), "a"));
    setFading(model, {.fadeTools = {"pen", "text"}, .timeoutSeconds = 7, .fadeSeconds = {{"pen", 3}}});
    clock.advance(0.25);

    const Json o = model.object();
    ASSERT_EQ(o["strokes"].size(), 3u);
    EXPECT_EQ(o["strokes"][0]["id"], "done");
    EXPECT_EQ(o["strokes"][1]["id"], "from-a");
    EXPECT_EQ(o["strokes"][2]["id"], "from-b");
    EXPECT_EQ(o["drafts"], (Json{"from-a", "from-b"}));
    EXPECT_EQ(o["fadeTools"], (Json{"pen", "text"}));
    EXPECT_EQ(
        o["fadeSeconds"],
        (Json{{"pen", 3.0}, {"highlighter", 7.0}, {"shapes", 7.0}, {"arrow", 7.0}, {"step", 7.0}, {"text", 7.0}}));
    EXPECT_EQ(o["timeoutEnabled"], true);
    EXPECT_EQ(o["serverTime"], kStart + 0.25);
    EXPECT_EQ(o["revision"], model.revision());
    expectTextMatchesObject(model);
    expectSameTextAsJsonDump(model);
}

TEST_F(DrawingModelTest, ObjectTextMatchesAcrossEveryKindOfChange) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    auto randomStroke = [&](const std::string& id, std::size_t n) {
        InkStroke s = stroke(id, "pen", 0);
        for (std::size_t i = 0; i < n; ++i) s.points.push_back({unit(random), unit(random), unit(random)});
        s.width = 1 + 20 * unit(random);
        s.smooth = true;
        s.smoothing = 4;
        return s;
    };
    commit(randomStroke("a", 50));
    commit(randomStroke("b \"quoted\" \\ \n\x01 é 👍", 50));
    expectTextMatchesObject(model);

    const std::vector<std::function<void()>> changes = {
        [&] { ASSERT_TRUE(apply(begin(randomStroke("d", 20)), "z")); },
        [&] {
            ASSERT_TRUE(apply(points("d", {{0.5, 0.5, 0.5}}), "z"));
        },
        [&] { ASSERT_TRUE(apply(end("d"), "z")); },
        [&] { ASSERT_TRUE(apply(erase("a"))); },
        [&] { ASSERT_TRUE(apply(command("undo"))); },
        [&] { ASSERT_TRUE(apply(command("redo"))); },
        [&] { ASSERT_TRUE(apply(upsert(text("t", "Line\tone")))); },
        [&] {
            auto move = command("textPosition");
            move.strokeID = "t";
            move.x = 0.125;
            move.y = 0.75;
            ASSERT_TRUE(apply(move));
        },
        [&] { ASSERT_TRUE(apply(timeout(std::nullopt, std::nullopt, true))); },
        [&] { commit(randomStroke("faded", 3)); },
        [&] { ASSERT_TRUE(apply(timeout(std::nullopt, "pen", false))); },
        [&] {
            SavedProject moved = model.project();
            moved.strokes[0].points[0].x = 0.0625;
            model.restore(moved);
        },
        [&] { model.showImage("img"); },
        [&] {
            auto t = command("timer");
            t.value = 90;
            ASSERT_TRUE(apply(t));
        },
        [&] { showBoard(model, "dark"); },
        [&] { ASSERT_TRUE(apply(command("clear"))); },
        [&] { ASSERT_TRUE(apply(command("undo"))); },
        [&] {
            setFading(model, {.fadeTools = {"pen"}, .timeoutSeconds = 5, .fadeSeconds = {}});
            commit(randomStroke("soon", 2));
            clock.advance(model.timeoutSeconds());
            model.expire();
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        SCOPED_TRACE("after change " + std::to_string(i));
        expectTextMatchesObject(model);
    }
}

// Strokes in progress are kept written between replies; each reply must
// still show every one as it is now, also after a change that keeps its id
// and its number of points.
TEST_F(DrawingModelTest, StrokesInProgressAreWrittenAsTheyAreNow) {
    commit(stroke("done"));
    auto laser = stroke("trail", "laser", DrawingModel::laserPoints);
    auto moved = [](std::vector<InkPoint> points, double by) {
        for (auto& p : points) p.y += by;
        return points;
    };
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"two devices begin",
         [&] {
             ASSERT_TRUE(apply(begin(stroke("d", "pen", 5)), "a"));
             ASSERT_TRUE(apply(begin(stroke("e", "highlighter", 4)), "b"));
         }},
        {"one adds points",
         [&] {
             ASSERT_TRUE(apply(points("d", {{0.25, 0.75, 0.5}}), "a"));
         }},
        {"the same stroke again, same count, other pressure",
         [&] {
             ASSERT_TRUE(apply(command("cancel"), "b"));
             ASSERT_TRUE(apply(begin(ink::stroke("e", "highlighter", "#ff5a54", 4, line(4, 0.5))), "b"));
         }},
        {"the same stroke again, other colour and width",
         [&] {
             ASSERT_TRUE(apply(command("cancel"), "b"));
             ASSERT_TRUE(apply(begin(ink::stroke("e", "highlighter", "#00ff00", 9, line(4, 0.5))), "b"));
         }},
        {"a full trail moves on at the same length",
         [&] {
             ASSERT_TRUE(apply(begin(laser), "c"));
             ASSERT_TRUE(apply(points("trail", moved(line(3), 0.125)), "c"));
         }},
        {"the presenter's own stroke is replaced by one of the same id and length",
         [&] {
             drawInProgress(model, stroke("mouse", "pen", 6), "local");
             auto other = stroke("mouse", "pen", 6);
             other.points = moved(other.points, 0.25);
             drawInProgress(model, other, "local");
         }},
        {"a device ends its stroke and another begins under the same client",
         [&] {
             ASSERT_TRUE(apply(end("d"), "a"));
             ASSERT_TRUE(apply(begin(stroke("d2", "pen", 5)), "a"));
         }},
        {"every stroke in progress goes", [&] { model.cancelAll(); }},
        {"a stroke in progress after that", [&] { ASSERT_TRUE(apply(begin(stroke("e", "highlighter", 4)), "b")); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        expectTextMatchesObject(model);
        expectSameTextAsJsonDump(model);
    }
}

// Views keep what they derived from a stroke under its stamp: a stamp must
// change with its stroke, stay while only others change, and never return.
TEST_F(DrawingModelTest, StrokeStampsFollowOnlyTheirOwnStroke) {
    auto stamps = [&] {
        std::map<std::string, std::uint64_t> byID;
        for (std::size_t i = 0; i < model.strokes().size(); ++i) byID[model.strokes()[i].id] = model.strokeStamp(i);
        return byID;
    };
    std::set<std::uint64_t> seen;
    auto fresh = [&](std::uint64_t stamp) { return stamp != 0 && seen.insert(stamp).second; };
    commit(stroke("a"));
    commit(stroke("b"));
    ASSERT_TRUE(apply(upsert(text("t", "Note"))));
    auto before = stamps();
    for (const auto& [id, stamp] : before) EXPECT_TRUE(fresh(stamp)) << id;

    struct Step {
        const char* name;
        std::function<void()> change;
        std::set<std::string> changed;
    };
    const std::vector<Step> steps = {
        {"a stroke is added", [&] { commit(stroke("c")); }, {"c"}},
        {"a stroke is erased", [&] { ASSERT_TRUE(apply(erase("a"))); }, {}},
        {"the erase is undone", [&] { ASSERT_TRUE(apply(command("undo"))); }, {"a"}},
        {"a text is moved",
         [&] {
             auto move = command("textPosition");
             move.strokeID = "t";
             move.x = 0.25;
             move.y = 0.5;
             ASSERT_TRUE(apply(move));
         },
         {"t"}},
        {"a stroke in progress changes", [&] { ASSERT_TRUE(apply(begin(stroke("d")), "z")); }, {}},
        {"the drawing is restored from its own project",
         [&] {
             SavedProject wider = model.project();
             wider.strokes[0].width = 9;
             model.restore(wider);
         },
         {"a", "b", "c", "t"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const auto after = stamps();
        for (const auto& [id, stamp] : after) {
            const auto old = before.find(id);
            if (step.changed.contains(id) || old == before.end())
                EXPECT_TRUE(fresh(stamp)) << id << " kept or reused a stamp";
            else
                EXPECT_EQ(stamp, old->second) << id << " lost its stamp";
        }
        before = after;
    }
}

// Larger than devices may be sent: this is about writing, not the limit.
class UnboundedDrawingModelTest : public DrawingModelTest {
protected:
    UnboundedDrawingModelTest() : DrawingModelTest(std::numeric_limits<std::size_t>::max()) {}
};

TEST_F(UnboundedDrawingModelTest, ALargeDrawingIsWrittenTheSameWayInParallel) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 150; ++i) {
        InkStroke s = stroke("s" + std::to_string(i), "pen", 0);
        // Uneven sizes, so the shares of the writers differ.
        const std::size_t count = 1 + (static_cast<std::size_t>(i) * 37) % 1999;
        for (std::size_t k = 0; k < count; ++k) s.points.push_back({unit(random), unit(random), unit(random)});
        commit(s);
    }
    // Each stroke was written as it was committed; brought back all at once
    // by the undo of a clear, they are written again from scratch, and the
    // writers share them.
    ASSERT_TRUE(apply(command("clear")));
    ASSERT_TRUE(apply(command("undo")));
    ASSERT_EQ(model.strokes().size(), 150u);
    expectTextMatchesObject(model);
    // A text whose smoothing came in as no number has no JSON form.
    InkStroke spoilt = text("spoilt");
    spoilt.smoothing = kNaN;
    ASSERT_TRUE(apply(upsert(spoilt)));
    EXPECT_TRUE(json::parse(objectText(model)).value()["strokes"].is_null());
}

TEST_F(DrawingModelTest, ObjectTextCanBeSplicedIntoALargerDocument) {
    commit(stroke("a"));
    commit(stroke("b"));
    ASSERT_TRUE(apply(begin(stroke("d")), "z"));
    std::string document = "{";
    model.objectMembers().appendTo(document);
    document += ",\"ack\":12}";
    auto parsed = json::parse(document);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["ack"], 12);
    parsed->erase("ack");
    EXPECT_EQ(*parsed, model.object());

    // The pieces outlive later changes: they hold what was current when taken.
    const DrawingModel::MembersText members = model.objectMembers();
    const std::string before = objectText(model);
    ASSERT_TRUE(apply(command("clear")));
    commit(stroke("c"));
    std::string joined = "{";
    members.forEachPiece([&](std::string_view piece) { joined.append(piece); });
    joined += "}";
    EXPECT_EQ(joined, before);
    EXPECT_EQ(members.size() + 2, before.size());
}

// The committed strokes are joined once for each form of the drawing: every
// document taken while they stand refers to the same text, a stroke in
// progress or a change of the other keys leaves it as it is, and each change
// of a committed stroke (ended, erased, undone, edited behind the model's
// back) gives a new text that says exactly what the model holds.
TEST_F(DrawingModelTest, CommittedStrokesAreJoinedOnceForEachFormOfTheDrawing) {
    commit(stroke("one"));
    commit(stroke("two"));
    const auto first = model.objectMembers().strokes;
    EXPECT_EQ(model.objectMembers().strokes, first);
    ASSERT_TRUE(apply(begin(stroke("live")), "phone"));
    setFading(model, {.fadeTools = {"pen"}, .timeoutSeconds = 7, .fadeSeconds = {{"pen", 3}}});
    clock.advance(0.5);
    EXPECT_EQ(model.objectMembers().strokes, first) << "a stroke in progress or another key";
    expectTextMatchesObject(model);

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a stroke ended", [&] { ASSERT_TRUE(apply(end("live"), "phone")); }},
        {"a stroke erased", [&] { ASSERT_TRUE(apply(erase("one"))); }},
        {"the erase undone", [&] { ASSERT_TRUE(apply(command("undo"))); }},
        {"a stroke's fading turned off", [&] { ASSERT_TRUE(apply(timeout(std::nullopt, "pen", false))); }},
        {"every stroke cleared", [&] { ASSERT_TRUE(apply(command("clear"))); }},
    };
    auto previous = first;
    std::set<std::uint64_t> serials{model.objectMembers().strokesSerial};
    EXPECT_EQ(model.objectMembers().strokesSerial, *serials.begin()) << "the same text keeps its number";
    const std::string firstText = *first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        model.changed();
        const DrawingModel::MembersText members = model.objectMembers();
        const auto now = members.strokes;
        EXPECT_NE(now, previous);
        // Every new text has a number of its own, never an earlier one; the
        // empty drawing has none.
        if (now->empty()) {
            EXPECT_EQ(members.strokesSerial, 0u);
        } else {
            EXPECT_TRUE(serials.insert(members.strokesSerial).second);
        }
        expectTextMatchesObject(model);
        Json strokes = Json::array();
        for (const InkStroke& committed : model.strokes()) strokes.push_back(toJson(committed));
        EXPECT_EQ(json::parse("[" + *now + "]").value(), strokes);
        previous = now;
    }
    // A document taken earlier still holds what it was taken from.
    EXPECT_EQ(*first, firstText);
}

// Every document carries the spotlight and the zoom as the model last wrote
// them; whatever moves either, the next document says where it is now.
TEST_F(DrawingModelTest, SpotlightAndZoomTextFollowTheirModel) {
    auto spotlight = [&](std::function<void(InkCommand&)> set) {
        auto light = command("spotlight");
        set(light);
        ASSERT_TRUE(apply(light));
    };
    auto zoom = [&](double scale, double x, double y) {
        auto magnify = command("screenZoom");
        magnify.value = scale;
        magnify.x = x;
        magnify.y = y;
        ASSERT_TRUE(apply(magnify));
    };
    commit(stroke("kept"));
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"spotlight on", [&] { spotlight([](InkCommand& c) { c.enabled = true; }); }},
        {"spotlight moved",
         [&] {
             spotlight([](InkCommand& c) {
                 c.x = 0.25;
                 c.y = 0.75;
             });
         }},
        {"spotlight reshaped",
         [&] {
             spotlight([](InkCommand& c) {
                 c.shape = "rectangle";
                 c.effect = "blur";
             });
         }},
        {"spotlight resized", [&] { model.resizeSpotlight(1.5); }},
        {"spotlight moved by the computer", [&] { model.moveSpotlight(0.125, 0.5); }},
        {"zoomed in", [&] { zoom(2, 0.3, 0.4); }},
        {"zoom moved", [&] { zoom(2, 0.6, 0.4); }},
        {"zoom set by the computer",
         [&] {
             show(model, PresentationZoom{3, 0.5, 0.5});
         }},
        {"everything cleared", [&] { ASSERT_TRUE(apply(command("clear"))); }},
        {"the clear undone", [&] { ASSERT_TRUE(apply(command("undo"))); }},
        {"both reset", [&] { model.resetZoomAndSpotlight(); }},
        {"a saved spotlight restored",
         [&] {
             SavedProject project = model.project();
             project.spotlight = Spotlight{true, 0.9, 0.1, 0.3, "square", "blur", 0.5, 0.5};
             model.restore(project);
         }},
        {"spotlight hidden", [&] { model.hideSpotlight(); }},
        {"zoomed again", [&] { zoom(1.5, 0.5, 0.5); }},
        {"zoom reset", [&] { model.resetZoom(); }},
    };
    Json before = model.object();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const Json now = model.object();
        EXPECT_TRUE(now["spotlight"] != before["spotlight"] || now["zoom"] != before["zoom"]) << "not a change";
        const std::optional<Json> text = json::parse(objectText(model));
        ASSERT_TRUE(text);
        EXPECT_EQ((*text)["spotlight"], now["spotlight"]);
        EXPECT_EQ((*text)["zoom"], now["zoom"]);
        before = now;
    }
}

TEST_F(DrawingModelTest, AStrokeWithoutJsonFormNullsTheStrokesKeyOnly) {
    commit(stroke("good"));
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"committed expiry",
         [&] {
             // A clock gone wild dates the fade of what is drawn then.
             setFading(model, everyGroupFading());
             clock.setNow(kInf);
             commit(stroke("late"));
             clock.setNow(kStart);
             setFading(model, {});
         }},
        {"committed text's smoothing",
         [&] {
             InkStroke spoilt = text("spoilt");
             spoilt.smoothing = kNaN;
             ASSERT_TRUE(apply(upsert(spoilt)));
         }},
        {"draft expiry",
         [&] {
             InkStroke s = stroke("draft");
             s.expiresAt = std::numeric_limits<double>::infinity();
             ASSERT_TRUE(apply(begin(s), "z"));
         }},
    };
    for (const auto& c : cases) {
        const std::string before = objectText(model);
        c.spoil();
        model.changed();
        const Json o = model.object();
        EXPECT_TRUE(o["strokes"].is_null()) << c.what;
        EXPECT_EQ(o["drafts"].size(), model.drafts().size()) << c.what;
        expectTextMatchesObject(model);
        // Mend it again for the next case.
        ASSERT_TRUE(apply(command("clear")));
        commit(stroke("good"));
        model.cancelAll();
        model.changed();
        EXPECT_FALSE(model.object()["strokes"].is_null());
        (void)before;
    }

    // A zoom that is no number never gets in; a clock that has lost its
    // footing does give a countdown an end that is no number.
    show(model, PresentationZoom{.scale = kNaN});
    const double now = clock.now();
    clock.setNow(kNaN);
    startCountdown(model, 3);
    clock.setNow(now);
    const Json o = model.object();
    EXPECT_EQ(o["zoom"]["scale"], 1);
    EXPECT_TRUE(o["timer"].is_null());
    EXPECT_FALSE(o["strokes"].is_null());
    expectTextMatchesObject(model);
}

TEST(StrokeJsonNumbers, ReadBackToTheSameDouble) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.5,
                                  0.1,
                                  1e-7,
                                  123456789.125,
                                  1e300,
                                  5e-324,
                                  0.3,
                                  2.0 / 3,
                                  1700000000.123456,
                                  4503599627370497.0,
                                  -2.5,
                                  1e21,
                                  0.00195,
                                  0.001953125};
    for (int e = -12; e <= 52; ++e) {
        // Powers of two have a narrower gap below them than above.
        const double p = std::ldexp(1.0, e);
        values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), -p});
    }
    for (int i = 0; i < 20000; ++i) values.push_back(unit(random));
    for (int i = 0; i < 2000; ++i) values.push_back(std::ldexp(unit(random), static_cast<int>(random() % 80) - 40));
    for (double v : values) {
        std::string text;
        strokejson::appendNumber(text, v);
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed) << text;
        ASSERT_TRUE(parsed->is_number_float()) << text;
        ASSERT_EQ(parsed->get<double>(), v) << text;
        // Never longer than the general writer's form.
        EXPECT_LE(text.size(), json::dump(Json(v)).size()) << text;
        if (std::fabs(v) >= 0.002 && std::fabs(v) < 1e14) {
            // Shortest and nearest: the digits of the standard library's fixed form.
            char buffer[400];
            auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed).ptr;
            std::string want(buffer, end);
            if (want.find('.') == std::string::npos) want += ".0";
            EXPECT_EQ(text, want);
        }
    }
}

TEST_F(DrawingModelTest, ProjectSavesCommittedStrokesWithoutExpiry) {
    setFading(model, everyGroupFading());
    commit(stroke("a"));
    ASSERT_TRUE(apply(begin(stroke("draft")), "z"));
    auto t = command("timer");
    t.value = 60;
    ASSERT_TRUE(apply(t));
    const auto revision = model.revision();

    SavedProject p = model.project();
    EXPECT_EQ(model.revision(), revision);
    EXPECT_EQ(p.version, 1);
    ASSERT_EQ(p.strokes.size(), 1u);
    EXPECT_FALSE(p.strokes[0].expiresAt);
    EXPECT_FALSE(p.board);
    EXPECT_FALSE(p.image);
    const std::string text = json::dump(toJson(p));
    EXPECT_EQ(text.find("expiresAt"), std::string::npos);
    EXPECT_EQ(text.find("draft"), std::string::npos);
    EXPECT_EQ(text.find("endsAt"), std::string::npos);

    showBoard(model, "dark");
    EXPECT_EQ(model.project().board, "dark");
}

TEST_F(DrawingModelTest, RestoreReplaysTheProjectThroughTheRules) {
    SavedProject p;
    for (int i = 0; i < 350; ++i) p.strokes.push_back(stroke("s" + std::to_string(i), "pen", 2));
    p.strokes[100].color = "blue";  // fails "begin": not restored
    p.strokes.push_back(stroke("laser", "laser"));
    p.strokes.push_back(stroke("step", "step", 5));
    p.strokes.push_back(text("t", "first"));
    p.strokes.push_back(text("t", "second"));
    InkStroke huge = stroke("huge", "pen", 25000);
    p.strokes.push_back(huge);
    p.image = ImagePlacement{"img", 0.2, 0.3, 9, 270};
    p.spotlight.enabled = true;
    p.spotlight.radius = 0.9;
    p.spotlight.shape = "square";
    p.board = "blue";

    setFading(model, everyGroupFading());
    auto z = command("screenZoom");
    z.value = 3;
    ASSERT_TRUE(apply(z));
    commit(stroke("old"));
    ASSERT_TRUE(apply(begin(stroke("d")), "z"));
    auto t = command("timer");
    t.value = 30;
    ASSERT_TRUE(apply(t));
    showBoard(model, "white");

    const int notificationsBefore = notifications;
    model.restore(p);
    EXPECT_EQ(notifications - notificationsBefore, 1) << "the replay reaches observers as one change";
    EXPECT_EQ(model.revision(), seenRevision);

    // The last 300 of 355 strokes: s55...s349 without the rejected s100, the
    // step, one text (the second replaces the first) and the long stroke; the
    // laser is never committed.
    const auto& strokes = model.strokes();
    ASSERT_EQ(strokes.size(), 297u);
    EXPECT_EQ(strokes.front().id, "s55");
    EXPECT_EQ(strokes[strokes.size() - 3].id, "step");
    EXPECT_EQ(strokes[strokes.size() - 3].points.size(), 1u);
    EXPECT_EQ(strokes[strokes.size() - 2].text, "second");
    EXPECT_EQ(strokes.back().id, "huge");
    EXPECT_EQ(strokes.back().points.size(), 20000u);
    EXPECT_EQ(strokes.back().points[19999].x, huge.points[19999].x);
    for (const auto& s : strokes) EXPECT_FALSE(s.expiresAt) << s.id;
    EXPECT_EQ(model.fadeTools().size(), 6u) << "fading stays on for new strokes";
    EXPECT_TRUE(model.drafts().empty());

    EXPECT_EQ(model.board(), "");
    EXPECT_EQ(model.zoom().scale, 1);
    ASSERT_TRUE(model.image());
    EXPECT_EQ(model.image()->zoom, 4);
    EXPECT_EQ(model.image()->rotation, -90);
    EXPECT_EQ(model.image()->x, 0.2);
    EXPECT_TRUE(model.spotlight().enabled);
    EXPECT_EQ(model.spotlight().radius, 0.5);
    EXPECT_EQ(model.spotlight().shape, "square");
    EXPECT_TRUE(model.timer()) << "a countdown is not part of a project";

    ASSERT_TRUE(apply(command("undo")));
    EXPECT_EQ(model.strokes().back().id, "t") << "undo removes restored strokes newest first";
    commit(stroke("new"));
    EXPECT_TRUE(model.strokes().back().expiresAt);
    for (int i = 0; i < 297; ++i) ASSERT_TRUE(apply(command("undo")));
    EXPECT_TRUE(model.strokes().empty());
    ASSERT_TRUE(apply(command("undo")));
    EXPECT_TRUE(model.strokes().empty()) << "nothing from before the restore comes back";
    EXPECT_TRUE(model.image()) << "nor is the restore a clear that undo takes back";
}

// A project file is no more trusted than a device: its texts meet the same
// bounds before the overlay lays them out.
TEST_F(DrawingModelTest, RestoreLeavesOutATextBeyondItsBounds) {
    SavedProject p;
    p.strokes.push_back(text("marks", hostile::stackedMarks(1'000'000)));
    p.strokes.push_back(text("bytes", hostile::markedLetters(DrawingModel::maxTextBytes + 1, 1)));
    p.strokes.push_back(text("kept", "Hello"));
    model.restore(p);
    EXPECT_EQ(strokeIds(), std::vector<std::string>{"kept"});
}

TEST_F(DrawingModelTest, RestoreOfABoardlessProjectWithoutImage) {
    model.showImage("img");
    showBoard(model, "dark");
    auto light = command("spotlight");
    light.enabled = true;
    light.shape = "rectangle";
    ASSERT_TRUE(apply(light));
    SavedProject p = DrawingModelTest::model.project();
    p.image.reset();
    p.board.reset();
    p.spotlight = Spotlight{};
    model.restore(p);
    EXPECT_FALSE(model.image());
    EXPECT_EQ(model.board(), "");
    EXPECT_FALSE(model.spotlight().enabled);
    EXPECT_EQ(model.spotlight().shape, "circle");

    p.board = "white";
    model.restore(p);
    EXPECT_EQ(model.board(), "white");
}

TEST_F(DrawingModelTest, ShowImagePlacesItInTheMiddle) {
    model.showImage("a");
    auto t = command("imageTransform");
    t.rotation = 30;
    t.value = 2;
    ASSERT_TRUE(apply(t));
    const auto before = model.revision();
    model.showImage("b");
    EXPECT_EQ(model.revision(), before + 1);
    ASSERT_TRUE(model.image());
    EXPECT_EQ(model.image()->id, "b");
    EXPECT_EQ(model.image()->x, 0.5);
    EXPECT_EQ(model.image()->zoom, 1);
    EXPECT_EQ(model.image()->rotation, 0);
}

}  // namespace
}  // namespace vel::test

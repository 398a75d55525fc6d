#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/DrawingRecords.h"
#include "support/InkCommands.h"

namespace vel {
namespace {

Json parsed(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << "not JSON: " << text;
    return value.value_or(Json());
}

std::set<std::string> keysOf(const Json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

bool holdsNull(const Json& value) {
    if (value.is_null()) return true;
    if (value.is_object() || value.is_array())
        for (const auto& element : value)
            if (holdsNull(element)) return true;
    return false;
}

struct ReadCase {
    const char* text;
    bool reads;
};

// Runs one reader over a table of JSON texts and checks which of them read.
template <typename T>
void expectReadOutcomes(std::optional<T> (*read)(const Json&), std::initializer_list<ReadCase> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(read(parsed(c.text)).has_value(), c.reads) << c.text;
    }
}

// Writes a record, sends it through JSON text and reads it back; the second
// written form must equal the first.
template <typename T>
void expectRoundTrip(const T& record, std::optional<T> (*read)(const Json&)) {
    const Json written = toJson(record);
    EXPECT_FALSE(holdsNull(written)) << written;
    auto reread = read(parsed(json::dump(written)));
    ASSERT_TRUE(reread.has_value()) << written;
    EXPECT_EQ(toJson(*reread), written);
}

InkStroke fullStroke() {
    InkStroke stroke;
    stroke.id = "stroke-\"1\"/\xC3\xA9";
    stroke.tool = "text";
    stroke.color = "#1a2B3c";
    stroke.width = 3.25;
    stroke.points = {{0.1, 0.2, 0.3}, {1e-300, 0.999999999999, 1}, {0, -0.0, 0.1}};
    stroke.smooth = false;
    stroke.smoothing = 7.5;
    stroke.text = "line one\nline two \xF0\x9F\x98\x80";
    stroke.fontName = "Georgia";
    stroke.fontSize = 36;
    stroke.bold = true;
    stroke.italic = false;
    stroke.underline = true;
    stroke.expiresAt = 1765000000.125;
    return stroke;
}

TEST(InkPointJson, ReadingRules) {
    expectReadOutcomes(readInkPoint, {
                                         {R"({"x":0.1,"y":0.2})", true},
                                         {R"({"x":0.1,"y":0.2,"pressure":null})", true},
                                         {R"({"x":1,"y":0,"pressure":0,"note":"extra"})", true},
                                         {R"({"x":0.1})", false},
                                         {R"({"x":0.1,"y":null})", false},
                                         {R"({"x":"0.1","y":0.2})", false},
                                         {R"({"x":0.1,"y":0.2,"pressure":true})", false},
                                         {R"({"x":0.1,"y":0.2,"pressure":"1"})", false},
                                         {R"({"x":1e999,"y":0.2})", false},
                                         {R"({"x":0.1,"y":0.2,"pressure":-1e999})", false},
                                         {R"([0.1,0.2])", false},
                                         {R"(null)", false},
                                     });

    for (const char* text : {R"({"x":0.1,"y":0.2})", R"({"x":0.1,"y":0.2,"pressure":null})"}) {
        auto point = readInkPoint(parsed(text));
        ASSERT_TRUE(point) << text;
        EXPECT_EQ(point->x, 0.1);
        EXPECT_EQ(point->y, 0.2);
        EXPECT_EQ(point->pressure, 1.0) << text;
    }
    EXPECT_EQ(readInkPoint(parsed(R"({"x":0,"y":0,"pressure":0.25})"))->pressure, 0.25);
}

TEST(InkPointJson, AlwaysWritesPressure) {
    EXPECT_EQ(keysOf(toJson(InkPoint{0.5, 0.5, 1.0})), (std::set<std::string>{"x", "y", "pressure"}));
}

TEST(InkStrokeJson, ReadingRules) {
    const char* bare = R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":[]})";
    expectReadOutcomes(
        readInkStroke,
        {
            {bare, true},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":[{"x":0,"y":1}],"bold":null,"smooth":null,"expiresAt":null})",
             true},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":[],"unknown":[1,2]})", true},
            {R"({"tool":"pen","color":"#ff0000","width":4,"points":[]})", false},
            {R"({"id":"a","tool":"pen","color":"#ff0000","points":[]})", false},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":4})", false},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":null})", false},
            {R"({"id":7,"tool":"pen","color":"#ff0000","width":4,"points":[]})", false},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":"4","points":[]})", false},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":{}})", false},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":[{"x":0,"y":0},{"x":1}]})", false},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":[],"bold":1})", false},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":[],"smooth":"true"})", false},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":[],"smoothing":"3"})", false},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":[],"text":5})", false},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":[],"fontSize":[12]})", false},
            {R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":[],"expiresAt":1e999})", false},
        });

    auto stroke = readInkStroke(parsed(bare));
    ASSERT_TRUE(stroke);
    EXPECT_EQ(stroke->id, "a");
    EXPECT_EQ(stroke->tool, "pen");
    EXPECT_EQ(stroke->color, "#ff0000");
    EXPECT_EQ(stroke->width, 4);
    EXPECT_TRUE(stroke->points.empty());
    EXPECT_FALSE(stroke->smooth || stroke->smoothing || stroke->text || stroke->fontName || stroke->fontSize ||
                 stroke->bold || stroke->italic || stroke->underline || stroke->expiresAt);
}

TEST(InkStrokeJson, NullOptionalStaysAbsentWhenWrittenAgain) {
    auto stroke = readInkStroke(
        parsed(R"({"id":"a","tool":"text","color":"#000000","width":5,"points":[],"bold":null,"italic":false})"));
    ASSERT_TRUE(stroke);
    EXPECT_FALSE(stroke->bold.has_value());
    ASSERT_TRUE(stroke->italic.has_value());
    EXPECT_FALSE(*stroke->italic);

    const Json written = toJson(*stroke);
    EXPECT_FALSE(written.contains("bold"));
    EXPECT_EQ(written.at("italic"), false);
}

TEST(InkStrokeJson, WritesExactlyThePresentFields) {
    const InkStroke bare = test::ink::stroke("s1", "pen", "#ff6257", 5, {{0.5, 0.5, 1}});
    EXPECT_EQ(keysOf(toJson(bare)), (std::set<std::string>{"id", "tool", "color", "width", "points"}));

    const Json full = toJson(fullStroke());
    EXPECT_EQ(keysOf(full),
              (std::set<std::string>{"id", "tool", "color", "width", "points", "smooth", "smoothing", "text",
                                     "fontName", "fontSize", "bold", "italic", "underline", "expiresAt"}));
    EXPECT_TRUE(full.at("smooth").is_boolean());
    EXPECT_TRUE(full.at("points").at(0).contains("pressure"));
}

TEST(InkStrokeJson, RoundTrips) {
    expectRoundTrip(fullStroke(), readInkStroke);
    expectRoundTrip(test::ink::stroke("", "pen", "", 0, {}), readInkStroke);
}

TEST(InkCommandJson, ReadingRules) {
    expectReadOutcomes(readInkCommand, {
                                           {R"({"id":1,"kind":"undo"})", true},
                                           {R"({"id":1,"kind":"undo","meaningless":{"a":[1]}})", true},
                                           {R"({"id":1,"kind":"undo","stroke":null,"points":null,"value":null})", true},
                                           {R"({"id":3.0,"kind":"undo"})", true},
                                           {R"({"id":-9223372036854775808,"kind":"undo"})", true},
                                           {R"({"id":9223372036854775807,"kind":"undo"})", true},
                                           {R"({"id":3.5,"kind":"undo"})", false},
                                           {R"({"id":9223372036854775808,"kind":"undo"})", false},
                                           {R"({"id":1e300,"kind":"undo"})", false},
                                           {R"({"id":"3","kind":"undo"})", false},
                                           {R"({"id":true,"kind":"undo"})", false},
                                           {R"({"kind":"undo"})", false},
                                           {R"({"id":1})", false},
                                           {R"({"id":1,"kind":null})", false},
                                           {R"({"id":1,"kind":"visibility","enabled":1})", false},
                                           {R"({"id":1,"kind":"visibility","enabled":"true"})", false},
                                           {R"({"id":1,"kind":"timer","value":"x"})", false},
                                           {R"({"id":1,"kind":"spotlight","x":1e999})", false},
                                           {R"({"id":1,"kind":"spotlight","shape":1})", false},
                                           {R"({"id":1,"kind":"end","strokeID":["a"]})", false},
                                           {R"({"id":1,"kind":"begin","stroke":"a"})", false},
                                           {R"({"id":1,"kind":"begin","stroke":{"id":"a"}})", false},
                                           {R"({"id":1,"kind":"points","strokeID":"a","points":{"x":0,"y":0}})", false},
                                           {R"({"id":1,"kind":"points","strokeID":"a","points":[{"x":0}]})", false},
                                           {R"({"id":1,"kind":"points","strokeID":"a","points":[null]})", false},
                                           {R"([{"id":1,"kind":"undo"}])", false},
                                       });

    auto integral = readInkCommand(parsed(R"({"id":3.0,"kind":"undo"})"));
    ASSERT_TRUE(integral);
    EXPECT_EQ(integral->id, 3);

    // Above 2^53 a double could not hold the id; it must come through exactly.
    auto large = readInkCommand(parsed(R"({"id":9007199254740993,"kind":"undo"})"));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->id, INT64_C(9007199254740993));
}

TEST(InkCommandJson, ReadsEveryOperand) {
    auto command = readInkCommand(parsed(R"({
        "id":12,"kind":"spotlight","strokeID":"s","enabled":false,"value":0.2,"x":0.25,"y":0.75,
        "imageID":"img","name":"white","imageData":"AAEC","displayID":"69733378","rotation":-90,
        "shape":"rectangle","effect":"blur","areaWidth":0.5,"areaHeight":0.125,
        "points":[{"x":0.5,"y":0.5,"pressure":0.5}],
        "stroke":{"id":"s","tool":"pen","color":"#000000","width":2,"points":[]}})"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->id, 12);
    EXPECT_EQ(command->kind, "spotlight");
    EXPECT_EQ(command->strokeID, "s");
    EXPECT_EQ(command->enabled, false);
    EXPECT_EQ(command->value, 0.2);
    EXPECT_EQ(command->x, 0.25);
    EXPECT_EQ(command->y, 0.75);
    EXPECT_EQ(command->imageID, "img");
    EXPECT_EQ(command->name, "white");
    EXPECT_EQ(command->imageData, "AAEC");
    EXPECT_EQ(command->displayID, "69733378");
    EXPECT_EQ(command->rotation, -90);
    EXPECT_EQ(command->shape, "rectangle");
    EXPECT_EQ(command->effect, "blur");
    EXPECT_EQ(command->areaWidth, 0.5);
    EXPECT_EQ(command->areaHeight, 0.125);
    ASSERT_TRUE(command->points);
    ASSERT_EQ(command->points->size(), 1u);
    EXPECT_EQ((*command->points)[0].pressure, 0.5);
    ASSERT_TRUE(command->stroke);
    EXPECT_EQ(command->stroke->width, 2);
}

TEST(InkCommandJson, WritesOnlyPresentOperandsAndRoundTrips) {
    InkCommand bare;
    bare.id = 4;
    bare.kind = "undo";
    const Json written = toJson(bare);
    EXPECT_EQ(keysOf(written), (std::set<std::string>{"id", "kind"}));
    EXPECT_TRUE(written.at("id").is_number_integer());

    InkCommand full;
    full.id = INT64_C(9007199254740993);
    full.kind = "begin";
    full.stroke = fullStroke();
    full.points = std::vector<InkPoint>{{0.1, 0.9, 0.5}};
    full.strokeID = "s";
    full.enabled = true;
    full.value = 1e-7;
    full.x = 0;
    full.y = 1;
    full.imageID = "i";
    full.name = "n";
    full.imageData = "////";
    full.displayID = "1";
    full.rotation = 359.5;
    full.shape = "square";
    full.effect = "dim";
    full.areaWidth = 0.02;
    full.areaHeight = 1;
    EXPECT_EQ(keysOf(toJson(full)).size(), 18u);
    expectRoundTrip(full, readInkCommand);
    expectRoundTrip(bare, readInkCommand);
    EXPECT_EQ(readInkCommand(parsed(json::dump(toJson(full))))->id, full.id);
}

TEST(InkCommandBatch, OneBadEventFailsTheWholeBatch) {
    struct Case {
        const char* text;
        std::optional<std::size_t> events;  // nullopt: the batch fails
    };
    const Case cases[] = {
        {R"([])", 0},
        {R"([{"id":1,"kind":"undo"},{"id":2,"kind":"redo","extra":true}])", 2},
        {R"([{"id":1,"kind":"undo"},{"id":2,"kind":"visibility","enabled":1}])", std::nullopt},
        {R"([{"id":1,"kind":"timer","value":"x"},{"id":2,"kind":"undo"}])", std::nullopt},
        {R"([{"id":1,"kind":"undo"},{"id":3.5,"kind":"undo"}])", std::nullopt},
        {R"([{"id":1,"kind":"undo"},null])", std::nullopt},
        {R"([{"id":1,"kind":"undo"},7])", std::nullopt},
        {R"({"id":1,"kind":"undo"})", std::nullopt},
        {R"({"events":[]})", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& c : cases) {
        auto batch = readInkCommands(parsed(c.text));
        ASSERT_EQ(batch.has_value(), c.events.has_value()) << c.text;
        if (batch) {
            EXPECT_EQ(batch->size(), *c.events) << c.text;
        }
    }
}

// A number beyond double range is parsed into an infinity; it must fail the
// point holding it and, through it, every record around it.
TEST(InkCommandBatch, OverflowingNumberDeepInsideFailsEveryContainer) {
    for (const char* number : {"1e999", "-1e999", "123456789e400"}) {
        const std::string text = std::string(R"([{"id":1,"kind":"undo"},{"id":2,"kind":"begin","stroke":)") +
                                 R"({"id":"s","tool":"pen","color":"#000000","width":2,"points":[)" +
                                 R"({"x":0.5,"y":0.5},{"x":0.5,"y":)" + number + "}]}}]";
        const Json batch = parsed(text);
        const Json& command = batch.at(1);
        const Json& stroke = command.at("stroke");
        const Json& point = stroke.at("points").at(1);

        EXPECT_TRUE(readInkPoint(stroke.at("points").at(0))) << number;
        EXPECT_FALSE(readInkPoint(point)) << number;
        EXPECT_FALSE(readInkStroke(stroke)) << number;
        EXPECT_FALSE(readInkCommand(command)) << number;
        EXPECT_FALSE(readInkCommands(batch)) << number;
        EXPECT_TRUE(readInkCommand(batch.at(0))) << number;
    }
}

TEST(SpotlightJson, DefaultsAndAllKeysWritten) {
    expectReadOutcomes(readSpotlight, {
                                          {R"({"enabled":true,"x":0.2,"y":0.3,"radius":0.1})", true},
                                          {R"({"enabled":true,"x":0.2,"y":0.3,"radius":0.1,"shape":null})", true},
                                          {R"({"enabled":1,"x":0.2,"y":0.3,"radius":0.1})", false},
                                          {R"({"enabled":"false","x":0.2,"y":0.3,"radius":0.1})", false},
                                          {R"({"x":0.2,"y":0.3,"radius":0.1})", false},
                                          {R"({"enabled":true,"x":0.2,"y":0.3})", false},
                                          {R"({"enabled":true,"x":0.2,"y":0.3,"radius":0.1,"shape":2})", false},
                                          {R"({"enabled":true,"x":0.2,"y":0.3,"radius":0.1,"rectWidth":"0.4"})", false},
                                      });

    auto spotlight = readSpotlight(parsed(R"({"enabled":true,"x":0.2,"y":0.3,"radius":0.1,"effect":null})"));
    ASSERT_TRUE(spotlight);
    EXPECT_TRUE(spotlight->enabled);
    EXPECT_EQ(spotlight->x, 0.2);
    EXPECT_EQ(spotlight->y, 0.3);
    EXPECT_EQ(spotlight->radius, 0.1);
    EXPECT_EQ(spotlight->shape, "circle");
    EXPECT_EQ(spotlight->effect, "dim");
    EXPECT_EQ(spotlight->rectWidth, 0.4);
    EXPECT_EQ(spotlight->rectHeight, 0.3);

    const Json written = toJson(*spotlight);
    EXPECT_EQ(keysOf(written),
              (std::set<std::string>{"enabled", "x", "y", "radius", "shape", "effect", "rectWidth", "rectHeight"}));
    EXPECT_EQ(written.at("shape"), "circle");
    EXPECT_EQ(written.at("rectHeight"), 0.3);
    expectRoundTrip(Spotlight{true, 0.9, 0.1, 0.5, "rectangle", "blur", 0.02, 1}, readSpotlight);
}

TEST(ImagePlacementJson, ReadingRulesAndRoundTrip) {
    expectReadOutcomes(readImagePlacement, {
                                               {R"({"id":"i","x":0.5,"y":0.5,"zoom":1})", true},
                                               {R"({"id":"i","x":0.5,"y":0.5,"zoom":1,"rotation":null})", true},
                                               {R"({"id":"i","x":0.5,"y":0.5})", false},
                                               {R"({"id":null,"x":0.5,"y":0.5,"zoom":1})", false},
                                               {R"({"id":"i","x":0.5,"y":0.5,"zoom":1,"rotation":"90"})", false},
                                           });
    auto image = readImagePlacement(parsed(R"({"id":"i","x":0.25,"y":0.5,"zoom":2})"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rotation, 0);
    EXPECT_EQ(image->zoom, 2);
    EXPECT_EQ(keysOf(toJson(*image)), (std::set<std::string>{"id", "x", "y", "zoom", "rotation"}));
    expectRoundTrip(ImagePlacement{"9F0C", 0.1, 0.2, 0.3, -179.75}, readImagePlacement);
}

TEST(PresentationZoomJson, ReadsValuesAsTheyAre) {
    expectReadOutcomes(readPresentationZoom, {
                                                 {R"({"scale":2,"x":0.25,"y":0.75})", true},
                                                 {R"({"scale":2,"x":0.25})", false},
                                                 {R"({"scale":"2","x":0.25,"y":0.75})", false},
                                             });
    // Records validate nothing on reading; the model clamps when it applies them.
    auto zoom = readPresentationZoom(parsed(R"({"scale":9,"x":-3,"y":0.5})"));
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->scale, 9);
    EXPECT_EQ(zoom->x, -3);
    expectRoundTrip(PresentationZoom{3.5, 0.2, 0.8}, readPresentationZoom);
}

TEST(CountdownTimerJson, OptionalPositionAndRoundTrip) {
    expectReadOutcomes(readCountdownTimer, {
                                               {R"({"endsAt":1765000000.5,"duration":300})", true},
                                               {R"({"endsAt":1765000000.5,"duration":300,"x":null,"y":0.5})", true},
                                               {R"({"duration":300})", false},
                                               {R"({"endsAt":1765000000.5,"duration":300,"x":false})", false},
                                           });
    auto timer = readCountdownTimer(parsed(R"({"endsAt":1765000000.5,"duration":300,"x":null,"y":0.5})"));
    ASSERT_TRUE(timer);
    EXPECT_FALSE(timer->x);
    EXPECT_EQ(timer->y, 0.5);

    EXPECT_EQ(keysOf(toJson(CountdownTimer{1, 2, std::nullopt, std::nullopt})),
              (std::set<std::string>{"endsAt", "duration"}));
    expectRoundTrip(CountdownTimer{1765000000.75, 5940, 0.1, 0.9}, readCountdownTimer);
    expectRoundTrip(CountdownTimer{1765000000.75, 5940, std::nullopt, 0.9}, readCountdownTimer);
}

TEST(SavedProjectJson, ReadingRules) {
    const std::string spotlight = R"("spotlight":{"enabled":false,"x":0.5,"y":0.5,"radius":0.16})";
    const std::string stroke = R"({"id":"a","tool":"pen","color":"#ff0000","width":4,"points":[{"x":0,"y":0}]})";
    struct Case {
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {R"({"version":1,"strokes":[],)" + spotlight + "}", true},
        {R"({"version":1,"strokes":[)" + stroke + "," + stroke + "]," + spotlight + R"(,"board":"dark"})", true},
        {R"({"version":1.0,"strokes":[],"board":null,"image":null,)" + spotlight + "}", true},
        {R"({"version":2,"strokes":[],)" + spotlight + "}", true},
        {R"({"version":1,"strokes":[]})", false},
        {R"({"version":1,"strokes":[],"spotlight":null})", false},
        {R"({"version":1.5,"strokes":[],)" + spotlight + "}", false},
        {R"({"version":"1","strokes":[],)" + spotlight + "}", false},
        {R"({"strokes":[],)" + spotlight + "}", false},
        {R"({"version":1,)" + spotlight + "}", false},
        {R"({"version":1,"strokes":[)" + stroke + R"(,{"id":"b"}],)" + spotlight + "}", false},
        {R"({"version":1,"strokes":[],"board":true,)" + spotlight + "}", false},
        {R"({"version":1,"strokes":[],"image":{"id":"i","x":0.5},)" + spotlight + "}", false},
        {R"({"version":1,"strokes":[],"spotlight":{"enabled":false,"x":0.5,"y":0.5,"radius":1e999}})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readSavedProject(parsed(c.text)).has_value(), c.reads) << c.text;
    }

    auto project = readSavedProject(parsed(R"({"version":1,"strokes":[)" + stroke + "]," + spotlight + "}"));
    ASSERT_TRUE(project);
    EXPECT_EQ(project->version, 1);
    EXPECT_FALSE(project->board);
    EXPECT_FALSE(project->image);
    ASSERT_EQ(project->strokes.size(), 1u);
    EXPECT_EQ(project->spotlight.shape, "circle");
}

TEST(SavedProjectJson, WritesOnlyPresentFieldsAndRoundTrips) {
    SavedProject bare;
    const Json written = toJson(bare);
    EXPECT_EQ(keysOf(written), (std::set<std::string>{"version", "strokes", "spotlight"}));
    EXPECT_TRUE(written.at("version").is_number_integer());
    EXPECT_EQ(written.at("version"), 1);

    SavedProject full;
    full.strokes = {fullStroke(), test::ink::stroke("b", "arrow", "#00ff00", 24, {{0, 0, 1}, {1, 1, 0.1}})};
    full.image = ImagePlacement{"img", 0.5, 0.5, 4, 90};
    full.spotlight = Spotlight{true, 0.1, 0.2, 0.3, "square", "blur", 0.4, 0.5};
    full.board = "white";
    expectRoundTrip(full, readSavedProject);
    expectRoundTrip(bare, readSavedProject);
}

}  // namespace
}  // namespace vel

#include "base/Json.h"

#include <gtest/gtest.h>

#include <string>

namespace vel {
namespace {

TEST(JsonParse, RejectsWhatIsNotOneValue) {
    for (const char* text : {"", "{", "[1,]", "{} {}", "nul", "'x'"}) EXPECT_FALSE(json::parse(text)) << text;
    EXPECT_TRUE(json::parse(" {\"a\": [1, 2.5, null]} "));
}

TEST(JsonParse, RefusesNestingDeeperThanAnyRecord) {
    auto nested = [](std::size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    EXPECT_TRUE(json::parse(nested(512, "1")));
    EXPECT_FALSE(json::parse(nested(513, "1")));
    // Deep enough to overflow the stack if anything recursed over it.
    EXPECT_FALSE(json::parse(nested(2'000'000, "1e999")));
    EXPECT_FALSE(json::parse(std::string(2'000'000, '{')));
    // Brackets inside strings do not count.
    EXPECT_TRUE(json::parse("[\"" + std::string(10'000, '[') + "\"]"));
}

TEST(JsonParse, HugeNumbersAreNotFinite) {
    auto v = json::parse("[1e999, -1e999, 1.5]");
    ASSERT_TRUE(v);
    EXPECT_FALSE(json::isFiniteNumber((*v)[0]));
    EXPECT_FALSE(json::isFiniteNumber((*v)[1]));
    EXPECT_TRUE(json::isFiniteNumber((*v)[2]));

    auto nested = json::parse(R"({"a": [1e999, {"b": -1E+400}], "s": "1e999 \" 1e999", "z": 1e-999})");
    ASSERT_TRUE(nested);
    EXPECT_TRUE((*nested)["a"][0].is_number_float());
    EXPECT_FALSE(json::isFiniteNumber((*nested)["a"][0]));
    EXPECT_LT((*nested)["a"][1]["b"].get<double>(), 0);
    EXPECT_EQ((*nested)["s"], "1e999 \" 1e999") << "numbers inside strings are left alone";
    EXPECT_TRUE(json::isFiniteNumber((*nested)["z"])) << "underflow is zero, not an error";

    std::string longInteger(400, '9');
    auto huge = json::parse("[" + longInteger + ", " + std::string(300, '9') + "]");
    ASSERT_TRUE(huge);
    EXPECT_FALSE(json::isFiniteNumber((*huge)[0])) << "400 digits overflow a double";
    EXPECT_TRUE(json::isFiniteNumber((*huge)[1]));
}

// Counting the elements of one array of the top-level object, and reading
// the text only so far as the count needs.
TEST(JsonArrayLength, CountsOnlyTheNamedArrayOfTheTopLevelObject) {
    struct Case {
        std::string text;
        bool longer;
    };
    const Case cases[] = {
        {R"({"events":[1,{"a":[2,3,4,5]},[3]],"name":"x"})", false},
        {R"({"events":[1,{"a":[2]},[3],"four"],"name":"x"})", true},
        {R"({"name":"x","events":[[1],[2],[3],[4]]})", true},
        {R"({"events":[]})", false},
        // Other arrays, arrays deeper down and keys elsewhere do not count.
        {R"({"other":[1,2,3,4,5],"events":[{"events":[1,2,3,4]}],"name":"x"})", false},
        {R"({"state":{"events":[1,2,3,4]},"events":[1]})", false},
        {R"([{"events":[1,2,3,4]}])", false},
        {R"({"events":{"a":1,"b":2,"c":3,"d":4}})", false},
        // Read no further than the fourth element: what follows it is never
        // looked at, broken or not.
        {R"({"events":[1,2,3,4,)" + std::string(1'000'000, '[') + "oops", true},
        {R"({"events":[1,2,3 oops)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(json::arrayLongerThan(c.text, "events", 3), c.longer);
    }
}

TEST(JsonInteger, AcceptsOnlyIntegralValuesInRange) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"3", 3},
        {"-7", -7},
        {"3.0", 3},
        {"3.5", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
        {"1e999", std::nullopt},
        {"\"3\"", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(json::asInteger(*v), c.expected) << c.text;
    }
}

TEST(ObjectReader, NullIsAbsentAndUnknownKeysAreIgnored) {
    auto v = *json::parse(R"({"a": 1, "b": null, "zzz": [1]})");
    json::ObjectReader r(v);
    EXPECT_EQ(r.requiredDouble("a"), 1.0);
    EXPECT_FALSE(r.optionalBool("b"));
    EXPECT_FALSE(r.optionalString("missing"));
    EXPECT_TRUE(r.ok());
    r.requiredString("b");
    EXPECT_FALSE(r.ok()) << "a required field that is null fails";
}

TEST(ObjectReader, WrongTypesFail) {
    struct Case {
        const char* text;
        std::function<void(json::ObjectReader&)> read;
    };
    const Case cases[] = {
        {R"({"k": "1"})", [](auto& r) { r.optionalDouble("k"); }},
        {R"({"k": 1e999})", [](auto& r) { r.optionalDouble("k"); }},
        {R"({"k": 1})", [](auto& r) { r.optionalBool("k"); }},
        {R"({"k": 0})", [](auto& r) { r.optionalBool("k"); }},
        {R"({"k": 2.5})", [](auto& r) { r.optionalInteger("k"); }},
        {R"({"k": 5})", [](auto& r) { r.optionalString("k"); }},
        {R"({"k": {}})", [](auto& r) { r.requiredString("k"); }},
        {R"([])", [](auto& r) { r.optionalString("k"); }},
    };
    for (const auto& c : cases) {
        auto v = *json::parse(c.text);
        json::ObjectReader r(v);
        c.read(r);
        EXPECT_FALSE(r.ok()) << c.text;
    }
}

TEST(ReadArray, OneBadElementFailsTheArray) {
    std::function<std::optional<double>(const Json&)> number = [](const Json& j) -> std::optional<double> {
        if (!json::isFiniteNumber(j)) return std::nullopt;
        return j.get<double>();
    };
    EXPECT_EQ(json::readArray(*json::parse("[1, 2]"), number), (std::vector<double>{1, 2}));
    EXPECT_FALSE(json::readArray(*json::parse("[1, \"2\"]"), number));
    EXPECT_FALSE(json::readArray(*json::parse("{}"), number));
}

}  // namespace
}  // namespace vel

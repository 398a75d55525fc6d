#include "connections/lan/LANJson.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace vel {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(LANJson, DepthLimitCountsOnlyRealBrackets) {
    const std::size_t limit = lan::maximumJsonDepth;
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {"at the limit", nested(limit), true},
        {"one over the limit", nested(limit + 1), false},
        {"object at the limit", "{\"a\":" + nested(limit - 1) + "}", true},
        {"object over the limit", "{\"a\":" + nested(limit) + "}", false},
        {"brackets inside a string", "{\"a\":\"" + std::string(100'000, '[') + "\"}", true},
        {"brackets after an escaped quote", "{\"a\":\"\\\"" + std::string(1'000, '{') + "\"}", true},
        {"escaped backslash ends the string", "{\"a\":\"x\\\\\",\"b\":" + nested(limit) + "}", false},
        {"closing brackets first", std::string(2'000, ']') + nested(3), false},  // not JSON at all
        {"sibling arrays do not add up", "[" + nested(limit - 1) + "," + nested(limit - 1) + "]", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lan::parseUntrusted(c.text).has_value(), c.parses) << c.name;
    }
}

// Whatever it finds, a parse of a text that is JSON finds the same.
TEST(LANJson, TopLevelStringIsTheOneTheParserWouldRead) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"a member", R"({"method":"GET","token":"abc"})", "abc"},
        {"spaces around", " { \"token\" : \"abc\" , \"n\" : 1 } ", "abc"},
        {"the last of two", R"({"token":"one","token":"two"})", "two"},
        {"a later one not a string", R"({"token":"one","token":7})", std::nullopt},
        {"a later one an object", R"({"token":"one","token":{"token":"x"}})", std::nullopt},
        {"only nested", R"({"body":{"token":"abc"},"list":[{"token":"abc"}]})", std::nullopt},
        {"the key's name as a value", R"({"a":"token","b":"abc"})", std::nullopt},
        {"after a value with brackets and quotes", R"({"a":"}{\"[","token":"abc"})", "abc"},
        {"after numbers and literals", R"({"a":-1.5e3,"b":true,"c":null,"token":"abc"})", "abc"},
        {"escapes are left in", R"({"token":"a\u0062c"})", "a\\u0062c"},
        {"a key written with an escape", R"({"tok\u0065n":"abc"})", std::nullopt},
        {"none at all", R"({"method":"GET"})", std::nullopt},
        {"an array", R"(["token","abc"])", std::nullopt},
        {"an unterminated string", R"({"token":"abc)", std::nullopt},
        {"millions of empty objects",
         [] {
             std::string t = R"({"pad":[)";
             for (int i = 0; i < 1'000'000; ++i) t += "{},";
             return t + R"({}],"token":"abc"})";
         }(),
         "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string_view> found = lan::topLevelString(c.text, "token");
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.found);
    }
}

TEST(LANJson, StrictDumpRefusesValuesWithoutAFaithfulForm) {
    EXPECT_EQ(lan::dumpStrict(Json{{"a", 1}, {"b", "é"}}), R"({"a":1,"b":"é"})");
    EXPECT_FALSE(lan::dumpStrict(Json{{"a", std::numeric_limits<double>::quiet_NaN()}}));
    EXPECT_FALSE(lan::dumpStrict(Json::array({1, std::numeric_limits<double>::infinity()})));
    EXPECT_FALSE(lan::dumpStrict(Json{{"a", "\xc3"}}));

    // A value built deeper than the limit by code, not by parsing.
    Json deep = 1;
    for (std::size_t i = 0; i < lan::maximumJsonDepth + 1; ++i) deep = Json::array({std::move(deep)});
    EXPECT_FALSE(lan::dumpStrict(deep));
}

}  // namespace
}  // namespace vel

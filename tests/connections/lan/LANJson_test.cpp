#include "connections/lan/LANJson.h"

#include <gtest/gtest.h>

#include <limits>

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

#include <gtest/gtest.h>

#include <limits>

#include "base/MemorySettings.h"

namespace vel {
namespace {

TEST(MemorySettings, KeepsEachJsonKind) {
    MemorySettings store;
    const std::vector<Json> values{Json(true),
                                   Json(false),
                                   Json(42),
                                   Json(-0.25),
                                   Json("text"),
                                   Json::parse(R"(["pen","laser"])"),
                                   Json::parse(R"({"pen":5,"laser":[1,2]})")};
    for (const auto& value : values) {
        ASSERT_EQ(store.setValue("key", value), std::nullopt);
        auto back = store.value("key");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type(), value.type());
        EXPECT_EQ(*back, value);
    }
    EXPECT_EQ(store.value("other"), std::nullopt);
}

TEST(MemorySettings, NullAndRemoveForgetTheKey) {
    MemorySettings store;
    store.setValue("a", Json(1));
    store.setValue("b", Json(2));
    EXPECT_EQ(store.setValue("a", Json()), std::nullopt);
    EXPECT_EQ(store.remove("b"), std::nullopt);
    EXPECT_EQ(store.remove("never"), std::nullopt);
    EXPECT_TRUE(store.values().empty());
}

TEST(MemorySettings, RefusesNonFiniteNumbersAndKeepsThePreviousValue) {
    MemorySettings store;
    store.setValue("seconds", Json(5));
    const double inf = std::numeric_limits<double>::infinity();
    for (const Json& bad : {Json(inf), Json(std::nan("")), Json::array({1, -inf}), Json({{"pen", inf}})}) {
        EXPECT_EQ(store.setValue("seconds", bad), SettingsError::invalidValue);
        EXPECT_EQ(store.value("seconds"), Json(5));
    }
}

TEST(TypedSettings, WrongKindReadsAsAbsent) {
    MemorySettings store;
    store.setValue("bool", Json(true));
    store.setValue("number", Json(2.5));
    store.setValue("integer", Json(7));
    store.setValue("string", Json("on"));
    store.setValue("list", Json::parse(R"(["a","b"])"));
    store.setValue("mixedList", Json::parse(R"(["a",1])"));

    EXPECT_EQ(settings::boolValue(store, "bool"), true);
    EXPECT_EQ(settings::boolValue(store, "integer"), std::nullopt);
    EXPECT_EQ(settings::boolValue(store, "string"), std::nullopt);
    EXPECT_EQ(settings::boolValue(store, "missing"), std::nullopt);

    EXPECT_EQ(settings::numberValue(store, "number"), 2.5);
    EXPECT_EQ(settings::numberValue(store, "integer"), 7.0);
    EXPECT_EQ(settings::numberValue(store, "bool"), std::nullopt);
    EXPECT_EQ(settings::numberValue(store, "string"), std::nullopt);

    EXPECT_EQ(settings::stringValue(store, "string"), "on");
    EXPECT_EQ(settings::stringValue(store, "list"), std::nullopt);

    EXPECT_EQ(settings::stringList(store, "list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(settings::stringList(store, "mixedList"), std::nullopt);
    EXPECT_EQ(settings::stringList(store, "string"), std::nullopt);
}

TEST(SettingsError, EachCaseHasASentence) {
    for (auto error : {SettingsError::invalidValue, SettingsError::unwritable, SettingsError::unreadFile}) {
        auto text = userText(error);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '.');
    }
}

}  // namespace
}  // namespace vel

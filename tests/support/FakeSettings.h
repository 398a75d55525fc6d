#pragma once

// Settings as the file store holds them after reading the file: any JSON,
// including the infinities json::parse makes of 1e999. Writes follow the
// stores' rule and refuse numbers that are not finite; with `refusing` on,
// every write fails as it would on a full disk.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/Json.h"
#include "base/Settings.h"

namespace vel::test {

class FakeSettings final : public Settings {
public:
    FakeSettings() = default;
    // A copy takes the values and switches; whoever listens for failed saves
    // stays with the store it registered on, so a test can start a case over
    // with `settings = FakeSettings()`.
    FakeSettings(const FakeSettings& other) : writes(other.writes), refusing(other.refusing), values_(other.values_) {}
    FakeSettings& operator=(const FakeSettings& other) {
        writes = other.writes;
        refusing = other.refusing;
        values_ = other.values_;
        return *this;
    }

    // A store that refuses every write from the start.
    static FakeSettings refusingWrites() {
        FakeSettings settings;
        settings.refusing = true;
        return settings;
    }

    std::optional<Json> value(std::string_view key) const override {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    std::optional<SettingsError> setValue(std::string_view key, const Json& value) override {
        ++writes;
        if (refusing) return SettingsError::unwritable;
        if (value.is_null()) return remove(key);
        if (settings::containsNonFinite(value)) return SettingsError::invalidValue;
        values_.insert_or_assign(std::string(key), value);
        return std::nullopt;
    }
    std::optional<SettingsError> remove(std::string_view key) override {
        ++writes;
        if (refusing) return SettingsError::unwritable;
        auto it = values_.find(key);
        if (it != values_.end()) values_.erase(it);
        return std::nullopt;
    }

    // What a settings file with this text holds. False when it is not a JSON
    // object.
    bool load(std::string_view text) {
        auto parsed = json::parse(text);
        if (!parsed || !parsed->is_object()) return false;
        for (auto it = parsed->begin(); it != parsed->end(); ++it) values_.insert_or_assign(it.key(), it.value());
        return true;
    }
    // Places a value as read from storage, bypassing the write rule.
    void put(std::string_view key, Json value) { values_.insert_or_assign(std::string(key), std::move(value)); }

    const std::map<std::string, Json, std::less<>>& values() const { return values_; }
    int writes = 0;
    bool refusing = false;

private:
    std::map<std::string, Json, std::less<>> values_;
};

}  // namespace vel::test

#pragma once

#include <map>
#include <string>

#include "base/Settings.h"

namespace vel {

// Settings that live only as long as the object: for a hub that runs without
// services, and for tests.
class MemorySettings : public Settings {
public:
    std::optional<Json> value(std::string_view key) const override;
    std::optional<SettingsError> setValue(std::string_view key, const Json& value) override;
    std::optional<SettingsError> remove(std::string_view key) override;

    // Every stored key and value, for saving and for tests.
    const std::map<std::string, Json, std::less<>>& values() const { return values_; }

private:
    std::map<std::string, Json, std::less<>> values_;
};

}  // namespace vel

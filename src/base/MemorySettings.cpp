#include "base/MemorySettings.h"

namespace vel {

std::optional<Json> MemorySettings::value(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<SettingsError> MemorySettings::setValue(std::string_view key, const Json& value) {
    if (value.is_null()) return remove(key);
    // Refused here as well as in the file store, so a hub behaves the same
    // with and without services.
    if (settings::containsNonFinite(value)) return SettingsError::invalidValue;
    values_.insert_or_assign(std::string(key), value);
    return std::nullopt;
}

std::optional<SettingsError> MemorySettings::remove(std::string_view key) {
    auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
    return std::nullopt;
}

}  // namespace vel

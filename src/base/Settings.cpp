#include "base/Settings.h"

#include <cmath>

namespace vel {

std::string_view userText(SettingsError error) {
    switch (error) {
        case SettingsError::invalidValue:
            return "Vellora can't save that setting because its value isn't a number it can store.";
        case SettingsError::unwritable:
            return "Vellora can't save its settings. Check that your home folder isn't full or read-only, then "
                   "change the setting again.";
        case SettingsError::unreadFile:
            return "Vellora isn't saving settings right now because it couldn't read its settings file when it "
                   "started. The change works until you quit; fix or move the settings file, then reopen Vellora.";
    }
    return "Vellora can't save its settings.";
}

namespace settings {

std::optional<bool> boolValue(const Settings& store, std::string_view key) {
    auto v = store.value(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::string> stringValue(const Settings& store, std::string_view key) {
    auto v = store.value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<double> numberValue(const Settings& store, std::string_view key) {
    auto v = store.value(key);
    if (!v || !json::isFiniteNumber(*v)) return std::nullopt;
    return v->get<double>();
}

std::optional<std::vector<std::string>> stringList(const Settings& store, std::string_view key) {
    auto v = store.value(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto& element : *v) {
        if (!element.is_string()) return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

bool containsNonFinite(const Json& value) {
    if (value.is_number_float()) return !std::isfinite(value.get<double>());
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value) {
            if (containsNonFinite(element)) return true;
        }
    }
    return false;
}

}  // namespace settings
}  // namespace vel

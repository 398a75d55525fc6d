#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Hook.h"
#include "base/Json.h"

namespace vel {

// Why a setting could not be kept.
enum class SettingsError {
    invalidValue,  // a number that is not finite somewhere in the value: no file could hold it
    unwritable,    // the value is in effect for this run but could not be saved
    unreadFile,    // the value is in effect for this run; the settings file could not be read at
                   // start, so nothing is written over it until the next start
};

// The one sentence the presenter sees for each case.
std::string_view userText(SettingsError error);

// The presenter's preferences under fixed keys. Values keep their JSON kind, so
// a reader can tell a stored Bool from a number or a string and ignore the
// wrong kind. Main thread only.
class Settings {
public:
    virtual ~Settings() = default;

    // The stored value, or nullopt when nothing is stored under the key.
    virtual std::optional<Json> value(std::string_view key) const = 0;

    // Stores a value; null removes the key. A value the store refuses leaves
    // the previous one in place.
    virtual std::optional<SettingsError> setValue(std::string_view key, const Json& value) = 0;

    virtual std::optional<SettingsError> remove(std::string_view key) = 0;

    // Called on the main thread when a store that saves after the change
    // returned finds that it could not save; the values stay in effect for
    // this run.
    Hook<Settings, SettingsError> onSaveFailed;

protected:
    void announceSaveFailed(SettingsError error) const { onSaveFailed(error); }
};

// Typed reads: nullopt for an absent key and for a value of another kind, so
// callers fall back to their defaults the same way in both cases.
namespace settings {

std::optional<bool> boolValue(const Settings& store, std::string_view key);
std::optional<std::string> stringValue(const Settings& store, std::string_view key);
// A finite number, integral or not.
std::optional<double> numberValue(const Settings& store, std::string_view key);
// An array whose every element is a string; one element of another kind makes
// the whole value unreadable.
std::optional<std::vector<std::string>> stringList(const Settings& store, std::string_view key);

// Whether a value holds a number that is not finite anywhere inside it.
bool containsNonFinite(const Json& value);

}  // namespace settings
}  // namespace vel

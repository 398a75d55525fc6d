#pragma once

#include <filesystem>

#include "app/MemorySettings.h"

namespace vel {

// What construction found in the settings file.
enum class SettingsFileState {
    absent,    // no file yet: a first launch
    loaded,    // the file was read
    setAside,  // the file could not be read or was not a JSON object; it was
               // renamed to settings.json.corrupt and the settings start empty
};

// The presenter's settings in one JSON object file, read once at construction
// and saved whole after every change. Saving replaces the file atomically (a
// temporary file in the same folder, flushed to disk, then renamed), so a
// crash or a full disk never leaves a half-written file behind. The file is
// private to the user (0600, folder 0700). Main thread only.
class JsonFileSettings : public Settings {
public:
    // $XDG_CONFIG_HOME/vellora/settings.json, with ~/.config when the
    // variable is unset, empty or not an absolute path.
    static std::filesystem::path defaultPath();

    JsonFileSettings();
    explicit JsonFileSettings(std::filesystem::path file);

    std::optional<Json> value(std::string_view key) const override;
    std::optional<SettingsError> setValue(std::string_view key, const Json& value) override;
    std::optional<SettingsError> remove(std::string_view key) override;

    const std::filesystem::path& path() const { return file_; }
    SettingsFileState fileState() const { return state_; }

private:
    void load();
    std::optional<SettingsError> save() const;

    std::filesystem::path file_;
    MemorySettings values_;
    SettingsFileState state_ = SettingsFileState::absent;
};

}  // namespace vel

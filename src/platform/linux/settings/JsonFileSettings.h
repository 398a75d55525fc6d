#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/MainQueue.h"
#include "base/MemorySettings.h"
#include "base/SerialQueue.h"

namespace vel {

// What construction found in the settings file.
enum class SettingsFileState {
    absent,      // no file yet: a first launch
    loaded,      // the file was read
    setAside,    // the file could not be used (damaged, too large, not a file):
                 // it was moved to setAsidePath() and the settings start empty
    unreadable,  // the file could not be read nor moved aside: it is left as it
                 // is, the settings start empty and nothing is saved this run
};

// The presenter's settings in one JSON object file, read once at construction
// and saved whole after changes. Saving replaces the file atomically (a
// temporary file in the same folder, flushed to disk, then renamed), so a
// crash or a full disk never leaves a half-written file behind. The file is
// private to the user (0600, folder 0700). A settings file that is a link
// stays one: saves replace the file it points to, beside it.
//
// Reads and changes are main-thread calls on the values in memory, which
// always hold the latest change. Saving never happens inside them: changes
// made close together (a device's whole batch, a burst of batches) are
// gathered on the main queue and written once, `saveDelay` seconds after the
// first, on a background queue, so the main thread never waits for the
// disk. Pending changes are written before the object goes (flush()).
class JsonFileSettings : public Settings {
public:
    using Values = std::map<std::string, Json, std::less<>>;

    static constexpr double saveDelay = 0.5;
    // Real settings are a few kilobytes; a file larger than this is not
    // read at all, since holding it would only cost memory and time.
    static constexpr std::uintmax_t largestFileBytes = 4 * 1024 * 1024;

    // $XDG_CONFIG_HOME/vellora/settings.json, with ~/.config when the
    // variable is unset, empty or not an absolute path.
    static std::filesystem::path defaultPath();

    // The values a settings file's text holds; nullopt when the text is not a
    // JSON object. A value with a number out of range (1e999) counts as not
    // stored, since it could not be written back faithfully.
    static std::optional<Values> parse(std::string_view text);
    // The file's text for these values.
    static std::string text(const Values& values);

    // `writer` runs the saves; without one the object makes its own thread.
    JsonFileSettings(std::filesystem::path file, MainQueue& queue, std::shared_ptr<SerialQueue> writer = nullptr);
    ~JsonFileSettings() override;
    JsonFileSettings(const JsonFileSettings&) = delete;
    JsonFileSettings& operator=(const JsonFileSettings&) = delete;

    std::optional<Json> value(std::string_view key) const override;
    // Refuses a value with a non-finite number at once. Otherwise the value
    // is in effect at once; `unwritable` says that the last save failed, so
    // this change may not reach the disk either, and `unreadFile` that
    // nothing is saved this run.
    std::optional<SettingsError> setValue(std::string_view key, const Json& value) override;
    std::optional<SettingsError> remove(std::string_view key) override;

    // Writes any pending change now and returns once every save is on disk
    // (or failed). For an orderly exit; blocks the caller.
    void flush();

    const std::filesystem::path& path() const { return file_; }
    SettingsFileState fileState() const { return state_; }
    // Where a file that could not be used was moved; empty unless setAside.
    const std::filesystem::path& setAsidePath() const { return aside_; }
    // What the presenter is told at start when the file could not be used
    // as it was; nullopt when it was absent or read.
    const std::optional<std::string>& startNotice() const { return notice_; }

private:
    struct Shared;

    void load();
    void setAside(std::string_view what);
    void keepUnread(std::string text);
    void changed();
    void save();
    void saved(bool ok);

    std::filesystem::path file_;
    // Where saves go: the file itself, or the file a link in its place
    // points to.
    std::filesystem::path target_;
    std::filesystem::path aside_;
    std::optional<std::string> notice_;
    MainQueue& queue_;
    std::shared_ptr<SerialQueue> writer_;
    std::shared_ptr<Shared> shared_;
    MemorySettings values_;
    SettingsFileState state_ = SettingsFileState::absent;
    MainQueue::TaskId saveTimer_ = 0;
    bool pending_ = false;
    // The last save failed.
    bool failed_ = false;
};

}  // namespace vel

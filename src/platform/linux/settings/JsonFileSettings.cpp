#include "platform/linux/settings/JsonFileSettings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vel {

namespace {

// Reads the whole file; nullopt when it exists but cannot be read (a folder
// in its place, no permission, an I/O error). `missing` tells the two apart.
std::optional<std::string> readWhole(const std::filesystem::path& file, bool& missing) {
    missing = false;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT || errno == ENOTDIR;
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The folder is created private; an existing one is tightened too, since it
// holds nothing but this program's settings.
bool preparePrivateFolder(const std::filesystem::path& folder) {
    // A configuration base that does not exist yet is made private too, as
    // the XDG base-directory rules ask; folders above it get the usual mode.
    const std::filesystem::path base = folder.parent_path();
    std::error_code error;
    if (!std::filesystem::exists(base, error)) {
        std::filesystem::create_directories(base.parent_path(), error);
        ::mkdir(base.c_str(), 0700);
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & 07777) != 0700) ::chmod(folder.c_str(), 0700);
    return true;
}

void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::filesystem::path JsonFileSettings::defaultPath() {
    std::filesystem::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/') {
            const passwd* entry = ::getpwuid(::getuid());
            home = entry ? entry->pw_dir : nullptr;
        }
        base = std::filesystem::path(home ? home : "/") / ".config";
    }
    return base / "vellora" / "settings.json";
}

JsonFileSettings::JsonFileSettings() : JsonFileSettings(defaultPath()) {}

JsonFileSettings::JsonFileSettings(std::filesystem::path file) : file_(std::move(file)) {
    load();
}

void JsonFileSettings::load() {
    bool missing = false;
    auto text = readWhole(file_, missing);
    if (missing) {
        state_ = SettingsFileState::absent;
        return;
    }
    std::optional<Json> document;
    if (text) document = json::parse(*text);
    if (!document || !document->is_object()) {
        // Keeping the bad file lets someone recover it by hand; starting empty
        // keeps the program usable. The next save writes a fresh file.
        std::error_code ignored;
        std::filesystem::path aside = file_;
        aside += ".corrupt";
        std::filesystem::rename(file_, aside, ignored);
        state_ = SettingsFileState::setAside;
        return;
    }
    for (const auto& [key, value] : document->items()) {
        // A value with an out-of-range number (1e999) could not be written
        // back faithfully, so it is treated as never stored.
        values_.setValue(key, value);
    }
    state_ = SettingsFileState::loaded;
}

std::optional<Json> JsonFileSettings::value(std::string_view key) const {
    return values_.value(key);
}

std::optional<SettingsError> JsonFileSettings::setValue(std::string_view key, const Json& value) {
    if (auto refused = values_.setValue(key, value)) return refused;
    return save();
}

std::optional<SettingsError> JsonFileSettings::remove(std::string_view key) {
    if (!values_.value(key)) return std::nullopt;
    values_.remove(key);
    return save();
}

std::optional<SettingsError> JsonFileSettings::save() const {
    const std::filesystem::path folder = file_.parent_path();
    if (!preparePrivateFolder(folder)) return SettingsError::unwritable;

    Json document = Json::object();
    for (const auto& [key, value] : values_.values()) document[key] = value;
    std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
    text.push_back('\n');

    std::string pattern = (folder / (file_.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created 0600
    if (fd < 0) return SettingsError::unwritable;
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(pattern.c_str(), file_.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return SettingsError::unwritable;
    }
    // The rename itself must reach the disk, or a crash could bring back the
    // previous file.
    syncFolder(folder);
    return std::nullopt;
}

}  // namespace vel

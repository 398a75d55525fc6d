#include "platform/linux/settings/JsonFileSettings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <string>
#include <system_error>

namespace vel {

namespace {

// Reads the whole file; nullopt when it exists but cannot be read (a folder,
// a FIFO or a device in its place, no permission, an I/O error). `missing`
// tells the two apart.
std::optional<std::string> readWhole(const std::filesystem::path& file, bool& missing) {
    missing = false;
    // O_NONBLOCK so that a FIFO under the file's name cannot hang start-up;
    // it is refused below as not a regular file.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        missing = errno == ENOENT || errno == ENOTDIR;
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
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

// Temporary files are named after the settings file with this between, so
// that the ones a killed process left behind can be told from anything else
// in the folder.
constexpr std::string_view temporaryInfix = ".tmp-";
constexpr std::size_t temporaryRandom = 6;  // mkostemp's XXXXXX

// Replaces the file with `text`. Runs on the writer's thread.
bool writeFile(const std::filesystem::path& file, const std::string& text) {
    const std::filesystem::path folder = file.parent_path();
    if (!preparePrivateFolder(folder)) return false;
    std::string pattern =
        (folder / (file.filename().string() + std::string(temporaryInfix) + std::string(temporaryRandom, 'X')))
            .string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created 0600
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(pattern.c_str(), file.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return false;
    }
    // The rename itself must reach the disk, or a crash could bring back the
    // previous file.
    syncFolder(folder);
    return true;
}

}  // namespace

// What the main thread and the writer's tasks share. The owner pointer is
// read and cleared on the main thread only.
struct JsonFileSettings::Shared {
    JsonFileSettings* owner = nullptr;
};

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

std::optional<JsonFileSettings::Values> JsonFileSettings::parse(std::string_view text) {
    std::optional<Json> document = json::parse(text);
    if (!document || !document->is_object()) return std::nullopt;
    MemorySettings values;
    // The store's own rule drops a value with an out-of-range number.
    for (const auto& [key, value] : document->items()) values.setValue(key, value);
    return values.values();
}

std::string JsonFileSettings::text(const Values& values) {
    Json document = Json::object();
    for (const auto& [key, value] : values) document[key] = value;
    std::string out = document.dump(2, ' ', false, Json::error_handler_t::replace);
    out.push_back('\n');
    return out;
}

JsonFileSettings::JsonFileSettings(std::filesystem::path file, MainQueue& queue, std::shared_ptr<SerialQueue> writer)
    : file_(std::move(file)),
      queue_(queue),
      writer_(writer ? std::move(writer) : std::make_shared<ThreadSerialQueue>("Vellora.settings")),
      shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    removeLeftovers();
    load();
}

JsonFileSettings::~JsonFileSettings() {
    flush();
    shared_->owner = nullptr;
}

void JsonFileSettings::removeLeftovers() const {
    const std::string prefix = file_.filename().string() + std::string(temporaryInfix);
    std::error_code error;
    std::filesystem::directory_iterator it(file_.parent_path(), error);
    if (error) return;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return;
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || name.size() != prefix.size() + temporaryRandom) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
            ::unlink(it->path().c_str());
        }
    }
}

void JsonFileSettings::load() {
    bool missing = false;
    auto text = readWhole(file_, missing);
    if (missing) {
        state_ = SettingsFileState::absent;
        return;
    }
    std::optional<Values> values;
    if (text) values = parse(*text);
    if (!values) {
        // Keeping the bad file lets someone recover it by hand; starting empty
        // keeps the program usable. The next save writes a fresh file.
        std::error_code ignored;
        std::filesystem::path aside = file_;
        aside += ".corrupt";
        std::filesystem::rename(file_, aside, ignored);
        state_ = SettingsFileState::setAside;
        return;
    }
    for (const auto& [key, value] : *values) values_.setValue(key, value);
    state_ = SettingsFileState::loaded;
}

std::optional<Json> JsonFileSettings::value(std::string_view key) const {
    return values_.value(key);
}

std::optional<SettingsError> JsonFileSettings::setValue(std::string_view key, const Json& value) {
    if (value.is_null()) return remove(key);
    const std::optional<Json> current = values_.value(key);
    // Compared as written, so 2 and 2.0 stay different values.
    const bool same = current && json::dump(*current) == json::dump(value);
    if (!same) {
        if (auto refused = values_.setValue(key, value)) return refused;
    }
    if (!same || failed_) changed();
    return failed_ ? std::optional(SettingsError::unwritable) : std::nullopt;
}

std::optional<SettingsError> JsonFileSettings::remove(std::string_view key) {
    if (!values_.value(key)) return std::nullopt;
    values_.remove(key);
    changed();
    return failed_ ? std::optional(SettingsError::unwritable) : std::nullopt;
}

void JsonFileSettings::changed() {
    pending_ = true;
    if (saveTimer_) return;
    saveTimer_ = queue_.postAfter(saveDelay, [this] {
        saveTimer_ = 0;
        save();
    });
}

void JsonFileSettings::save() {
    if (!pending_) return;
    pending_ = false;
    writer_->async([shared = shared_, queue = &queue_, file = file_, text = text(values_.values())] {
        const bool ok = writeFile(file, text);
        queue->post([weak = std::weak_ptr<Shared>(shared), ok] {
            const std::shared_ptr<Shared> alive = weak.lock();
            if (alive && alive->owner) alive->owner->saved(ok);
        });
    });
}

void JsonFileSettings::saved(bool ok) {
    failed_ = !ok;
    if (!ok && onSaveFailed) onSaveFailed(SettingsError::unwritable);
}

void JsonFileSettings::flush() {
    if (saveTimer_) {
        queue_.cancel(saveTimer_);
        saveTimer_ = 0;
    }
    save();
    // The queue runs its tasks in order: once this one has run, every save
    // handed over before it has finished.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    writer_->async([&done] { done.set_value(); });
    finished.wait();
}

}  // namespace vel

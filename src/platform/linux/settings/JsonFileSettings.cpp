#include "platform/linux/settings/JsonFileSettings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <system_error>

namespace vel {

namespace {

// What reading the settings file found.
enum class Reading {
    text,      // the file's text
    missing,   // nothing under the name
    tooLarge,  // larger than largestFileBytes
    notAFile,  // something other than a regular file (through a link too)
    failed,    // it could not be opened or read
};

// Reads the whole file (through a link) into `text`; `error` says why it
// failed. The type and size are checked before a byte is read, so a FIFO
// cannot hang start-up, a device is never opened and a huge file costs
// nothing.
Reading readWhole(const std::filesystem::path& file, std::uintmax_t limit, std::string& text, int& error) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        error = errno;
        return error == ENOENT || error == ENOTDIR ? Reading::missing : Reading::failed;
    }
    if (!S_ISREG(info.st_mode)) return Reading::notAFile;
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return Reading::tooLarge;
    // O_NONBLOCK: should a FIFO take the file's place after the check, the
    // open does not wait for a writer; fstat refuses it below.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return Reading::failed;
    }
    Reading outcome = Reading::text;
    if (::fstat(fd, &info) != 0) {
        error = errno;
        outcome = Reading::failed;
    } else if (!S_ISREG(info.st_mode)) {
        outcome = Reading::notAFile;
    }
    char buffer[16384];
    while (outcome == Reading::text) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            outcome = Reading::failed;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // A file that grows while it is read is held to the same limit.
        if (text.size() > limit) outcome = Reading::tooLarge;
    }
    ::close(fd);
    return outcome;
}

// Moves the unusable file to the first free name of settings.json.corrupt,
// settings.json.corrupt-2, ...: a later damage never overwrites an earlier
// copy, which may be the only one of the presenter's settings. Empty when no
// name could be taken.
std::filesystem::path moveAside(const std::filesystem::path& file) {
    constexpr int attempts = 1000;
    for (int n = 1; n <= attempts; ++n) {
        std::filesystem::path aside = file;
        aside += ".corrupt";
        if (n > 1) aside += "-" + std::to_string(n);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return {};
        // A file system without the no-replace rename: checked, then moved.
        struct stat taken {};
        if (::lstat(aside.c_str(), &taken) == 0) continue;
        if (errno == ENOENT && ::rename(file.c_str(), aside.c_str()) == 0) return aside;
        return {};
    }
    return {};
}

std::string errorText(int error) {
    return std::generic_category().message(error);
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

// Whether a save may make and tighten the folder it writes into: only the
// program's own folder, never the folder a linked file lives in.
enum class FolderCare { makePrivate, leaveAsItIs };

// Replaces the file with `text`. Runs on the writer's thread.
bool writeFile(const std::filesystem::path& file, const std::string& text, FolderCare care) {
    const std::filesystem::path folder = file.parent_path();
    if (care == FolderCare::makePrivate && !preparePrivateFolder(folder)) return false;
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

// Removes the temporary files a killed save left beside `file`.
void removeLeftovers(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + std::string(temporaryInfix);
    std::error_code error;
    std::filesystem::directory_iterator it(file.parent_path(), error);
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
    removeLeftovers(file_);
    load();
    if (target_ != file_) removeLeftovers(target_);
}

JsonFileSettings::~JsonFileSettings() {
    flush();
    shared_->owner = nullptr;
}

void JsonFileSettings::load() {
    target_ = file_;
    struct stat entry {};
    if (::lstat(file_.c_str(), &entry) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return;
        keepUnread("Vellora can't read its settings file " + file_.string() + " (" + errorText(error) +
                   "), so it's using default settings and won't save changes until it's reopened. Make sure the "
                   "folder belongs to you, then quit and reopen Vellora.");
        return;
    }
    if (S_ISLNK(entry.st_mode)) {
        // Saves go through to the file the link names, so the link (a
        // settings folder kept elsewhere, say) stays as the presenter made it.
        std::error_code error;
        std::filesystem::path resolved = std::filesystem::canonical(file_, error);
        if (error) {
            std::filesystem::path pointed = std::filesystem::read_symlink(file_, error);
            keepUnread("Vellora's settings file " + file_.string() + " is a link to " + pointed.string() +
                       ", which can't be opened, so Vellora is using default settings and won't save changes until "
                       "it's reopened. Restore that file or remove the link, then quit and reopen Vellora.");
            return;
        }
        target_ = std::move(resolved);
    }
    std::string text;
    int error = 0;
    switch (readWhole(file_, largestFileBytes, text, error)) {
        case Reading::missing:
            // Gone between the looks: a first launch after all.
            target_ = file_;
            return;
        case Reading::failed:
            keepUnread("Vellora can't read its settings file " + target_.string() + " (" + errorText(error) +
                       "), so it's using default settings and won't save changes until it's reopened. Make sure "
                       "the file belongs to you and can be read, then quit and reopen Vellora.");
            return;
        case Reading::tooLarge:
            setAside("was too large to hold settings (over " + std::to_string(largestFileBytes >> 20) + " MB)");
            return;
        case Reading::notAFile:
            setAside(S_ISDIR(entry.st_mode) ? "was a folder, not a file" : "wasn't a regular file");
            return;
        case Reading::text:
            break;
    }
    std::optional<Values> values = parse(text);
    if (!values) {
        setAside("was damaged");
        return;
    }
    for (const auto& [key, value] : *values) values_.setValue(key, value);
    state_ = SettingsFileState::loaded;
}

void JsonFileSettings::setAside(std::string_view what) {
    // Keeping the bad file lets someone recover it by hand; starting empty
    // keeps the program usable. A link is moved, not what it points to, and
    // the next save writes a fresh file in its place.
    target_ = file_;
    aside_ = moveAside(file_);
    if (aside_.empty()) {
        keepUnread("Vellora's settings file " + file_.string() + " " + std::string(what) +
                   ", and Vellora couldn't move it aside, so it's using default settings and won't save changes "
                   "until it's reopened. Move that file somewhere else, then quit and reopen Vellora.");
        return;
    }
    state_ = SettingsFileState::setAside;
    notice_ = "Vellora's settings file " + std::string(what) + ", so Vellora moved it to " + aside_.string() +
              " and started with default settings. You can look in that copy for anything you want to set again.";
}

void JsonFileSettings::keepUnread(std::string text) {
    // Defaults written now would replace settings that may be fine once the
    // file can be read again.
    state_ = SettingsFileState::unreadable;
    notice_ = std::move(text);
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
    if (state_ == SettingsFileState::unreadable) return SettingsError::unreadFile;
    if (!same || failed_) changed();
    return failed_ ? std::optional(SettingsError::unwritable) : std::nullopt;
}

std::optional<SettingsError> JsonFileSettings::remove(std::string_view key) {
    if (!values_.value(key)) return std::nullopt;
    values_.remove(key);
    if (state_ == SettingsFileState::unreadable) return SettingsError::unreadFile;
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
    const FolderCare care = target_ == file_ ? FolderCare::makePrivate : FolderCare::leaveAsItIs;
    writer_->async([shared = shared_, queue = &queue_, file = target_, care, text = text(values_.values())] {
        const bool ok = writeFile(file, text, care);
        queue->post([weak = std::weak_ptr<Shared>(shared), ok] {
            const std::shared_ptr<Shared> alive = weak.lock();
            if (alive && alive->owner) alive->owner->saved(ok);
        });
    });
}

void JsonFileSettings::saved(bool ok) {
    failed_ = !ok;
    if (!ok) announceSaveFailed(SettingsError::unwritable);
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

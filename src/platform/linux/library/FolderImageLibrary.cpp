#include "platform/linux/library/FolderImageLibrary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/AtomicFile.h"
#include "base/Json.h"

namespace vel {

namespace {

constexpr std::string_view imagesIndex = "images.json";
constexpr std::string_view projectsIndex = "projects.json";
constexpr std::string_view imageFallback = "Saved image";
constexpr std::string_view projectFallback = "Saved project";
// A project holds a whole drawing; anything far beyond what a device can
// send is not one of ours.
constexpr std::size_t maxProjectBytes = 64 * 1024 * 1024;
constexpr std::size_t maxIndexBytes = 4 * 1024 * 1024;

[[noreturn]] void fail(const std::string& what, int error) {
    throw std::system_error(error, std::generic_category(), what);
}

// A write the disk has no room for says so; any other is the folder's.
[[noreturn]] void failWrite(const std::string& name, int error) {
    const std::string what = "Cannot write " + name;
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        throw LibraryFailure(LibraryError::noSpace, what + ": " + std::generic_category().message(error));
    fail(what, error);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closing can report a write the kernel could not finish.
    bool close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

const LibraryEntry* findEntry(const std::vector<LibraryEntry>& entries, std::string_view id) {
    for (const LibraryEntry& entry : entries) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// The first `limit` user-perceived characters of valid UTF-8.
std::string firstCharacters(const std::string& text, std::size_t limit) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) return text;
    characters->setText(unicode);
    std::size_t count = 0;
    int32_t end = characters->first();
    for (int32_t next = characters->next(); next != icu::BreakIterator::DONE && count < limit;
         next = characters->next()) {
        end = next;
        ++count;
    }
    if (count < limit || end >= unicode.length()) return text;
    std::string cut;
    unicode.tempSubString(0, end).toUTF8String(cut);
    return cut;
}

// Valid UTF-8 (ill-formed sequences read as U+FFFD), so names stored and
// shown are the same text.
std::string wellFormed(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toUTF8String(out);
    return out;
}

std::string trimmed(const std::string& text) {
    // Code point boundaries from both ends while they are Unicode white
    // space (line breaks included).
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

Json entryList(const std::vector<LibraryEntry>& entries) {
    Json list = Json::array();
    for (const LibraryEntry& entry : entries) list.push_back(Json{{"id", entry.id}, {"name", entry.name}});
    return list;
}

}  // namespace

bool FolderImageLibrary::isUuid(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? id[i] != '-' : !isHexDigit(id[i])) return false;
    }
    return true;
}

std::string FolderImageLibrary::cleanName(std::string_view name, std::string_view fallback) {
    const std::string kept = firstCharacters(trimmed(wellFormed(name)), maxNameCharacters);
    return kept.empty() ? std::string(fallback) : kept;
}

std::optional<std::filesystem::path> FolderImageLibrary::defaultFolder() {
    std::filesystem::path base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return std::nullopt;
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return base / "vellora" / "library";
}

FolderImageLibrary::FolderImageLibrary(const std::filesystem::path& folder, std::shared_ptr<const ImageCodec> codec)
    : folder_(folder), codec_(std::move(codec)) {
    std::filesystem::create_directories(folder_);
    // A folder that is a link is the presenter's doing (a library kept on
    // another disk, say): it is used, but it may lead anywhere, so nothing in
    // it is removed that the library was not asked to remove.
    std::error_code error;
    const bool linked = std::filesystem::is_symlink(folder_, error);
    folderFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (linked ? 0 : O_NOFOLLOW));
    if (folderFd_ < 0) fail("Cannot open the library folder " + folder_.string(), errno);
    try {
        images_ = readIndex(Kind::image);
        projects_ = readIndex(Kind::project);
    } catch (...) {
        ::close(folderFd_);
        throw;
    }
    if (linked) {
        std::cerr << "Library: " << folder_.string() << " is a symbolic link to "
                  << std::filesystem::read_symlink(folder_, error).string()
                  << "; it is used, but files left there by a cut write are not cleared" << std::endl;
        return;
    }
    removeStaleTemporaries();
}

FolderImageLibrary::~FolderImageLibrary() {
    if (folderFd_ >= 0) ::close(folderFd_);
}

std::string FolderImageLibrary::fileName(std::string_view id, Kind kind) const {
    if (!isUuid(id)) throw LibraryFailure(LibraryError::missing);
    return std::string(id) + (kind == Kind::image ? ".png" : ".vellora");
}

Bytes FolderImageLibrary::readFile(const std::string& name, std::size_t limit) const {
    // O_NONBLOCK: a FIFO planted under the name must not hang the main thread.
    Descriptor file(::openat(folderFd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.valid()) fail("Cannot read " + name, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) fail("Cannot read " + name, errno);
    if (!S_ISREG(info.st_mode)) fail("Cannot read " + name, EINVAL);
    if (static_cast<unsigned long long>(info.st_size) > limit) fail("Cannot read " + name, EFBIG);
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot read " + name, errno);
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) fail("Cannot read " + name, EFBIG);
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

Bytes FolderImageLibrary::readEntry(std::string_view id, Kind kind, std::size_t limit) const {
    try {
        return readFile(fileName(id, kind), limit);
    } catch (const std::system_error& error) {
        // Listed but gone: taken away behind the library's back.
        const bool gone = error.code() == std::errc::no_such_file_or_directory;
        throw LibraryFailure(gone ? LibraryError::missing : LibraryError::unreadable, error.what());
    }
}

void FolderImageLibrary::writeFile(const std::string& name, const Bytes& bytes) const {
    const std::string temporary = temporaryFileName(name);
    Descriptor file(::openat(folderFd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid()) failWrite(name, errno);
    auto abandon = [&] {
        const int error = errno;
        ::unlinkat(folderFd_, temporary.c_str(), 0);
        failWrite(name, error);
    };
    if (!writeAll(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.close()) abandon();
    if (::renameat(folderFd_, temporary.c_str(), folderFd_, name.c_str()) != 0) abandon();
    // The new name is durable only once the folder is flushed; until then a
    // crash may still show the old file, which is whole too. The file is in
    // place either way, so a failed flush is no failed write: the lists in
    // memory must keep matching what the folder holds.
    ::fsync(folderFd_);
}

std::vector<LibraryEntry> FolderImageLibrary::readIndex(Kind kind) const {
    const std::string name(kind == Kind::image ? imagesIndex : projectsIndex);
    struct stat info {};
    if (::fstatat(folderFd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        fail("Cannot read " + name, errno);
    }
    const Bytes bytes = readFile(name, maxIndexBytes);
    const std::optional<Json> parsed =
        json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::string damaged = "The library index " + name + " in " + folder_.string() + " is damaged";
    if (!parsed || !parsed->is_array()) throw LibraryFailure(LibraryError::damagedIndex, damaged);
    std::vector<LibraryEntry> entries;
    std::size_t leftOut = 0;
    for (const Json& item : *parsed) {
        json::ObjectReader reader(item);
        LibraryEntry entry{reader.requiredString("id"), reader.requiredString("name")};
        if (!reader.ok()) throw LibraryFailure(LibraryError::damagedIndex, damaged);
        // The library never lists an id it did not make, nor more than it
        // holds: anything else was put there by hand and could neither be
        // shown nor deleted, yet would count towards a full library.
        if (!isUuid(entry.id) || entries.size() >= maxEntries) {
            ++leftOut;
            continue;
        }
        entries.push_back(std::move(entry));
    }
    if (leftOut > 0) {
        std::cerr << "Library: " << leftOut << " of the " << parsed->size() << " entries of " << name
                  << " are left out (not a library id, or beyond " << maxEntries << ")" << std::endl;
    }
    return entries;
}

void FolderImageLibrary::writeIndex(Kind kind, const std::vector<LibraryEntry>& entries) const {
    const std::string text = json::dump(entryList(entries));
    writeFile(std::string(kind == Kind::image ? imagesIndex : projectsIndex), Bytes(text.begin(), text.end()));
}

void FolderImageLibrary::removeStaleTemporaries() const {
    // A write cut short (a crash, a kill) leaves its temporary file behind;
    // the file it was meant to replace is intact, so the leftover is waste.
    const int fd = ::openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* item = ::readdir(dir)) {
        if (isTemporaryFileName(item->d_name)) stale.emplace_back(item->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : stale) ::unlinkat(folderFd_, name.c_str(), 0);
}

Bytes FolderImageLibrary::normalized(const Bytes& image) const {
    return normalized(*codec_, image);
}

Bytes FolderImageLibrary::normalized(const ImageCodec& codec, const Bytes& image) {
    if (image.size() > maxInputBytes) throw LibraryFailure(LibraryError::tooLarge);
    ImageCodec::Decoded decoded = codec.decodeFitting(image, largestSide, inputLimits);
    // A size beyond what any camera makes is a file that cannot be opened,
    // not one that is merely too big.
    auto* picture = std::get_if<RgbaImage>(&decoded);
    // One that fits the size limits but would cost too much memory to decode
    // is too large, as a file over the byte limit is.
    if (auto* error = std::get_if<ImageCodecError>(&decoded); error && *error == ImageCodecError::tooCostly)
        throw LibraryFailure(LibraryError::tooLarge);
    if (!picture) throw LibraryFailure(LibraryError::invalidImage);
    for (int side = largestSide; side >= smallestSide; side = side * 3 / 4) {
        ImageCodec::Encoded encoded = codec.encodePng(scaledToFit(*picture, side));
        auto* png = std::get_if<Bytes>(&encoded);
        if (!png) throw LibraryFailure(LibraryError::invalidImage);
        if (png->size() <= maxStoredBytes) return std::move(*png);
    }
    throw LibraryFailure(LibraryError::tooLarge);
}

ImageLibraryPort::EncodeJob FolderImageLibrary::imageEncoder(Bytes image) const {
    if (images_.size() >= maxEntries) throw LibraryFailure(LibraryError::full);
    if (image.size() > maxInputBytes) throw LibraryFailure(LibraryError::tooLarge);
    // The codec, not the library: the library may change meanwhile.
    return [codec = codec_, image = std::move(image)] { return normalized(*codec, image); };
}

LibraryEntry FolderImageLibrary::add(const Bytes& image, std::string_view name) {
    return addEncoded(imageEncoder(image)(), name);
}

LibraryEntry FolderImageLibrary::addEncoded(const Bytes& png, std::string_view name) {
    if (images_.size() >= maxEntries) throw LibraryFailure(LibraryError::full);
    const std::string given = wellFormed(name);
    LibraryEntry entry{crypto::uuidString(),
                       trimmed(given).empty() ? std::string(imageFallback) : firstCharacters(given, maxNameCharacters)};
    writeFile(fileName(entry.id, Kind::image), png);
    std::vector<LibraryEntry> next = images_;
    next.insert(next.begin(), entry);
    writeIndex(Kind::image, next);
    images_ = std::move(next);
    return entry;
}

Bytes FolderImageLibrary::storedData(std::string_view id) const {
    if (!findEntry(images_, id)) throw LibraryFailure(LibraryError::missing);
    if (cachedID_ == id) return cachedData_;
    return readEntry(id, Kind::image, maxInputBytes);
}

Bytes FolderImageLibrary::data(std::string_view id) const {
    if (!findEntry(images_, id)) throw LibraryFailure(LibraryError::missing);
    if (cachedID_ == id) return cachedData_;
    Bytes bytes = readEntry(id, Kind::image, maxInputBytes);
    // Only bytes that decode are handed out: a device is sent these as the
    // placed picture.
    if (!std::holds_alternative<RgbaImage>(codec_->decode(bytes))) throw LibraryFailure(LibraryError::invalidImage);
    cachedID_ = std::string(id);
    cachedData_ = bytes;
    return bytes;
}

LibraryEntry FolderImageLibrary::saveProject(const SavedProject& project, std::string_view name) {
    if (projects_.size() >= maxEntries) throw LibraryFailure(LibraryError::full);
    const std::string given = wellFormed(name);
    LibraryEntry entry{crypto::uuidString(),
                       given.empty() ? std::string(projectFallback) : firstCharacters(given, maxNameCharacters)};
    const std::string text = json::dump(toJson(project));
    writeFile(fileName(entry.id, Kind::project), Bytes(text.begin(), text.end()));
    std::vector<LibraryEntry> next = projects_;
    next.insert(next.begin(), entry);
    writeIndex(Kind::project, next);
    projects_ = std::move(next);
    return entry;
}

ImageLibraryPort::DataJob FolderImageLibrary::dataJob(std::string_view id) const {
    if (!findEntry(images_, id)) throw LibraryFailure(LibraryError::missing);
    if (cachedID_ == id) return [bytes = cachedData_] { return std::optional<Bytes>(bytes); };
    return [codec = codec_, bytes = readEntry(id, Kind::image, maxInputBytes)]() -> std::optional<Bytes> {
        if (!std::holds_alternative<RgbaImage>(codec->decode(bytes))) return std::nullopt;
        return bytes;
    };
}

bool FolderImageLibrary::keepData(std::string_view id, const Bytes& png) {
    // Deleted meanwhile: nothing to keep at hand.
    if (!findEntry(images_, id)) return false;
    cachedID_ = std::string(id);
    cachedData_ = png;
    return true;
}

SavedProject FolderImageLibrary::readProject(std::string_view id) {
    if (!findEntry(projects_, id)) throw LibraryFailure(LibraryError::missing);
    const Bytes bytes = readEntry(id, Kind::project, maxProjectBytes);
    const std::optional<Json> parsed =
        json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::optional<SavedProject> project = parsed ? readSavedProject(*parsed) : std::nullopt;
    // A file this version cannot read is most likely one a later version wrote.
    if (!project || project->version != 1) throw LibraryFailure(LibraryError::invalidProject);
    if (project->image && !findEntry(images_, project->image->id)) project->image.reset();
    return std::move(*project);
}

SavedProject FolderImageLibrary::loadProject(std::string_view id) {
    SavedProject project = readProject(id);
    if (project.image) (void)data(project.image->id);
    return project;
}

void FolderImageLibrary::deleteImage(std::string_view id) {
    if (!findEntry(images_, id)) throw LibraryFailure(LibraryError::missing);
    std::vector<LibraryEntry> next = images_;
    std::erase_if(next, [&](const LibraryEntry& entry) { return entry.id == id; });
    writeIndex(Kind::image, next);
    images_ = std::move(next);
    if (cachedID_ == id) {
        cachedID_.reset();
        cachedData_.clear();
    }
    removeEntryFile(id, Kind::image);
}

void FolderImageLibrary::deleteProject(std::string_view id) {
    if (!findEntry(projects_, id)) throw LibraryFailure(LibraryError::missing);
    std::vector<LibraryEntry> next = projects_;
    std::erase_if(next, [&](const LibraryEntry& entry) { return entry.id == id; });
    writeIndex(Kind::project, next);
    projects_ = std::move(next);
    removeEntryFile(id, Kind::project);
}

void FolderImageLibrary::removeEntryFile(std::string_view id, Kind kind) const {
    // Unlisted already, whatever the id: an id that is no UUID never named a
    // file of the library, and a file that will not go is only wasted space.
    if (!isUuid(id)) return;
    if (::unlinkat(folderFd_, fileName(id, kind).c_str(), 0) == 0) ::fsync(folderFd_);
}

void FolderImageLibrary::renameImage(std::string_view id, std::string_view name) {
    if (!findEntry(images_, id)) throw LibraryFailure(LibraryError::missing);
    std::vector<LibraryEntry> next = images_;
    std::find_if(next.begin(), next.end(), [&](const LibraryEntry& entry) { return entry.id == id; })->name =
        cleanName(name, imageFallback);
    writeIndex(Kind::image, next);
    images_ = std::move(next);
}

void FolderImageLibrary::renameProject(std::string_view id, std::string_view name) {
    if (!findEntry(projects_, id)) throw LibraryFailure(LibraryError::missing);
    std::vector<LibraryEntry> next = projects_;
    std::find_if(next.begin(), next.end(), [&](const LibraryEntry& entry) { return entry.id == id; })->name =
        cleanName(name, projectFallback);
    writeIndex(Kind::project, next);
    projects_ = std::move(next);
}

std::optional<Bytes> FolderImageLibrary::thumbnail(std::string_view id, int maxPixel) const {
    return thumbnailJob(id, maxPixel)();
}

ImageLibraryPort::ThumbnailJob FolderImageLibrary::thumbnailJob(std::string_view id, int maxPixel) const {
    const ThumbnailJob none = [] { return std::optional<Bytes>(); };
    if (maxPixel <= 0 || !findEntry(images_, id)) return none;
    Bytes bytes;
    try {
        bytes = readEntry(id, Kind::image, maxInputBytes);
    } catch (const std::exception&) {
        return none;
    }
    return
        [codec = codec_, bytes = std::move(bytes), side = std::min(maxPixel, largestSide)]() -> std::optional<Bytes> {
            try {
                ImageCodec::Decoded decoded = codec->decodeFitting(bytes, side, inputLimits);
                auto* picture = std::get_if<RgbaImage>(&decoded);
                if (!picture) return std::nullopt;
                ImageCodec::Encoded encoded = codec->encodePng(*picture);
                if (auto* png = std::get_if<Bytes>(&encoded)) return std::move(*png);
            } catch (const std::exception&) {
            }
            return std::nullopt;
        };
}

}  // namespace vel

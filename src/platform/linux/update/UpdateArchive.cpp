#include "platform/linux/update/UpdateArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace vel {

namespace {

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The entry's path as clean components: relative, no empty, "." or ".."
// part (a trailing "/" of a folder aside).
std::optional<std::vector<std::string_view>> cleanPath(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    if (path.back() == '/') path.remove_suffix(1);
    auto parts = components(path);
    for (std::string_view part : parts) {
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        if (part.find('\0') != std::string_view::npos) return std::nullopt;
    }
    return parts;
}

// A link stays inside the top folder: relative, only leading ".." parts that
// climb no higher than the top folder, plain names after them. Since links
// are never followed while writing, every link's target is a real folder
// path inside, whatever other links it passes through.
bool linkStaysInside(const std::vector<std::string_view>& entry, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    std::size_t depth = entry.size() - 1;  // the folder holding the link
    bool climbing = true;
    for (std::string_view part : components(target)) {
        if (part == "..") {
            if (!climbing || depth <= 1) return false;
            --depth;
            continue;
        }
        climbing = false;
        if (part == ".") return false;
    }
    return true;
}

}  // namespace

std::optional<ArchiveError> unpackUpdateArchive(const std::string& archivePath, const std::string& destination,
                                                const std::string& topFolder, const ArchiveLimits& limits) {
    // The writer refuses to pass through links on the way; the destination's
    // own path may hold some (a temporary folder behind a link), so it is
    // resolved first.
    char resolved[PATH_MAX];
    if (!::realpath(destination.c_str(), resolved)) return ArchiveError::writeFailed;
    const std::string root(resolved);

    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
    if (!reader || !writer) return ArchiveError::unreadable;
    archive_read_support_format_zip(reader.get());
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
        return ArchiveError::unreadable;

    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF) break;
        if (header != ARCHIVE_OK) return ArchiveError::unreadable;
        if (++entries > limits.maxEntries) return ArchiveError::tooManyEntries;

        const char* name = archive_entry_pathname(entry);
        if (!name) return ArchiveError::unsafeEntry;
        const auto parts = cleanPath(name);
        if (!parts) return ArchiveError::unsafeEntry;
        const mode_t type = archive_entry_filetype(entry);
        const mode_t mode = archive_entry_mode(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return ArchiveError::unsafeEntry;
        if (archive_entry_hardlink(entry)) return ArchiveError::unsafeEntry;
        if (mode & (S_ISUID | S_ISGID)) return ArchiveError::unsafeEntry;
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(*parts, target)) return ArchiveError::unsafeEntry;
        }
        if ((*parts)[0] != topFolder) return ArchiveError::wrongLayout;
        if (parts->size() == 1) {
            // The folder itself must be a folder, never a link to one.
            if (type != AE_IFDIR) return ArchiveError::wrongLayout;
        }

        std::string path = root;
        for (std::string_view part : *parts) {
            path += '/';
            path += part;
        }
        archive_entry_set_pathname(entry, path.c_str());
        // Owners are never taken from the archive; permissions follow the
        // umask, so no entry can make itself writable by others.
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : (mode & 0111 ? 0755 : 0644));
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return ArchiveError::writeFailed;
        if (type == AE_IFREG) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read != ARCHIVE_OK) return ArchiveError::unreadable;
                total += size;
                if (total > limits.maxTotalBytes) return ArchiveError::tooLarge;
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return ArchiveError::writeFailed;
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return ArchiveError::writeFailed;
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return ArchiveError::writeFailed;

    struct stat top {};
    const std::string topPath = root + "/" + topFolder;
    if (::lstat(topPath.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) return ArchiveError::wrongLayout;
    return std::nullopt;
}

}  // namespace vel

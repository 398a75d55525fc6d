#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// Other copies of the program on this computer, found through the desktop
// entries (the XDG application folders) that start one. Entries are
// untrusted text: they are parsed, never run, and only so much is read.
namespace installed_copies {

// What a desktop entry says about the program it starts.
struct DesktopEntry {
    std::string exec;
    // X-Vellora-Id, which the program's own entry carries.
    std::string productId;
    bool application = false;
    // Hidden=true: the entry counts as deleted.
    bool hidden = false;
};

inline constexpr std::size_t maxEntryBytes = 64 * 1024;
inline constexpr std::size_t maxExecBytes = 4096;
inline constexpr std::size_t maxEntries = 4000;
inline constexpr int maxDepth = 4;
inline constexpr std::size_t maxFolders = 64;

// The [Desktop Entry] group's keys that matter here; nullopt when the text
// has no such group.
std::optional<DesktopEntry> parseEntry(std::string_view text);

// The fields of an Exec value after the format's unescaping and quoting
// rules; nullopt when it breaks them (an open quote, a reserved character
// outside quotes, too long).
std::optional<std::vector<std::string>> execFields(std::string_view exec);

// The program an Exec value starts: its first field, past a leading `env`
// and its NAME=VALUE assignments; nullopt when there is none or it holds a
// field code.
std::optional<std::string> execProgram(std::string_view exec);

// Where a copy lies.
enum class Place {
    // Ignored altogether: the trash, removable or temporary places, folders
    // kept out of indexing.
    excluded,
    // An installed copy: the system's program folders or the user's own.
    installed,
    // Anywhere else: a build or an unpacked archive.
    elsewhere,
};

struct Places {
    // Prefixes (each ending in '/') of the places whose copies are ignored,
    // and of those that hold installed copies.
    std::vector<std::string> excluded;
    std::vector<std::string> installed;

    // The Linux places. `root` stands before every system folder (empty for
    // the real system); `home` and `dataHome` are absolute.
    static Places system(const std::string& root, const std::string& home, const std::string& dataHome);
};

Place placeOf(const std::string& path, const Places& places);

struct Search {
    // The application folders, most important first.
    std::vector<std::string> folders;
    // Where a bare program name is looked for ($PATH).
    std::vector<std::string> pathFolders;
    // This copy's executable, canonical.
    std::string self;
    Places places;

    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS/applications,
    // from the given values of those variables (empty: their defaults).
    static std::vector<std::string> applicationFolders(const std::string& home, const std::string& dataHome,
                                                       const std::string& dataDirs);
};

struct Found {
    // Installed copies, canonical paths, in the order the folders list them.
    std::vector<std::string> others;
    // Further copies elsewhere.
    long long buildCopies = 0;
    bool operator==(const Found&) const = default;
};

// Reads the folders' desktop entries (in name order, sub-folders included, at
// most maxEntries files of at most maxEntryBytes) and sorts every other
// existing Vellora program they start into installed copies and the rest; the
// same program named twice counts once.
Found find(const Search& search);

}  // namespace installed_copies

}  // namespace vel

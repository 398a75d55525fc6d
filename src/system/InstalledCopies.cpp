#include "system/InstalledCopies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "system/BundleInfo.h"

namespace vel::installed_copies {

namespace {

namespace fs = std::filesystem;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The escapes every string value may hold, applied before the Exec quoting.
std::string unescapeString(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[i + 1]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // Not an escape of the string rules: the quoting rules judge it.
                out += '\\';
                out += value[i + 1];
                break;
        }
        ++i;
    }
    return out;
}

bool reserved(char c) {
    return std::string_view("\t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

std::string withoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's text when it is a plain file of at most maxEntryBytes; a FIFO or
// a device named *.desktop must not hold the search up.
std::optional<std::string> readEntry(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > maxEntryBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0 || text.size() + static_cast<std::size_t>(n) > maxEntryBytes) {
            ::close(fd);
            if (n == 0) return text;
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// The desktop entries under `folder`, in name order, depth first; links to
// folders are not followed, so a loop of links cannot trap the walk.
void collect(const fs::path& folder, int depth, std::vector<fs::path>& out) {
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return;
    std::vector<fs::directory_entry> children;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        children.push_back(*it);
        // A folder with an absurd number of entries is not read to its end.
        if (children.size() > maxEntries) break;
    }
    std::sort(children.begin(), children.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& child : children) {
        if (out.size() >= maxEntries) return;
        std::error_code statError;
        const fs::file_status status = child.symlink_status(statError);
        if (statError) continue;
        if (fs::is_directory(status)) {
            if (depth < maxDepth) collect(child.path(), depth + 1, out);
        } else if (child.path().extension() == ".desktop") {
            out.push_back(child.path());
        }
    }
}

std::optional<std::string> locate(const std::string& program, const std::vector<std::string>& pathFolders) {
    if (program.find('/') != std::string::npos) {
        if (program.front() != '/') return std::nullopt;
        return program;
    }
    for (const std::string& folder : pathFolders) {
        if (folder.empty() || folder.front() != '/') continue;
        const std::string candidate = withoutSlash(folder) + "/" + program;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::optional<DesktopEntry> parseEntry(std::string_view text) {
    DesktopEntry entry;
    bool inGroup = false;
    bool found = false;
    std::set<std::string, std::less<>> seen;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            // The group may appear once; anything after its end is another's.
            if (inGroup && found) return entry;
            found = found || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        // A key named twice keeps its first value.
        if (!seen.emplace(key).second) continue;
        if (key == "Exec")
            entry.exec = std::string(value.substr(0, maxExecBytes + 1));
        else if (key == "X-Vellora-Id")
            entry.productId = std::string(value);
        else if (key == "Type")
            entry.application = value == "Application";
        else if (key == "Hidden")
            entry.hidden = value == "true";
    }
    if (!found) return std::nullopt;
    return entry;
}

std::optional<std::vector<std::string>> execFields(std::string_view exec) {
    if (exec.size() > maxExecBytes) return std::nullopt;
    const std::string value = unescapeString(exec);
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (c == ' ') {
            ++i;
            continue;
        }
        std::string field;
        if (c == '"') {
            // Quoted in whole: a backslash escapes ", `, $ and itself only.
            ++i;
            bool closed = false;
            while (i < value.size()) {
                const char q = value[i];
                if (q == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (q == '\\') {
                    if (i + 1 == value.size() ||
                        std::string_view("\"`$\\").find(value[i + 1]) == std::string_view::npos)
                        return std::nullopt;
                    field += value[i + 1];
                    i += 2;
                    continue;
                }
                field += q;
                ++i;
            }
            if (!closed || (i < value.size() && value[i] != ' ')) return std::nullopt;
        } else {
            while (i < value.size() && value[i] != ' ') {
                if (reserved(value[i])) return std::nullopt;
                field += value[i++];
            }
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

std::optional<std::string> execProgram(std::string_view exec) {
    const auto fields = execFields(exec);
    if (!fields || fields->empty()) return std::nullopt;
    std::size_t at = 0;
    if (baseName((*fields)[0]) == "env") {
        at = 1;
        while (at < fields->size()) {
            const std::string& field = (*fields)[at];
            // Options of env change what it runs in ways not worth following.
            if (field.starts_with('-')) return std::nullopt;
            if (field.find('=') == std::string::npos) break;
            ++at;
        }
        if (at == fields->size()) return std::nullopt;
    }
    std::string program = (*fields)[at];
    // Field codes stand for arguments, never for the program; "%%" is a
    // plain percent sign.
    std::string plain;
    for (std::size_t k = 0; k < program.size(); ++k) {
        if (program[k] != '%') {
            plain += program[k];
            continue;
        }
        if (k + 1 < program.size() && program[k + 1] == '%') {
            plain += '%';
            ++k;
            continue;
        }
        return std::nullopt;
    }
    if (plain.empty()) return std::nullopt;
    return plain;
}

Places Places::system(const std::string& root, const std::string& home, const std::string& dataHome) {
    const std::string r = root.empty() ? std::string() : withoutSlash(root);
    const std::string h = withoutSlash(home);
    Places places;
    places.excluded = {withoutSlash(dataHome) + "/Trash/",
                       r + "/media/",
                       r + "/run/media/",
                       r + "/mnt/",
                       r + "/tmp/",
                       r + "/var/tmp/"};
    places.installed = {r + "/usr/", r + "/opt/", h + "/Applications/", h + "/.local/", h + "/bin/"};
    return places;
}

Place placeOf(const std::string& path, const Places& places) {
    // Trash folders of other disks are named .Trash or .Trash-<uid>.
    if (path.find("/.Trash/") != std::string::npos || path.find("/.Trash-") != std::string::npos)
        return Place::excluded;
    for (const std::string& prefix : places.excluded)
        if (path.starts_with(prefix)) return Place::excluded;
    if (path.find(".noindex") != std::string::npos) return Place::excluded;
    for (const std::string& prefix : places.installed)
        if (path.starts_with(prefix)) return Place::installed;
    return Place::elsewhere;
}

std::vector<std::string> Search::applicationFolders(const std::string& home, const std::string& dataHome,
                                                    const std::string& dataDirs) {
    std::vector<std::string> folders;
    const auto add = [&folders](const std::string& base) {
        // Relative paths are invalid in these variables and ignored.
        if (base.empty() || base.front() != '/' || folders.size() >= maxFolders) return;
        const std::string folder = withoutSlash(base) + "/applications";
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    if (!dataHome.empty() && dataHome.front() == '/')
        add(dataHome);
    else if (!home.empty())
        add(withoutSlash(home) + "/.local/share");
    const std::string dirs = dataDirs.empty() || dataDirs.find('/') == std::string::npos
                                 ? std::string("/usr/local/share:/usr/share")
                                 : dataDirs;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        add(dirs.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

Found find(const Search& search) {
    std::vector<fs::path> entries;
    for (const std::string& folder : search.folders) {
        if (entries.size() >= maxEntries) break;
        collect(folder, 0, entries);
    }
    Found found;
    std::set<std::string> counted;
    for (const fs::path& path : entries) {
        const auto text = readEntry(path);
        if (!text) continue;
        const auto entry = parseEntry(*text);
        if (!entry || !entry->application || entry->hidden) continue;
        const auto program = execProgram(entry->exec);
        if (!program) continue;
        const auto located = locate(*program, search.pathFolders);
        if (!located) continue;
        // The file itself, wherever links lead: a link to this copy is this
        // copy, and a copy that is gone is no copy.
        std::error_code error;
        const fs::path real = fs::canonical(*located, error);
        if (error || !fs::is_regular_file(real, error)) continue;
        const std::string canonical = real.string();
        const bool vellora = entry->productId == BundleInfo::productIdentifier ||
                             baseName(*located) == BundleInfo::programName ||
                             baseName(canonical) == BundleInfo::programName;
        if (!vellora || canonical == search.self || !counted.insert(canonical).second) continue;
        switch (placeOf(canonical, search.places)) {
            case Place::excluded:
                break;
            case Place::installed:
                found.others.push_back(canonical);
                break;
            case Place::elsewhere:
                ++found.buildCopies;
                break;
        }
    }
    return found;
}

}  // namespace vel::installed_copies

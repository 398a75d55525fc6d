#include "platform/linux/autostart/XdgAutostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vel {

namespace {

// Writes `text` to a fresh file beside `path`, then renames it over `path`,
// so a login never meets half an entry.
bool writeAtomically(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == text.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

XdgAutostart::XdgAutostart(std::filesystem::path configHome, std::filesystem::path program)
    : configHome_(std::move(configHome)), program_(std::move(program)) {}

std::filesystem::path XdgAutostart::defaultConfigHome() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && home[0] ? home : "/") / ".config";
}

std::string XdgAutostart::execArgument(std::string_view argument) {
    // First the Exec key's own quoting: the argument in double quotes, with
    // '"', '`', '$' and '\' escaped by a backslash, and '%' doubled since a
    // lone one would be a field code.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Then the escapes of every string value, which a reader undoes first.
    std::string value;
    for (const char c : quoted) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

std::string XdgAutostart::entryText(const std::filesystem::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vellora\n"
           "Comment=Draw on your screen from your phone or any browser\n"
           "Exec=" +
           execArgument(program.string()) +
           "\n"
           "Icon=vellora\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool XdgAutostart::enabled() const {
    std::ifstream in(entryPath());
    if (!in) return false;
    // An entry the desktop was told to skip is there but starts nothing.
    bool inMain = false;
    for (std::string line; std::getline(in, line);) {
        const std::string text = trimmed(line);
        if (text.starts_with('[')) {
            inMain = text == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(std::string_view(text).substr(0, equals));
        const std::string value = trimmed(std::string_view(text).substr(equals + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

bool XdgAutostart::setEnabled(bool on) {
    std::error_code error;
    if (!on) {
        std::filesystem::remove(entryPath(), error);
        return !error;
    }
    std::filesystem::create_directories(entryPath().parent_path(), error);
    if (error) return false;
    return writeAtomically(entryPath(), entryText(program_));
}

}  // namespace vel

#include "system/UpdateManifest.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <charconv>

#include <memory>
#include <vector>

#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "drawing/TextRules.h"

namespace vel {

namespace {

const std::string* stringField(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

// Only JSON integers count: 5.0 is a number, not a build.
std::optional<std::int64_t> integerField(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

// The first `limit` user-perceived characters.
std::string firstCharacters(const std::string& utf8, std::size_t limit) {
    if (!text::longerThan(utf8, limit)) return utf8;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::UnicodeString string =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    if (!iterator || U_FAILURE(status)) return {};
    iterator->setText(string);
    std::int32_t end = iterator->first();
    for (std::size_t i = 0; i < limit; ++i) {
        const std::int32_t next = iterator->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    std::string out;
    string.tempSubString(0, end).toUTF8String(out);
    return out;
}

bool isDecimal(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

bool isProductURL(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.substr(0, scheme.size()) != scheme) return false;
    url.remove_prefix(scheme.size());
    const std::size_t authorityEnd = url.find_first_of("/?#");
    const std::string_view authority = url.substr(0, authorityEnd);
    // The host alone: a port (even 443), user or password is refused.
    if (authority != UpdateManifest::host) return false;
    if (authorityEnd == std::string_view::npos) return false;
    std::string_view rest = url.substr(authorityEnd);
    if (rest.front() != '/') return false;
    const std::size_t fragment = rest.find('#');
    const std::string_view path = rest.substr(0, fragment);
    if (path.find('?') != std::string_view::npos) return false;
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Nothing a URL parser would re-encode or a server could read twice.
        if (byte <= 0x20 || byte >= 0x7f || c == '\\' || c == '%') return false;
    }
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<UpdateManifest> UpdateManifest::parse(std::string_view body) {
    if (body.size() > maxBodyBytes) return std::nullopt;
    const auto json = json::parse(body);
    if (!json || !json->is_object()) return std::nullopt;
    UpdateManifest manifest;

    const std::string* version = stringField(*json, "version");
    if (!version || version->empty() || text::longerThan(*version, maxVersionCharacters)) return std::nullopt;
    manifest.version = *version;

    const auto build = integerField(*json, "build");
    if (!build || *build < 1) return std::nullopt;
    manifest.build = *build;

    const std::string* url = stringField(*json, "url");
    if (!url || !isProductURL(*url)) return std::nullopt;
    const std::string_view path = std::string_view(*url).substr(std::string_view("https://").size() + host.size());
    const std::string_view bare = path.substr(0, path.find('#'));
    const std::string_view name = bare.substr(bare.rfind('/') + 1);
    if (bare.substr(0, 11) != "/downloads/" || name.size() <= 4 || name.substr(name.size() - 4) != ".zip")
        return std::nullopt;
    manifest.url = *url;

    const std::string* sha = stringField(*json, "sha256");
    if (!sha || sha->size() != 64) return std::nullopt;
    for (char c : *sha) {
        const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
        if (!((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f'))) return std::nullopt;
        manifest.sha256.push_back(lower);
    }

    const auto bytes = integerField(*json, "bytes");
    if (!bytes || *bytes < 1 || *bytes > maxArchiveBytes) return std::nullopt;
    manifest.bytes = *bytes;

    const std::string* minimum = stringField(*json, "minimumSystemVersion");
    if (!minimum || minimum->empty()) return std::nullopt;
    manifest.minimumSystemVersion = *minimum;

    if (const std::string* notes = stringField(*json, "notes"))
        manifest.notes = firstCharacters(*notes, maxNotesCharacters);

    // An archive no release key could have signed would only fail later.
    const std::string* signature = stringField(*json, "signature");
    if (!signature) return std::nullopt;
    auto decoded = base64::decode(*signature);
    if (!decoded || decoded->size() != 64) return std::nullopt;
    manifest.signature = std::move(*decoded);
    return manifest;
}

std::optional<SystemVersion> readSystemVersion(std::string_view text) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= text.size() && numbers.size() < 3) {
        const std::size_t end = std::min(text.find('.', start), text.size());
        std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (!isDecimal(piece)) continue;
        if (piece.front() == '+') piece.remove_prefix(1);
        std::int64_t value = 0;
        const auto [ptr, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error != std::errc() || ptr != piece.data() + piece.size()) continue;
        numbers.push_back(value);
    }
    if (numbers.empty()) return std::nullopt;
    numbers.resize(3, 0);
    return SystemVersion{numbers[0], numbers[1], numbers[2]};
}

bool supportsSystem(std::string_view minimumSystemVersion, const SystemVersion& running) {
    const auto minimum = readSystemVersion(minimumSystemVersion);
    return minimum && running >= *minimum;
}

}  // namespace vel

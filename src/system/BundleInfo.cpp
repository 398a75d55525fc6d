#include "system/BundleInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

#include "base/Json.h"

namespace vel {

std::optional<BundleInfo> BundleInfo::parse(std::string_view text) {
    const auto json = json::parse(text);
    if (!json || !json->is_object()) return std::nullopt;
    auto identifier = json->find("identifier");
    if (identifier == json->end() || !identifier->is_string()) return std::nullopt;
    BundleInfo info;
    info.identifier = identifier->get<std::string>();
    if (auto version = json->find("version"); version != json->end() && version->is_string())
        info.version = version->get<std::string>();
    if (auto build = json->find("build"); build != json->end()) {
        if (build->is_number_integer() && !build->is_number_unsigned()) {
            info.build = build->get<std::int64_t>();
        } else if (build->is_number_unsigned() &&
                   build->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
            info.build = static_cast<std::int64_t>(build->get<std::uint64_t>());
        } else if (build->is_string()) {
            std::string_view digits = build->get_ref<const std::string&>();
            bool negative = false;
            if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
                negative = digits.front() == '-';
                digits.remove_prefix(1);
            }
            std::int64_t value = 0;
            const bool allDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (allDigits && error == std::errc() && end == digits.data() + digits.size())
                info.build = negative ? -value : value;
        }
    }
    return info;
}

std::optional<BundleInfo> BundleInfo::read(const std::string& folder) {
    // A link in place of the file could point anywhere; the file is the
    // folder's own or nothing.
    const int fd = ::open((folder + "/" + std::string(fileName)).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > maxFileBytes) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return parse(text);
}

}  // namespace vel

#include "system/BundleInfo.h"

#include <charconv>

#include "base/Json.h"
#include "system/ProgramFiles.h"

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
    // The file is the folder's own or nothing.
    const auto text = readOwnFile(folder + "/" + std::string(fileName), maxFileBytes);
    if (!text) return std::nullopt;
    return parse(*text);
}

}  // namespace vel

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

// The name of one state document as a page holds it. A page that polls sends
// back the name of the document it holds and, while nothing in it changed, is
// answered in a few bytes instead of being sent the whole drawing again: the
// computer writes less for every guest and the guest's browser reads less.
//
// The name covers every member but the clock ("serverTime", new in every
// reply) and the Live view frame (sent only to a device that lacks it, by its
// own revision). It names the committed strokes by the text the model joined
// once, not by their bytes, and holds only within one run of the program: the
// run's instance is one of the members it covers.
struct DocumentTag {
    std::uint64_t value = 0;

    bool operator==(const DocumentTag&) const = default;

    // 16 lower-case hex digits.
    std::string text() const {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out(16, '0');
        for (int i = 15; i >= 0; --i) out[static_cast<std::size_t>(i)] = digits[(value >> (4 * (15 - i))) & 0xF];
        return out;
    }

    // Exactly what text() writes, else nothing: a page that sends anything
    // else holds no document the computer named.
    static std::optional<DocumentTag> parse(std::string_view text) {
        if (text.size() != 16) return std::nullopt;
        DocumentTag tag;
        for (char c : text) {
            std::uint64_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint64_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint64_t>(c - 'a' + 10);
            } else {
                return std::nullopt;
            }
            tag.value = (tag.value << 4) | digit;
        }
        return tag;
    }
};

}  // namespace vel

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vel {

// A Google Slides document as its address names it, and whether the page
// shows it presenting or in the editor. Two addresses of one document reduce
// to the same `document`, whatever account segment or page kind they carry.
struct SlidesPage {
    // "presentation/d/<id>", or "presentation/d/e/<id>" for a published one.
    std::string document;
    bool presenting = false;

    bool operator==(const SlidesPage&) const = default;

    // The one host that serves the documents, compared exactly.
    static constexpr std::string_view host = "docs.google.com";
    // Addresses come from other programs: longer ones are refused unread.
    static constexpr std::size_t maxAddressLength = 4096;

    static std::optional<SlidesPage> parse(std::string_view address);
    // The focused page when both addresses parse and name the same document.
    static std::optional<SlidesPage> resolve(const std::optional<std::string>& documentURL,
                                             const std::optional<std::string>& focusedURL);
};

}  // namespace vel

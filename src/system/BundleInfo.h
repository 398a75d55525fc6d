#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

// The information file at the top of a Vellora folder (a release's folder, as
// unpacked from its archive): which product it is and which build. A copy
// without one (a development build, a package manager's install) is no
// release and never updates itself.
struct BundleInfo {
    static constexpr std::string_view fileName = "bundle.json";
    // The identifier every release of this product carries.
    static constexpr std::string_view productIdentifier = "local.brindle.Vellora";
    // The folder's name inside an update archive, and the program's inside it.
    static constexpr std::string_view folderName = "Vellora";
    static constexpr std::string_view programName = "Vellora";
    // Nothing larger is read.
    static constexpr std::size_t maxFileBytes = 16384;

    std::string identifier;
    std::string version;
    // 0 when absent or not a whole number.
    std::int64_t build = 0;

    bool operator==(const BundleInfo&) const = default;

    // nullopt unless the text is a JSON object with a string "identifier";
    // "version" is a string (else empty), "build" a JSON integer or a
    // decimal text with an optional sign (else 0).
    static std::optional<BundleInfo> parse(std::string_view text);
    // `folder`/bundle.json; nullopt when unreadable, too large or malformed.
    static std::optional<BundleInfo> read(const std::string& folder);

    // "1.2 (34)": the version followed by the build in parentheses.
    std::string versionLabel() const { return version + " (" + std::to_string(build) + ")"; }
};

}  // namespace vel

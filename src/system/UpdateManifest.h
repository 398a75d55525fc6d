#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Crypto.h"

namespace vel {

// What the product host says about the latest build for Linux. A plain value:
// two manifests are equal when every field is.
struct UpdateManifest {
    // The product's web host: the only host the manifest, the archive and any
    // redirect may name.
    static constexpr std::string_view host = "www.vellora.example";
    // Where the manifest is published.
    static constexpr std::string_view manifestURL = "https://www.vellora.example/downloads/latest-linux.json";
    // Larger bodies are refused without being parsed.
    static constexpr std::size_t maxBodyBytes = 64000;
    static constexpr std::int64_t maxArchiveBytes = 200000000;
    static constexpr std::size_t maxVersionCharacters = 20;
    static constexpr std::size_t maxNotesCharacters = 300;

    std::string version;
    std::int64_t build = 0;
    std::string url;
    // 64 lower-case hexadecimal digits.
    std::string sha256;
    std::int64_t bytes = 0;
    // The lowest C library version (glibc's "2.36") that runs the update.
    std::string minimumSystemVersion;
    std::string notes;
    // The release key's Ed25519 signature over the archive (see
    // updateSignedMessage); an archive nobody signed is never offered.
    Bytes signature;

    bool operator==(const UpdateManifest&) const = default;

    // nullopt unless every field rule holds; unknown keys are ignored and a
    // value of the wrong JSON kind counts as missing.
    static std::optional<UpdateManifest> parse(std::string_view body);
};

// Whether the URL is one the updater may fetch: https, exactly the product
// host, no port, user or query, a path without dot segments. The archive's
// URL must also lie under /downloads/ and end in .zip (checked by parse).
bool isProductURL(std::string_view url);

// A version of the running system: major, minor and patch.
struct SystemVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    auto operator<=>(const SystemVersion&) const = default;
};

// Reads "2.36" or "14.x.2" the way the manifest means it: pieces split at
// ".", empty and non-numeric ones dropped, the first three taken as major,
// minor and patch (missing ones 0). nullopt when no number is left.
std::optional<SystemVersion> readSystemVersion(std::string_view text);

// Whether a system of version `running` meets the manifest's minimum.
bool supportsSystem(std::string_view minimumSystemVersion, const SystemVersion& running);

}  // namespace vel

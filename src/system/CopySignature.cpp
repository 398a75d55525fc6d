#include "system/CopySignature.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "system/UpdateSignature.h"

namespace vel::copy_signature {

namespace {

// The whole file, unless it is not a plain file of its own, cannot be read or
// holds more than `limit` bytes.
std::optional<std::string> readBounded(const std::string& path, std::size_t limit) {
    // A link in place of the file could point anywhere.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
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
        if (text.size() > limit) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

std::optional<Bytes> digestOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Sha256Stream hash;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return hash.finish();
}

std::optional<Bytes> base64Field(const Json& object, const char* name, std::size_t size) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    auto bytes = base64::decode(found->get_ref<const std::string&>());
    if (!bytes || bytes->size() != size) return std::nullopt;
    return bytes;
}

}  // namespace

Bytes signedMessage(const Bytes& programSha256) {
    Bytes message(label.begin(), label.end());
    message.push_back(0);
    message.insert(message.end(), programSha256.begin(), programSha256.end());
    return message;
}

Signer signerOf(const std::string& program, const std::vector<Bytes>& releaseKeys) {
    const Signer none{std::string(unsigned_), {}};
    const auto text = readBounded(program + std::string(suffix), maxFileBytes);
    if (!text) return none;
    const auto json = json::parse(*text);
    if (!json || !json->is_object()) return none;
    const auto key = base64Field(*json, "key", 32);
    const auto signature = base64Field(*json, "signature", 64);
    if (!key || !signature) return none;
    const auto digest = digestOf(program);
    if (!digest || !update_signature::verifyMessage(signedMessage(*digest), *signature, {*key})) return none;
    std::string fingerprint = crypto::hexLower(crypto::sha256(*key)).substr(0, 10);
    std::transform(fingerprint.begin(), fingerprint.end(), fingerprint.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool release = std::find(releaseKeys.begin(), releaseKeys.end(), *key) != releaseKeys.end();
    return {std::string(release ? releaseSigner : developmentSigner), std::move(fingerprint)};
}

std::string kindOf(std::string_view signer) {
    if (signer.starts_with(releaseSigner)) return "Release build";
    if (signer.starts_with(developmentSigner)) return "Development build";
    return "Unsigned or ad-hoc build";
}

}  // namespace vel::copy_signature

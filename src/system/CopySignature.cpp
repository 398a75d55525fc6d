#include "system/CopySignature.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "system/ProgramFiles.h"
#include "system/UpdateSignature.h"

namespace vel::copy_signature {

namespace {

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
    const auto text = readOwnFile(program + std::string(suffix), maxFileBytes);
    if (!text) return none;
    const auto json = json::parse(*text);
    if (!json || !json->is_object()) return none;
    const auto key = base64Field(*json, "key", 32);
    const auto signature = base64Field(*json, "signature", 64);
    if (!key || !signature) return none;
    const auto digest = digestFile(program);
    if (!digest || !update_signature::verifyMessage(signedMessage(digest->sha256), *signature, {*key})) return none;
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

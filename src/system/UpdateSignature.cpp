#include "system/UpdateSignature.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "connections/lan/Base64.h"

namespace vel {

namespace update_signature {

Bytes signedMessage(const Bytes& archiveSha256) {
    Bytes message(label.begin(), label.end());
    message.push_back(0);
    message.insert(message.end(), archiveSha256.begin(), archiveSha256.end());
    return message;
}

std::vector<Bytes> releaseKeys(const Settings& store) {
    std::vector<Bytes> keys;
    if (const auto texts = settings::stringList(store, keysSetting)) {
        for (const std::string& text : *texts) {
            auto key = base64::decode(text);
            if (key && key->size() == 32) keys.push_back(std::move(*key));
        }
    }
    if (keys.empty()) keys.push_back(*base64::decode(makerKey));
    return keys;
}

bool verify(const Bytes& archiveSha256, const Bytes& signature, const std::vector<Bytes>& keys) {
    if (archiveSha256.size() != 32) return false;
    return verifyMessage(signedMessage(archiveSha256), signature, keys);
}

bool verifyMessage(const Bytes& message, const Bytes& signature, const std::vector<Bytes>& keys) {
    if (signature.size() != 64) return false;
    for (const Bytes& key : keys) {
        if (key.size() != 32) continue;
        EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
        if (!pkey) continue;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        const bool good =
            ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(), message.size()) == 1;
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(pkey);
        if (good) return true;
    }
    return false;
}

}  // namespace update_signature

struct Sha256Stream::State {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

Sha256Stream::~Sha256Stream() {
    EVP_MD_CTX_free(state_->ctx);
}

void Sha256Stream::update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(state_->ctx, data, size) != 1) throw std::runtime_error("SHA-256 failed");
}

Bytes Sha256Stream::finish() {
    Bytes out(32);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->ctx, out.data(), &length) != 1 || length != 32)
        throw std::runtime_error("SHA-256 failed");
    return out;
}

}  // namespace vel

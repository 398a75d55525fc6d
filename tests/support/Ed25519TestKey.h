#pragma once

// A fresh Ed25519 key pair for tests that sign what the program verifies:
// update archives, a copy's signature file.

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <filesystem>

#include "base/Crypto.h"

namespace vel::test {

class Ed25519TestKey {
public:
    Ed25519TestKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key_);
        EVP_PKEY_CTX_free(ctx);
    }
    ~Ed25519TestKey() { EVP_PKEY_free(key_); }
    Ed25519TestKey(const Ed25519TestKey&) = delete;
    Ed25519TestKey& operator=(const Ed25519TestKey&) = delete;

    // The raw 32-byte public key.
    Bytes publicKey() const {
        Bytes out(32);
        std::size_t length = out.size();
        EVP_PKEY_get_raw_public_key(key_, out.data(), &length);
        return out;
    }
    // The 64-byte signature of `message`.
    Bytes sign(const Bytes& message) const {
        Bytes out(64);
        std::size_t length = out.size();
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, out.data(), &length, message.data(), message.size());
        EVP_MD_CTX_free(ctx);
        return out;
    }
    // The private key as a PEM file, as openssl's own tools write it.
    bool writePem(const std::filesystem::path& path) const {
        FILE* out = std::fopen(path.c_str(), "w");
        if (!out) return false;
        const bool written = PEM_write_PrivateKey(out, key_, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        return std::fclose(out) == 0 && written;
    }

private:
    EVP_PKEY* key_ = nullptr;
};

}  // namespace vel::test

#include "connections/bluetooth/BLESecureSession.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "base/Crypto.h"

#include "connections/bluetooth/BLEError.h"
#include "connections/bluetooth/BLEProtocol.h"

namespace vel {

namespace {

constexpr std::size_t keySize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
constexpr std::size_t counterSize = 8;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Four zero bytes, then the counter as it stands in the record.
Bytes nonceFor(const std::uint8_t* counter) {
    Bytes nonce(nonceSize, 0);
    std::copy(counter, counter + counterSize, nonce.begin() + (nonceSize - counterSize));
    return nonce;
}

// Ciphertext followed by the tag.
Bytes aesGcmSeal(const Bytes& key, const Bytes& nonce, const Bytes& plain) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    Bytes out(plain.size() + tagSize);
    int len = 0;
    int finalLen = 0;
    const std::string_view aad = BLEProtocol::recordLabel;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          int(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &finalLen) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize), out.data() + plain.size()) != 1) {
        throw std::runtime_error("AES-GCM seal failed");
    }
    return out;
}

Bytes aesGcmOpen(const Bytes& key, const Bytes& nonce, const std::uint8_t* sealed, std::size_t sealedSize) {
    const std::size_t cipherSize = sealedSize - tagSize;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    Bytes plain(cipherSize);
    int len = 0;
    int finalLen = 0;
    const std::string_view aad = BLEProtocol::recordLabel;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          int(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &len, sealed, int(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize),
                            const_cast<std::uint8_t*>(sealed + cipherSize)) != 1) {
        throw std::runtime_error("AES-GCM open failed");
    }
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &finalLen) != 1) {
        throw BLEFailure(BLEError::authentication);
    }
    return plain;
}

// Whether JSON text can carry the value as it is: no number that is not
// finite (the writer would turn it into null).
bool expressible(const Json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const Json& v : value) {
            if (!expressible(v)) return false;
        }
    }
    return true;
}

}  // namespace

struct BLESecureSession::Key {
    Pkey pkey;
};

std::string_view roleWord(BLERole role) {
    return role == BLERole::host ? "host" : "controller";
}

BLESecureSession::BLESecureSession(BLERole role) : role_(role), privateKey_(std::make_unique<Key>()) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1) {
        throw std::runtime_error("X25519 key generation failed");
    }
    privateKey_->pkey.reset(key);
    publicKey_.resize(keySize);
    std::size_t n = keySize;
    if (EVP_PKEY_get_raw_public_key(key, publicKey_.data(), &n) != 1 || n != keySize) {
        throw std::runtime_error("X25519 public key unavailable");
    }
}

BLESecureSession::BLESecureSession(BLERole role, const Bytes& rawPrivateKey)
    : role_(role), privateKey_(std::make_unique<Key>()) {
    if (rawPrivateKey.size() != keySize) throw std::invalid_argument("X25519 private key must be 32 bytes");
    privateKey_->pkey.reset(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, rawPrivateKey.data(), rawPrivateKey.size()));
    publicKey_.resize(keySize);
    std::size_t n = keySize;
    if (!privateKey_->pkey || EVP_PKEY_get_raw_public_key(privateKey_->pkey.get(), publicKey_.data(), &n) != 1 ||
        n != keySize) {
        throw std::runtime_error("X25519 private key refused");
    }
}

BLESecureSession::~BLESecureSession() = default;

Bytes BLESecureSession::hello() const {
    Bytes out(helloSize);
    out[0] = helloType;
    std::copy(publicKey_.begin(), publicKey_.end(), out.begin() + 1);
    return out;
}

void BLESecureSession::acceptHello(std::span<const std::uint8_t> peerHello) {
    if (ready() || peerHello.size() != helloSize || peerHello[0] != helloType) throw BLEFailure(BLEError::invalid);
    const Bytes peerPublic(peerHello.begin() + 1, peerHello.end());
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublic.data(), peerPublic.size()));
    if (!peer) throw BLEFailure(BLEError::keyAgreement);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(privateKey_->pkey.get(), nullptr));
    Bytes shared(keySize);
    std::size_t n = shared.size();
    // OpenSSL refuses an all-zero result, which a low-order peer key yields.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), shared.data(), &n) != 1 || n != keySize) {
        throw BLEFailure(BLEError::keyAgreement);
    }

    Bytes transcript = role_ == BLERole::host ? publicKey_ : peerPublic;
    const Bytes& second = role_ == BLERole::host ? peerPublic : publicKey_;
    transcript.insert(transcript.end(), second.begin(), second.end());

    const std::string label(BLEProtocol::keyLabel);
    Bytes hostKey = crypto::hkdfSha256(shared, transcript, label + "host");
    Bytes controllerKey = crypto::hkdfSha256(shared, transcript, label + "controller");
    const Bytes digest = crypto::sha256(transcript);
    const std::string upper = crypto::hexUpper(Bytes(digest.begin(), digest.begin() + 6));

    if (role_ == BLERole::host) {
        sendKey_ = std::move(hostKey);
        receiveKey_ = std::move(controllerKey);
    } else {
        sendKey_ = std::move(controllerKey);
        receiveKey_ = std::move(hostKey);
    }
    code_ = upper.substr(0, 4) + "-" + upper.substr(4, 4) + "-" + upper.substr(8, 4);
    binding_ = crypto::hexLower(digest);
}

Bytes BLESecureSession::seal(const Json& object) {
    if (!sendKey_ || sent_ == std::numeric_limits<std::uint64_t>::max() || !object.is_object()) {
        throw BLEFailure(BLEError::invalid);
    }
    if (!expressible(object)) throw BLEFailure(BLEError::encoding);
    std::string text;
    try {
        text = object.dump();  // compact, keys as the object keeps them; strict UTF-8
    } catch (const Json::exception&) {
        throw BLEFailure(BLEError::encoding);
    }
    return sealText(text);
}

Bytes BLESecureSession::sealText(std::string_view text) {
    if (!sendKey_ || sent_ == std::numeric_limits<std::uint64_t>::max() || text.size() < 2 || text.front() != '{' ||
        text.back() != '}') {
        throw BLEFailure(BLEError::invalid);
    }
    const Bytes packed =
        BLEProtocol::compress(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));

    const std::uint64_t counter = ++sent_;
    std::uint8_t head[1 + counterSize] = {recordType};
    for (std::size_t i = 0; i < counterSize; ++i) head[1 + i] = std::uint8_t(counter >> (8 * (counterSize - 1 - i)));
    const Bytes sealed = aesGcmSeal(*sendKey_, nonceFor(head + 1), packed);
    Bytes record(sizeof head + sealed.size());
    std::copy(std::begin(head), std::end(head), record.begin());
    std::copy(sealed.begin(), sealed.end(), record.begin() + sizeof head);
    return record;
}

Json BLESecureSession::open(std::span<const std::uint8_t> record) {
    if (!receiveKey_ || record.size() < minimumRecord || record[0] != recordType) throw BLEFailure(BLEError::invalid);
    std::uint64_t counter = 0;
    for (std::size_t i = 1; i <= counterSize; ++i) counter = counter << 8 | record[i];
    // received + 1 wraps to 0 once every counter is used, and 0 is never sent.
    if (counter != received_ + 1 || counter == 0) throw BLEFailure(BLEError::invalid);

    const Bytes packed = aesGcmOpen(*receiveKey_, nonceFor(record.data() + 1), record.data() + 1 + counterSize,
                                    record.size() - 1 - counterSize);
    const Bytes text = BLEProtocol::decompress(packed);
    std::optional<Json> value = json::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    if (!value) throw BLEFailure(BLEError::decoding);
    if (!value->is_object()) throw BLEFailure(BLEError::invalid);
    received_ = counter;
    return std::move(*value);
}

}  // namespace vel

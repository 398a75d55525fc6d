#include "connections/lan/LANKeys.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "base/Crypto.h"

#include "connections/lan/Base64.h"
#include "connections/lan/LANError.h"

namespace vel {

namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

int asInt(std::size_t n) {
    // Every size that reaches the cipher is bounded far below INT_MAX by the
    // channel's limits; this guards the narrowing itself.
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw LANFailure(LANError::invalid);
    return static_cast<int>(n);
}

}  // namespace

LANKeys LANKeys::agree(const P256Key& own, const Bytes& peerPublic, const Bytes& hostPublic,
                       const Bytes& devicePublic) {
    Bytes secret = own.agree(peerPublic);
    Bytes salt;
    salt.reserve(hostPublic.size() + devicePublic.size());
    salt.insert(salt.end(), hostPublic.begin(), hostPublic.end());
    salt.insert(salt.end(), devicePublic.begin(), devicePublic.end());
    LANKeys keys;
    keys.client = crypto::hkdfSha256(secret, salt, clientInfo);
    keys.host = crypto::hkdfSha256(secret, salt, hostInfo);
    OPENSSL_cleanse(secret.data(), secret.size());
    return keys;
}

std::string LANKeys::aad(std::string_view publicKey, std::uint64_t sequence, LANDirection direction) {
    std::string out(aadPrefix);
    out += direction == LANDirection::client ? "client" : "host";
    out += '|';
    out += publicKey;
    out += '|';
    out += std::to_string(sequence);
    return out;
}

namespace {

// Base64 written as the bytes come, in any pieces: the characters of every
// whole three bytes go out at once, and at most two bytes wait for the next
// piece or the padding at the end.
class StreamingBase64 {
public:
    explicit StreamingBase64(std::string& out) : out_(out) {}
    void add(const std::uint8_t* data, std::size_t size) {
        while (waiting_ > 0 && waiting_ < 3 && size > 0) {
            carry_[waiting_++] = *data++;
            --size;
        }
        if (waiting_ == 3) {
            base64::appendEncoded(out_, carry_, 3);
            waiting_ = 0;
        }
        const std::size_t whole = size / 3 * 3;
        base64::appendEncoded(out_, data, whole);
        for (std::size_t i = whole; i < size; ++i) carry_[waiting_++] = data[i];
    }
    void finish() {
        base64::appendEncoded(out_, carry_, waiting_);
        waiting_ = 0;
    }

private:
    std::string& out_;
    std::uint8_t carry_[3] = {};
    std::size_t waiting_ = 0;
};

}  // namespace

std::string LANKeys::seal(std::string_view plaintext, const Bytes& key, std::string_view publicKey,
                          std::uint64_t sequence, LANDirection direction) {
    return seal(std::span<const std::string_view>(&plaintext, 1), key, publicKey, sequence, direction);
}

std::string LANKeys::seal(std::span<const std::string_view> pieces, const Bytes& key, std::string_view publicKey,
                          std::uint64_t sequence, LANDirection direction) {
    std::size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    if (size > maximum) throw LANFailure(LANError::invalid);
    if (key.size() != 32) throw std::invalid_argument("AES-256 key must be 32 bytes");
    const std::string additional = aad(publicKey, sequence, direction);
    const Bytes nonce = crypto::randomBytes(nonceSize);

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(additional.data()),
                          asInt(additional.size())) != 1)
        throw std::runtime_error("AES-GCM seal failed");

    // The box (nonce, cipher text, tag) is handed on a block at a time as it
    // is made, never held whole: a reply of megabytes is written once, into
    // the envelope's text.
    auto makeBox = [&](auto&& emit) {
        emit(nonce.data(), nonce.size());
        constexpr std::size_t block = 48 * 1024;
        std::vector<std::uint8_t> cipher(block);
        std::size_t written = 0;
        for (std::string_view piece : pieces) {
            for (std::size_t at = 0; at < piece.size(); at += block) {
                const std::size_t n = std::min(block, piece.size() - at);
                if (EVP_EncryptUpdate(ctx.get(), cipher.data(), &len,
                                      reinterpret_cast<const unsigned char*>(piece.data() + at), asInt(n)) != 1 ||
                    static_cast<std::size_t>(len) != n)
                    throw std::runtime_error("AES-GCM seal failed");
                emit(cipher.data(), n);
                written += n;
            }
        }
        int finalLen = 0;
        std::uint8_t tag[tagSize];
        if (EVP_EncryptFinal_ex(ctx.get(), cipher.data(), &finalLen) != 1 || finalLen != 0 || written != size ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) != 1)
            throw std::runtime_error("AES-GCM seal failed");
        emit(tag, tagSize);
    };

    // Keys are base64 already (the host decoded and re-encoded them), so they
    // need no escaping; anything else takes the general writer.
    const bool plainKey = std::all_of(publicKey.begin(), publicKey.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
               c == '=';
    });
    if (!plainKey) {
        Bytes box;
        box.reserve(nonceSize + size + tagSize);
        makeBox([&box](const std::uint8_t* data, std::size_t n) { box.insert(box.end(), data, data + n); });
        LANEnvelope envelope;
        envelope.version = 1;
        envelope.publicKey = std::string(publicKey);
        envelope.sequence = sequence;
        envelope.box = base64::encode(box);
        return envelope.encode();
    }
    const std::string number = std::to_string(sequence);
    const std::size_t boxSize = nonceSize + size + tagSize;
    std::string out;
    out.reserve(64 + publicKey.size() + number.size() + (boxSize + 2) / 3 * 4);
    out += "{\"version\":1,\"publicKey\":\"";
    out += publicKey;
    out += "\",\"sequence\":";
    out += number;
    out += ",\"box\":\"";
    StreamingBase64 encoder(out);
    makeBox([&encoder](const std::uint8_t* data, std::size_t n) { encoder.add(data, n); });
    encoder.finish();
    out += "\"}";
    return out;
}

std::string LANKeys::open(const LANEnvelope& envelope, const Bytes& key, LANDirection direction) {
    if (envelope.version != 1) throw LANFailure(LANError::invalid);
    if (envelope.sequence < 1 || envelope.sequence > maximumSequence) throw LANFailure(LANError::invalid);
    if (envelope.box.size() > maximumBoxText) throw LANFailure(LANError::tooLarge);
    auto box = base64::decode(envelope.box);
    if (!box) throw LANFailure(LANError::invalid);
    if (box->size() > maximumBox) throw LANFailure(LANError::tooLarge);
    if (box->size() < nonceSize + tagSize) throw LANFailure(LANPlatformError::authentication);
    if (key.size() != 32) throw std::invalid_argument("AES-256 key must be 32 bytes");

    const std::string additional = aad(envelope.publicKey, envelope.sequence, direction);
    const std::size_t cipherSize = box->size() - nonceSize - tagSize;
    std::string plaintext(cipherSize, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), box->data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(additional.data()),
                          asInt(additional.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &len, box->data() + nonceSize,
                          asInt(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, box->data() + nonceSize + cipherSize) != 1)
        throw std::runtime_error("AES-GCM open failed");
    int finalLen = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()) + len, &finalLen) != 1) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        throw LANFailure(LANPlatformError::authentication);
    }
    return plaintext;
}

}  // namespace vel

#include "connections/lan/P256Key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <stdexcept>

#include "connections/lan/LANError.h"

namespace vel {

namespace {

struct BnFree {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
struct GroupFree {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct BldFree {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

constexpr char kGroupName[] = "prime256v1";

// Imports a public key. OpenSSL would also take the hybrid 0x06/0x07 forms
// and, at other lengths, compressed points; only the uncompressed form is
// part of the protocol, so everything else is refused before OpenSSL sees it.
KeyPtr importPublic(const Bytes& key) {
    if (key.size() != P256Key::publicSize || key[0] != 0x04) return nullptr;
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, key.data(), key.size()))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
    KeyPtr out(raw);
    // fromdata already decodes the point onto the curve; the explicit check
    // keeps that guarantee independent of provider details.
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, out.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
    return out;
}

Bytes encodedPublic(EVP_PKEY* key) {
    Bytes out(P256Key::publicSize);
    std::size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &len) != 1 ||
        len != P256Key::publicSize || out[0] != 0x04)
        throw std::runtime_error("P-256 public key export failed");
    return out;
}

}  // namespace

void P256Key::Free::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

P256Key::P256Key(EVP_PKEY* key) : key_(key, Free{}), public_(encodedPublic(key)) {}

P256Key P256Key::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) throw std::runtime_error("P-256 key generation failed");
    return P256Key(key);
}

std::optional<P256Key> P256Key::fromRaw(const Bytes& raw) {
    if (raw.size() != rawSize) return std::nullopt;
    std::unique_ptr<EC_GROUP, GroupFree> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    std::unique_ptr<BIGNUM, BnFree> d(BN_secure_new());
    if (!group || !d || !BN_bin2bn(raw.data(), static_cast<int>(raw.size()), d.get())) return std::nullopt;
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0) return std::nullopt;

    std::unique_ptr<EC_POINT, PointFree> q(EC_POINT_new(group.get()));
    if (!q || EC_POINT_mul(group.get(), q.get(), d.get(), nullptr, nullptr, nullptr) != 1) return std::nullopt;
    Bytes pub(publicSize);
    if (EC_POINT_point2oct(group.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, pub.data(), pub.size(), nullptr) !=
        publicSize)
        return std::nullopt;

    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size()))
        return std::nullopt;
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return std::nullopt;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1) return std::nullopt;
    return P256Key(key);
}

Bytes P256Key::raw() const {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_PRIV_KEY, &bn) != 1)
        throw std::runtime_error("P-256 private key export failed");
    std::unique_ptr<BIGNUM, BnFree> d(bn);
    Bytes out(rawSize);
    if (BN_bn2binpad(d.get(), out.data(), static_cast<int>(out.size())) != static_cast<int>(rawSize))
        throw std::runtime_error("P-256 private key export failed");
    return out;
}

bool P256Key::isValidPublicKey(const Bytes& key) {
    return importPublic(key) != nullptr;
}

Bytes P256Key::agree(const Bytes& peerPublic) const {
    KeyPtr peer = importPublic(peerPublic);
    if (!peer) throw LANFailure(LANPlatformError::keyAgreement);
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    std::size_t len = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 1) != 1 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1 || len != 32)
        throw LANFailure(LANPlatformError::keyAgreement);
    Bytes secret(len);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &len) != 1 || len != 32) {
        OPENSSL_cleanse(secret.data(), secret.size());
        throw LANFailure(LANPlatformError::keyAgreement);
    }
    return secret;
}

}  // namespace vel

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/Crypto.h"
#include "base/Json.h"

namespace vel {

// Which end of the Bluetooth channel a session is. The computer is the host;
// the controller end exists here for tests and speaks the same rules with the
// roles swapped.
enum class BLERole {
    host,
    controller,
};

std::string_view roleWord(BLERole role);

// One connection's handshake and record protection: an X25519 hello each way,
// one AES-256-GCM key per direction from HKDF-SHA256 over the transcript (host
// key, then controller key), and records whose counter must rise by exactly
// one. A session is fresh until `acceptHello` succeeds, then ready for the
// rest of its life; it is never reused for a second handshake.
class BLESecureSession {
public:
    static constexpr std::size_t helloSize = 33;
    static constexpr std::size_t minimumRecord = 26;
    static constexpr std::uint8_t helloType = 0x01;
    static constexpr std::uint8_t recordType = 0x02;

    // A fresh random private key.
    explicit BLESecureSession(BLERole role);
    // A given raw 32-byte private key, for known-answer checks.
    BLESecureSession(BLERole role, const Bytes& rawPrivateKey);
    ~BLESecureSession();
    BLESecureSession(const BLESecureSession&) = delete;
    BLESecureSession& operator=(const BLESecureSession&) = delete;

    BLERole role() const { return role_; }
    // 0x01 and this side's raw public key.
    Bytes hello() const;
    bool ready() const { return sendKey_.has_value(); }

    // Completes the handshake with the peer's hello. Throws BLEFailure:
    // `invalid` when already ready, or for a hello of the wrong size or type;
    // `keyAgreement` for a key X25519 refuses. A failure leaves the session
    // fresh.
    void acceptHello(std::span<const std::uint8_t> peerHello);

    // The object as a record. Throws BLEFailure: `invalid` before the
    // handshake, once the counter is spent, for a value that is not an object
    // or text that does not pack; `encoding` for a value JSON cannot express
    // (the counter is then unchanged).
    Bytes seal(const Json& object);
    // The same for an object's text that the caller wrote itself (compact,
    // UTF-8, only finite numbers), sealed as it is; `invalid` also for text
    // that is not an object's.
    Bytes sealText(std::string_view objectText);

    // The object a record carries. Throws BLEFailure: `invalid` before the
    // handshake, for a record under 26 bytes, of another type, whose counter
    // is not exactly one more than the last accepted, whose payload does not
    // unpack, or whose JSON is not an object; `authentication` for a wrong
    // tag; `decoding` for text that is not JSON. Only a record that passes
    // every check advances the counter.
    Json open(std::span<const std::uint8_t> record);

    // Empty until the handshake: "XXXX-XXXX-XXXX" from the transcript digest,
    // and the whole digest as 64 lower-case hex digits.
    const std::string& code() const { return code_; }
    const std::string& binding() const { return binding_; }

    std::uint64_t sent() const { return sent_; }
    std::uint64_t received() const { return received_; }

    // The derived keys, empty before the handshake (for known-answer checks).
    const std::optional<Bytes>& sendKey() const { return sendKey_; }
    const std::optional<Bytes>& receiveKey() const { return receiveKey_; }

    // Fault injection: the counter's end lies 2^64 records away, further than
    // any session can go, so a test moves the session there to see the last
    // counter used once and sealing refused after it.
    void setSentForFaultInjection(std::uint64_t sent) { sent_ = sent; }

private:
    struct Key;

    BLERole role_;
    std::unique_ptr<Key> privateKey_;
    Bytes publicKey_;
    std::optional<Bytes> sendKey_;
    std::optional<Bytes> receiveKey_;
    std::uint64_t sent_ = 0;
    std::uint64_t received_ = 0;
    std::string code_;
    std::string binding_;
};

}  // namespace vel

#pragma once

#include <optional>
#include <stdexcept>
#include <string_view>

namespace vel {

// The encrypted Wi-Fi channel's own refusals. The hub answers `capacity` and
// `newKeysTooFast` with 503, `tooLarge` with 413 and every other failure with
// 403.
enum class LANError {
    invalid,
    replay,
    // Every place of this run is held by a key of a device that was let in.
    capacity,
    // The address brought in new keys faster than one may; it can again in
    // a few seconds.
    newKeysTooFast,
    // The body, its box, or what the envelope holds beside the box is larger
    // than the channel takes. Told apart from `invalid`, whose remedy (a
    // fresh code) would not help.
    tooLarge,
};

// Refusals that come from the layers under the channel (JSON decoding, key
// agreement, AES-GCM). They are passed on unchanged rather than folded into
// `LANError`, so a log can tell a forged box from a malformed envelope.
enum class LANPlatformError {
    decoding,        // not JSON, or an envelope field missing or mistyped
    keyAgreement,    // a public key that is not a point on P-256
    authentication,  // a box too short to hold nonce and tag, or a wrong tag
    encoding,        // an answer that cannot be written as JSON
};

// Text for logs only; the user-facing sentence belongs to the hub.
std::string_view describe(LANError error);
std::string_view describe(LANPlatformError error);

// Thrown by the channel for either kind of refusal.
class LANFailure : public std::runtime_error {
public:
    explicit LANFailure(LANError error);
    explicit LANFailure(LANPlatformError error);

    // Set for the channel's own refusals; empty for a platform refusal.
    std::optional<LANError> error() const { return error_; }
    // Set for a platform refusal; empty for the channel's own.
    std::optional<LANPlatformError> platformError() const { return platform_; }

private:
    std::optional<LANError> error_;
    std::optional<LANPlatformError> platform_;
};

}  // namespace vel

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/Crypto.h"

namespace vel {

// Who vouches for a copy of the program. A Linux executable carries no code
// signature of its own, so a release folder holds one beside the program:
// `Vellora.sig`, a small JSON object {"key": base64 of the raw Ed25519 public
// key, "signature": base64 of its signature}, made over a fixed label, a zero
// byte and the program file's SHA-256 digest. The label differs from the
// update archive's, so neither signature can stand for the other.
namespace copy_signature {

inline constexpr std::string_view label = "Vellora program v1";
inline constexpr std::string_view suffix = ".sig";
// Nothing larger is read as a signature file.
inline constexpr std::size_t maxFileBytes = 4096;

inline constexpr std::string_view releaseSigner = "Vellora release key";
inline constexpr std::string_view developmentSigner = "Development key";
inline constexpr std::string_view unsigned_ = "Not signed";

struct Signer {
    // releaseSigner, developmentSigner or unsigned_.
    std::string signer;
    // The signing key's short fingerprint (ten upper-case hex digits of its
    // SHA-256), empty when unsigned: it tells one development key from
    // another.
    std::string team;
    bool operator==(const Signer&) const = default;
};

// The exact bytes a key signs for a program with this digest.
Bytes signedMessage(const Bytes& programSha256);

// The signer of the program file at `program`, from `program` + ".sig":
// a release key when the signature holds and its key is one of
// `releaseKeys`, a development key when it holds for a key of its own, else
// not signed (no file, a link in its place, too large, malformed, or a
// signature that does not match the program as it is now).
Signer signerOf(const std::string& program, const std::vector<Bytes>& releaseKeys);

// The kind of build a signer stands for: "Release build", "Development
// build", else "Unsigned or ad-hoc build".
std::string kindOf(std::string_view signer);

}  // namespace copy_signature

}  // namespace vel

#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "base/Crypto.h"
#include "base/Settings.h"

namespace vel {

// Linux programs carry no code signature, so an update is trusted through the
// maker's Ed25519 release key instead: the manifest carries a signature over
// the archive's SHA-256 digest (behind a fixed label, so the key signs
// nothing else by accident). Hashing first lets the archive be checked in one
// streamed pass, however large it is.
namespace update_signature {

// The settings key holding the trusted release keys: a list of base64 texts
// of raw 32-byte Ed25519 public keys. Absent, or holding no valid key: the
// maker's key alone.
inline constexpr std::string_view keysSetting = "updatePublicKeys";
// The maker's release key (base64 of the raw public key).
inline constexpr std::string_view makerKey = "zP9+L6qyEN3OYVkhn2bzBMCuHgC+iJSkDS7OkQeC+kc=";
inline constexpr std::string_view label = "Vellora update archive v1";

// The exact bytes a release key signs for an archive with this digest.
Bytes signedMessage(const Bytes& archiveSha256);

// The keys the settings name, or the maker's key.
std::vector<Bytes> releaseKeys(const Settings& settings);

// Whether one of the keys made this signature over the archive's digest.
bool verify(const Bytes& archiveSha256, const Bytes& signature, const std::vector<Bytes>& keys);

// Whether one of the keys made this Ed25519 signature over exactly `message`.
bool verifyMessage(const Bytes& message, const Bytes& signature, const std::vector<Bytes>& keys);

}  // namespace update_signature

// SHA-256 over data that arrives in pieces.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void update(const void* data, std::size_t size);
    // The digest of everything given; the stream is spent afterwards.
    Bytes finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vel

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Crypto.h"
#include "platform/linux/update/UpdateArchive.h"
#include "system/ProgramFiles.h"
#include "system/UpdateError.h"
#include "system/UpdateManifest.h"

namespace vel {

// One installation from a downloaded archive into the running copy's folder.
struct UpdateInstall {
    std::string archivePath;
    UpdateManifest manifest;
    // The running copy's folder, swapped with the new one.
    std::string installFolder;
    std::int64_t currentBuild = 0;
    // The release keys one of which must have signed the archive.
    std::vector<Bytes> keys;
    ArchiveLimits limits;
    // The check run on the folder once the new copy is in place; the old one
    // comes back when it fails. Empty: installedCopyIsSound.
    std::function<bool(const std::string& folder, const UpdateManifest&)> checkInstalled;
};

// Proves the archive is the one the manifest describes (size, SHA-256) and
// that a release key signed it, all before a single byte is unpacked; then
// unpacks it beside the running copy, checks that it is this product and the
// manifest's newer build, and swaps the two folders in one step. The installed
// copy is checked again; when it fails the old one is swapped back. The
// staging folder (which ends up holding the old copy) is removed either way.
// Blocks: run it on a background queue.
std::optional<UpdateError> installUpdate(const UpdateInstall& install);

// The installed folder holds this product's bundle information with the
// manifest's build and a runnable program.
bool installedCopyIsSound(const std::string& folder, const UpdateManifest& manifest);

}  // namespace vel

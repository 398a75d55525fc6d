#include "platform/linux/update/UpdateInstaller.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "system/BundleInfo.h"
#include "system/UpdateSignature.h"

namespace vel {

namespace {

std::string parentOf(const std::string& folder) {
    return std::filesystem::path(folder).parent_path().string();
}

// Removes a folder of ours and everything in it; errors are ignored, there is
// nothing the presenter could do about them.
void removeAll(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

bool exchange(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

bool installedCopyIsSound(const std::string& folder, const UpdateManifest& manifest) {
    const auto info = BundleInfo::read(folder);
    if (!info || info->identifier != BundleInfo::productIdentifier || info->build != manifest.build) return false;
    struct stat program {};
    const std::string path = folder + "/" + std::string(BundleInfo::programName);
    return ::lstat(path.c_str(), &program) == 0 && S_ISREG(program.st_mode) && (program.st_mode & S_IXUSR);
}

std::optional<UpdateError> installUpdate(const UpdateInstall& install) {
    const auto digest = digestFile(install.archivePath);
    if (!digest || digest->size != static_cast<std::uint64_t>(install.manifest.bytes)) return UpdateError::badDownload;
    if (crypto::hexLower(digest->sha256) != install.manifest.sha256) return UpdateError::badDownload;
    if (!update_signature::verify(digest->sha256, install.manifest.signature, install.keys))
        return UpdateError::notTrusted;

    const std::string folder = install.installFolder;
    const std::string parent = parentOf(folder);
    if (::access(folder.c_str(), W_OK) != 0 || ::access(parent.c_str(), W_OK) != 0) return UpdateError::notWritable;

    // Beside the running copy, so the swap is a rename within one file system.
    std::string staging = parent + "/.Vellora-update-XXXXXX";
    if (!::mkdtemp(staging.data())) return UpdateError::notWritable;
    const std::string unpacked = staging + "/" + std::string(BundleInfo::folderName);
    if (unpackUpdateArchive(install.archivePath, staging, std::string(BundleInfo::folderName), install.limits)) {
        removeAll(staging);
        return UpdateError::badDownload;
    }
    // The release key has vouched for these bytes by now, so a mismatch
    // below is a mistake in what was published, not a stranger's archive.
    const auto info = BundleInfo::read(unpacked);
    if (!info || info->identifier != BundleInfo::productIdentifier) {
        removeAll(staging);
        return UpdateError::otherProduct;
    }
    if (info->build != install.manifest.build) {
        removeAll(staging);
        return UpdateError::otherBuild;
    }
    if (info->build <= install.currentBuild) {
        removeAll(staging);
        return UpdateError::notNewer;
    }
    // The running copy's folder keeps its own permissions.
    struct stat old {};
    if (::stat(folder.c_str(), &old) == 0) ::chmod(unpacked.c_str(), old.st_mode & 07777);
    if (!exchange(unpacked, folder)) {
        removeAll(staging);
        return UpdateError::notWritable;
    }
    const auto& check = install.checkInstalled ? install.checkInstalled : installedCopyIsSound;
    if (!check(folder, install.manifest)) {
        // Should the way back fail too, the old copy stays in the staging
        // folder rather than being thrown away.
        if (exchange(unpacked, folder)) removeAll(staging);
        return UpdateError::failed;
    }
    removeAll(staging);
    return std::nullopt;
}

}  // namespace vel

#pragma once

#include <filesystem>
#include <string>

#include "connections/participants/SecretStore.h"

namespace vel {

// Secrets as files, for a desktop where no Secret Service answers: one file
// per item named `<service>.<account>`, mode 0600, holding the item's raw
// bytes, in a folder of mode 0700 that belongs to this user.
//
// Every file is opened relative to the folder's descriptor with O_NOFOLLOW,
// so a link planted in the folder cannot redirect a read or a write, and a
// write replaces the item atomically (temporary file, fsync, rename), so a
// crash leaves the old bytes or the new ones, never a mix.
class FileSecretStore : public SecretStore {
public:
    // `$XDG_DATA_HOME/vellora/secrets`, with ~/.local/share when
    // XDG_DATA_HOME is unset or not an absolute path.
    FileSecretStore();
    // A store in the given folder; the folder's parent must exist when the
    // first item is written.
    explicit FileSecretStore(std::filesystem::path directory);

    static std::filesystem::path defaultDirectory();

    ReadResult read(std::string_view service, std::string_view account) override;
    WriteResult write(std::string_view service, std::string_view account, const Bytes& bytes) override;
    WriteResult remove(std::string_view service, std::string_view account) override;

    const std::filesystem::path& directory() const { return directory_; }

private:
    std::filesystem::path directory_;
};

}  // namespace vel

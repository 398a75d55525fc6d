#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vel {

// What an update archive may hold at most once unpacked.
struct ArchiveLimits {
    std::uint64_t maxEntries = 20000;
    std::uint64_t maxTotalBytes = std::uint64_t{1} << 30;
};

enum class ArchiveError {
    unreadable,      // not a zip libarchive can read, or damaged
    unsafeEntry,     // an absolute path, "..", a link leaving the folder, a device, a set-id file
    tooLarge,        // more bytes than the limit once unpacked
    tooManyEntries,  // more entries than the limit
    wrongLayout,     // an entry outside the one top folder, or that folder missing or not a folder
    writeFailed,     // the disk refused a file
};

// Unpacks the zip at `archivePath` into `destination`, an empty folder of
// ours. Every entry must lie inside the one folder named `topFolder`, which
// must be a real folder; entries are checked before each is written and the
// sizes are counted as the data is written, never taken from the headers.
// The archive is read in pieces, never whole. On error, what was written
// stays for the caller to remove with the folder.
std::optional<ArchiveError> unpackUpdateArchive(const std::string& archivePath, const std::string& destination,
                                                const std::string& topFolder, const ArchiveLimits& limits);

}  // namespace vel

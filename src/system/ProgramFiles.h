#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/Crypto.h"

namespace vel {

// The whole small file at `path`, unless a link stands in its place (it
// could point anywhere), it cannot be read or it holds more than `limit`
// bytes.
std::optional<std::string> readOwnFile(const std::string& path, std::size_t limit);

// A file's size and SHA-256, read in pieces so a large file is never held in
// memory; nullopt when unreadable.
struct FileDigest {
    std::uint64_t size = 0;
    Bytes sha256;
};
std::optional<FileDigest> digestFile(const std::string& path);

}  // namespace vel

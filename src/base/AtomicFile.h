#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/Crypto.h"

namespace vel {

// Writes `bytes` to a new file in `path`'s folder, flushes it, then renames
// it over `path`, so whoever opens `path` finds the old file or the whole new
// one, never a part. On failure the temporary file is gone, `path` is as it
// was, and the error says why. The new file gets the usual permissions of a
// file the user creates (0666 less the umask). Any thread.
std::error_code writeFileAtomically(const std::filesystem::path& path, const Bytes& bytes);

// The name of a temporary file that is to replace `target` in the same
// folder: hidden, unique, and marked as Vellora's own, so that clearing the
// leftovers of a cut write never touches a file someone else made.
std::string temporaryFileName(std::string_view target);
// Whether `name` is one that temporaryFileName makes.
bool isTemporaryFileName(std::string_view name);

}  // namespace vel

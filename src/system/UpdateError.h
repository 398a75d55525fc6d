#pragma once

#include <string>
#include <string_view>

namespace vel {

// Why a check or an installation ended without an update.
enum class UpdateError {
    offline,      // the manifest could not be fetched or read
    badDownload,  // the archive did not arrive as the manifest describes it
    notTrusted,   // no release key signed it, or it is not this product
    notNewer,     // its build is not the manifest's, or not newer than ours
    notWritable,  // this copy's folder cannot be replaced
    failed,       // the swapped-in copy failed its check (the old one is back)
};

// The sentence the presenter sees.
std::string userText(UpdateError error);

// Said by a user's check on a copy that cannot update itself.
std::string cannotUpdateItselfText();

}  // namespace vel

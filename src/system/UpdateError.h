#pragma once

#include <string>
#include <string_view>

namespace vel {

// Why a check or an installation ended without an update.
enum class UpdateError {
    offline,       // the manifest could not be fetched
    badManifest,   // the manifest arrived but breaks its rules
    badDownload,   // the archive did not arrive as the manifest describes it
    notTrusted,    // no release key signed it
    otherProduct,  // signed, but what it holds is not this product
    otherBuild,    // signed, but its build is not the one the manifest offered
    notNewer,      // the build offered is not newer than ours
    notWritable,   // this copy's folder cannot be replaced
    failed,        // the swapped-in copy failed its check (the old one is back)
};

// The sentence the presenter sees.
std::string userText(UpdateError error);

// Said by a user's check on a copy that cannot update itself.
std::string cannotUpdateItselfText();

}  // namespace vel

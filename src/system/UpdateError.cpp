#include "system/UpdateError.h"

#include <string_view>

namespace vel {

namespace {

// How the sentences name the product's web site: the name on the download
// button, not the host the updater talks to.
constexpr std::string_view site = "vellora.example";

}  // namespace

std::string userText(UpdateError error) {
    const std::string host(site);
    const auto fromHostInstead = [&host](std::string_view what) {
        return std::string(what) + " Download Vellora from " + host + " instead.";
    };
    switch (error) {
        case UpdateError::offline:
            return "Couldn't check for updates. Check this computer is online, then try again.";
        case UpdateError::badManifest:
            return "Couldn't check for updates because the update information isn't valid. Try again later, "
                   "or download the latest version from " +
                   host + ".";
        case UpdateError::badDownload:
            return "The update didn't download properly. Try again in a few minutes.";
        case UpdateError::notTrusted:
            return fromHostInstead("The update wasn't installed because it isn't signed by Vellora.");
        case UpdateError::otherProduct:
            return fromHostInstead("The update wasn't installed because it holds another program, not Vellora.");
        case UpdateError::otherBuild:
            return fromHostInstead("The update wasn't installed because it isn't the version that was offered.");
        case UpdateError::notNewer:
            return "Vellora is already up to date.";
        case UpdateError::notWritable:
            return "Vellora can't replace itself in this folder. Download the update from " + host + " instead.";
        case UpdateError::failed:
            return "The update couldn't be installed. Download it from " + host + " instead.";
    }
    return "The update couldn't be installed. Download it from " + host + " instead.";
}

std::string cannotUpdateItselfText() {
    return "This copy of Vellora can't update itself. Download the latest version from " + std::string(site) + ".";
}

}  // namespace vel

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/Notice.h"
#include "app/Statuses.h"
#include "connections/participants/ControllerParticipant.h"

namespace vel {

// The sentences the presenter's windows and the devices' state documents
// show of the program's statuses, one function per status. Devices read the
// same words as the presenter, so both ask here; the controllers keep only
// the values.

// The listener's status line.
constexpr std::string_view userText(ServerStatus status) {
    switch (status) {
        case ServerStatus::starting:
            break;
        case ServerStatus::ready:
            return "Ready for drawing devices";
        case ServerStatus::failed:
            return "Vellora can't accept connections. Another copy may be running. Quit it and try again.";
    }
    return "Starting…";
}

// Said wherever the encrypted link would be offered while the origin is the
// built-in one.
inline constexpr std::string_view ownOriginNeededText =
    "The encrypted browser page needs an https address of your own: add it in Settings → Connections, or use the "
    "link for any browser.";

// Live view's status line.
std::string_view statusText(const LiveViewStatus& status);
// What went wrong with Live view, and what to do; "" while nothing did.
std::string issueText(const LiveViewStatus& status);
// The hint after Screen Recording is allowed.
inline constexpr std::string_view screenRecordingHint = "After you allow it, quit and reopen Vellora.";

// One line per connected device, or the sentence for none.
std::string connectionSummary(const std::vector<ControllerParticipant>& connected);

// The sentence of a notice the program gives; "" for the windows' own kinds,
// whose sentences the windows make.
std::string noticeText(const Notice& notice);

}  // namespace vel

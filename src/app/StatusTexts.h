#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/Statuses.h"
#include "connections/participants/ControllerParticipant.h"

namespace vel {

// The sentences the presenter's windows and the devices' state documents
// show of the program's statuses, one function per status. Devices read the
// same words as the presenter, so both ask here; the controllers keep only
// the values.

// Live view's status line.
std::string_view statusText(const LiveViewStatus& status);
// What went wrong with Live view, and what to do; "" while nothing did.
std::string issueText(const LiveViewStatus& status);
// The hint after Screen Recording is allowed.
inline constexpr std::string_view screenRecordingHint = "After you allow it, quit and reopen Vellora.";

// One line per connected device, or the sentence for none.
std::string connectionSummary(const std::vector<ControllerParticipant>& connected);

}  // namespace vel

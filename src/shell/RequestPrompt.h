#pragma once

#include <optional>
#include <string>

#include "app/Hub.h"

namespace vel {

// What the presenter sees of one waiting device before answering it: who asks
// and over which channel, the comparison code the device shows as well, the
// warnings, and the always-allow choice. Plain values, computed from the hub.
struct RequestPrompt {
    std::string id;
    // The name followed by " wants to draw".
    std::string title;
    // The device and its channel, as the device card on the overlay says it.
    std::string channel;
    // The comparison code exactly as the participant carries it; empty when
    // the channel gives none, and then the lead line is empty too.
    std::string codeLead;
    std::string code;
    // The code spelled out for screen readers: "Code " and its characters
    // one by one.
    std::string codeAccessibleName;
    // A guest of the unencrypted any-browser link is never remembered, so it
    // gets a warning instead of the always-allow choice.
    std::string plainWarning;
    bool offersAlwaysAllow = false;
    bool alwaysAllow = false;
    // Browser names are typed by whoever holds the browser.
    std::string browserNote;

    static constexpr const char* alwaysAllowTitle = "Always allow this device";
    static constexpr const char* allowTitle = "Allow";
    static constexpr const char* denyTitle = "Don't Allow";

    // The prompt for a device that is waiting now; none once it is not.
    static std::optional<RequestPrompt> forWaiting(const Hub& hub, const std::string& id);
    // The prompt for this entry of a waiting list.
    static RequestPrompt of(const Hub& hub, const ControllerParticipant& person);
};

enum class RequestAnswer { allow, deny };

// The presenter's answer to a device's request, from whichever place it was
// given. It acts only while the device is still waiting: an answer that
// arrives after the device was answered elsewhere, or went quiet, must not act
// on it again. "Allow" remembers the device unless its always-allow choice was
// turned off. Returns whether it acted.
bool answerRequest(Hub& hub, const std::string& id, RequestAnswer answer);

// Ticks or unticks the always-allow choice of a waiting device.
void setAlwaysAllow(Hub& hub, const std::string& id, bool on);

}  // namespace vel

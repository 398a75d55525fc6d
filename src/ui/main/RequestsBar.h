#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/main/HubActions.h"
#include "ui/main/HubSnapshot.h"

namespace vel::ui {

namespace requests {
inline constexpr std::string_view codeLead = "Check this code matches their screen:";
inline constexpr std::string_view plainWarning =
    "Not encrypted: this browser joined with the any-browser code. Its drawing, and your screen in Live view, "
    "travel openly on this Wi-Fi.";
inline constexpr std::string_view alwaysAllowTitle = "Always allow this device";
inline constexpr std::string_view allowTitle = "Allow";
inline constexpr std::string_view denyTitle = "Don't Allow";
inline constexpr std::string_view browserNote = "Browser names are typed by the guest, so check who's asking.";
inline constexpr std::string_view notificationNote =
    "Vellora also sends a notification for each request, so you see it when this window is hidden.";
// Two cards or more scroll in a strip of this height.
inline constexpr double scrollHeight = 320;
}  // namespace requests

// One waiting device. Names and device texts are the device's own and are
// shown as plain text.
struct RequestCard {
    std::string id;
    // "{name} wants to draw": the title and the card's accessible name.
    std::string title;
    std::string channel;
    // The comparison code exactly as the participant carries it; empty (with
    // no lead line) when the channel gives none.
    std::string code;
    std::string codeAccessibleLabel;
    bool showsCode() const { return !code.empty(); }
    // A guest of the unencrypted any-browser link gets the warning instead of
    // the always-allow box.
    bool notEncrypted = false;
    bool alwaysAllow = true;
    bool showsBrowserNote = false;
    bool showsNotificationNote = false;

    // In a bar of several: the button that brings this card into view (the
    // device's name, cut to 20 characters) and its accessible name (the whole
    // name).
    std::string jumpTitle;
    std::string jumpAccessibleLabel;

    Intent allow;
    Intent deny;
    // Flips the always-allow box; only on cards that show it.
    std::optional<Intent> toggleAlwaysAllow;
};

enum class RequestsScroll {
    // One card: the strip takes the card's height.
    natural,
    // Two or more: a scrolling strip of requests::scrollHeight.
    fixedHeight,
};

struct RequestsBar {
    std::vector<RequestCard> cards;
    RequestsScroll scroll = RequestsScroll::natural;
    // Above several cards, which scroll: how many devices wait ("3 devices
    // want to draw"), so none hides below the first; empty for one card.
    std::string count;
    bool shown() const { return !cards.empty(); }
};

RequestCard makeRequestCard(const HubSnapshot& hub, const ControllerParticipant& person);
RequestsBar makeRequestsBar(const HubSnapshot& hub);

}  // namespace vel::ui

#include "ui/main/RequestsBar.h"

#include "connections/participants/UnicodeText.h"
#include "ui/main/Participants.h"

namespace vel::ui {

namespace {

// A name short enough for a row of buttons: whole up to 20 characters, else
// its first 19 and an ellipsis.
std::string shortName(const std::string& name) {
    constexpr std::size_t most = 20;
    if (unicode::characterCount(name) <= most) return name;
    return unicode::cleanName(name, most - 1) + "\u2026";
}

}  // namespace

RequestCard makeRequestCard(const HubSnapshot& hub, const ControllerParticipant& person) {
    RequestCard card;
    card.id = person.id;
    card.title = person.name + " wants to draw";
    card.channel = channelLabel(person);
    if (!person.pairingCode.empty()) {
        card.code = person.pairingCode;
        card.codeAccessibleLabel = spelledCode(person.pairingCode);
    }
    card.notEncrypted = hub.plainGuests.contains(person.id);
    // The choice lives in the hub, so it survives redraws and is the same one
    // the request's notification reads.
    card.alwaysAllow = !hub.alwaysAllowOff.contains(person.id);
    card.showsBrowserNote = mentionsBrowser(person.device);
    card.showsNotificationNote = hub.firstRequestThisSession && hub.servicesOn && hub.notificationsAvailable;
    // An unencrypted guest is sent with the same choice; the hub never
    // remembers one.
    card.jumpTitle = shortName(person.name);
    card.jumpAccessibleLabel = "Show the request from " + person.name;
    card.allow = intent::Approve{person.id, card.alwaysAllow};
    card.deny = intent::Remove{person.id};
    if (!card.notEncrypted) card.toggleAlwaysAllow = intent::SetAlwaysAllow{person.id, !card.alwaysAllow};
    return card;
}

RequestsBar makeRequestsBar(const HubSnapshot& hub) {
    RequestsBar bar;
    bar.cards.reserve(hub.waitingPeople.size());
    for (const ControllerParticipant& person : hub.waitingPeople) bar.cards.push_back(makeRequestCard(hub, person));
    bar.scroll = bar.cards.size() >= 2 ? RequestsScroll::fixedHeight : RequestsScroll::natural;
    if (bar.cards.size() >= 2) bar.count = std::to_string(bar.cards.size()) + " devices want to draw";
    return bar;
}

}  // namespace vel::ui

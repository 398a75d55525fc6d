#include "ui/main/RequestsBar.h"

#include "ui/main/Participants.h"

namespace vel::ui {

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
    return bar;
}

}  // namespace vel::ui

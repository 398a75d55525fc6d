#include "connections/participants/ParticipantRegistry.h"

#include <algorithm>

#include "base/Crypto.h"
#include "connections/participants/Credential.h"
#include "connections/participants/UnicodeText.h"
#include "connections/protocol/Wire.h"

namespace vel {

std::string_view toString(AdmissionStatus status) {
    switch (status) {
        case AdmissionStatus::approved:
            return wire::admission::approved;
        case AdmissionStatus::pending:
            return wire::admission::pending;
        case AdmissionStatus::denied:
            return wire::admission::denied;
        case AdmissionStatus::nameRequired:
            return wire::admission::nameRequired;
        case AdmissionStatus::disconnected:
            return wire::admission::disconnected;
        case AdmissionStatus::full:
            return wire::admission::full;
    }
    return wire::admission::nameRequired;
}

namespace {

AdmissionStatus admissionOf(ParticipantStatus status) {
    switch (status) {
        case ParticipantStatus::approved:
            return AdmissionStatus::approved;
        case ParticipantStatus::pending:
            return AdmissionStatus::pending;
        case ParticipantStatus::denied:
            return AdmissionStatus::denied;
    }
    return AdmissionStatus::denied;
}

}  // namespace

std::string ParticipantRegistry::cleanName(std::string_view text) {
    return unicode::cleanName(text, nameLimit);
}

ControllerParticipant* ParticipantRegistry::lookup(std::string_view id) {
    if (id.size() > idByteLimit || !unicode::isValidUtf8(id)) return nullptr;
    auto it = entries_.find(unicode::canonical(id));
    return it == entries_.end() ? nullptr : &it->second;
}

const ControllerParticipant* ParticipantRegistry::lookup(std::string_view id) const {
    if (id.size() > idByteLimit || !unicode::isValidUtf8(id)) return nullptr;
    auto it = entries_.find(unicode::canonical(id));
    return it == entries_.end() ? nullptr : &it->second;
}

const ControllerParticipant* ParticipantRegistry::find(std::string_view id) const {
    return lookup(id);
}

bool ParticipantRegistry::matches(const ControllerParticipant& entry, std::string_view credential) {
    return crypto::constantTimeEquals(credential::hash(credential), entry.credentialHash);
}

AdmissionStatus ParticipantRegistry::registerDevice(std::string_view id, std::string_view credential,
                                                    std::string_view name, std::string_view device, Channel channel,
                                                    Trust trust, std::string_view pairingCode, Rejoin rejoin,
                                                    double now, std::string_view session) {
    if (id.size() > idByteLimit || name.size() > nameByteLimit || device.size() > nameByteLimit)
        return AdmissionStatus::nameRequired;
    // An id that is not text could not be shown or sent back, and two such
    // ids would fold into one replacement character.
    if (!unicode::isValidUtf8(id)) return AdmissionStatus::nameRequired;
    std::string key = unicode::canonical(id);
    std::size_t idLength = unicode::characterCount(key);
    if (idLength == 0 || idLength > idLimit) return AdmissionStatus::nameRequired;
    if (!credential::isWellFormed(credential)) return AdmissionStatus::nameRequired;
    std::string cleanedName = cleanName(name);
    if (cleanedName.empty()) return AdmissionStatus::nameRequired;
    std::string hash = credential::hash(credential);
    bool trusted = trust == Trust::alwaysAllowed;
    const std::string_view asker = pairingCode.empty() ? session : pairingCode;

    dropUnapproved(now);
    if (auto it = entries_.find(key); it != entries_.end()) {
        ControllerParticipant entry = it->second;
        if (!crypto::constantTimeEquals(hash, entry.credentialHash)) return AdmissionStatus::denied;
        if (entry.status == ParticipantStatus::denied) {
            if (!entry.refusalHeard || now - entry.refusedAt < askAgainPause) {
                it->second.refusalHeard = true;
                it->second.refusedAt = std::max(it->second.refusedAt, now);
                return AdmissionStatus::denied;
            }
            // Asking again: a new question for the presenter, about a device
            // nobody has let in since it was turned away.
            entry.status = ParticipantStatus::pending;
            entry.paused = false;
            entry.approvedAt = distantPast;
            entry.refusedAt = distantPast;
            entry.refusalHeard = false;
        }
        if (entry.paused && rejoin != Rejoin::resume) return AdmissionStatus::disconnected;
        entry.paused = false;
        bool stale = now - entry.seen > staleAfter;
        bool newSession = !pairingCode.empty() && pairingCode != entry.pairingCode;
        if (stale || newSession) entry.status = trusted ? ParticipantStatus::approved : ParticipantStatus::pending;
        if (trusted) entry.status = ParticipantStatus::approved;
        entry.seen = now;
        entry.channel = channel;
        if (!pairingCode.empty()) entry.pairingCode = std::string(pairingCode);
        if (!asker.empty()) entry.session = std::string(asker);
        if (entry.status == ParticipantStatus::pending) {
            // An approved device keeps the name it was approved under, so a
            // device cannot rename itself behind the presenter's back.
            entry.name = std::move(cleanedName);
            entry.device = cleanName(device);
        }
        if (entry.status == ParticipantStatus::approved) entry.approvedAt = now;
        it->second = std::move(entry);
        const AdmissionStatus status = admissionOf(it->second.status);
        if (status == AdmissionStatus::pending) dropOtherWaitingIds(key, asker);
        return status;
    }

    // The ids this request's session already keeps waiting give way to it,
    // so they count neither against the registry nor against the room.
    std::size_t replaced = 0;
    std::size_t waiting = 0;
    for (const auto& [otherKey, entry] : entries_) {
        if (!trusted && waitsUnder(entry, asker))
            ++replaced;
        else if (entry.status == ParticipantStatus::pending && now - entry.seen < staleAfter)
            ++waiting;
    }
    // A device the presenter vouched for never waits, so the room is no
    // reason to turn it away; and when the registry is full, an entry nobody
    // approved makes way for it.
    if (entries_.size() - replaced >= entryLimit && !(trusted && dropOneUnapproved())) return AdmissionStatus::full;
    if (!trusted && waiting > waitingLimit) return AdmissionStatus::full;

    ControllerParticipant entry;
    entry.id = std::string(id);
    entry.credentialHash = std::move(hash);
    entry.name = std::move(cleanedName);
    entry.device = cleanName(device);
    entry.channel = channel;
    entry.seen = now;
    entry.status = trusted ? ParticipantStatus::approved : ParticipantStatus::pending;
    entry.pairingCode = std::string(pairingCode);
    entry.session = std::string(asker);
    entry.drawingUntil = distantPast;
    entry.paused = false;
    entry.approvedAt = trusted ? now : distantPast;
    AdmissionStatus status = admissionOf(entry.status);
    if (status == AdmissionStatus::pending) dropOtherWaitingIds(key, asker);
    entries_.emplace(std::move(key), std::move(entry));
    return status;
}

bool ParticipantRegistry::waitsUnder(const ControllerParticipant& entry, std::string_view session) {
    return !session.empty() && entry.session == session && entry.status == ParticipantStatus::pending &&
           entry.approvedAt <= distantPast;
}

void ParticipantRegistry::dropOtherWaitingIds(const std::string& key, std::string_view session) {
    std::erase_if(entries_, [&](const auto& item) { return item.first != key && waitsUnder(item.second, session); });
}

bool ParticipantRegistry::dropOneUnapproved() {
    // A waiting one heard from longest ago first, then a declined one
    // declined longest ago: either is the presenter's to decide about again.
    auto victim = entries_.end();
    const auto rank = [](const ControllerParticipant& entry) {
        return entry.status == ParticipantStatus::pending ? std::pair{0, entry.seen} : std::pair{1, entry.refusedAt};
    };
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.approvedAt > distantPast) continue;
        if (victim == entries_.end() || rank(it->second) < rank(victim->second)) victim = it;
    }
    if (victim == entries_.end()) return false;
    entries_.erase(victim);
    return true;
}

bool ParticipantRegistry::access(std::string_view id, std::string_view credential, Channel channel, double now) {
    ControllerParticipant* entry = lookup(id);
    if (!entry || !matches(*entry, credential)) return false;
    if (entry->status == ParticipantStatus::denied) {
        // The caller answers "denied": the device now knows.
        entry->refusalHeard = true;
        entry->refusedAt = std::max(entry->refusedAt, now);
        return false;
    }
    if (entry->paused || entry->status != ParticipantStatus::approved) return false;
    if (now - entry->seen > staleAfter) {
        // `seen` stays old, so the device does not appear among the waiting
        // until it registers again.
        entry->status = ParticipantStatus::pending;
        return false;
    }
    entry->seen = now;
    entry->approvedAt = now;
    entry->channel = channel;
    return true;
}

bool ParticipantRegistry::resume(std::string_view id, std::string_view pairingCode, Trust remembered, double now) {
    ControllerParticipant* entry = lookup(id);
    if (!entry) return false;
    if (entry->status != ParticipantStatus::approved || entry->paused) return false;
    if (!linkOf(entry->channel).resumes) return false;
    double age = now - entry->approvedAt;
    if (remembered != Trust::alwaysAllowed && (age < 0 || age > resumeWindow)) return false;
    entry->pairingCode = std::string(pairingCode);
    entry->session = std::string(pairingCode);
    entry->seen = now;
    return true;
}

void ParticipantRegistry::approve(std::string_view id, double now) {
    ControllerParticipant* entry = lookup(id);
    if (!entry || entry->status != ParticipantStatus::pending) return;
    entry->status = ParticipantStatus::approved;
    entry->approvedAt = now;
}

void ParticipantRegistry::remove(std::string_view id, double now) {
    ControllerParticipant* entry = lookup(id);
    if (!entry) return;
    entry->status = ParticipantStatus::denied;
    entry->drawingUntil = distantPast;
    entry->refusedAt = now;
    entry->refusalHeard = false;
}

void ParticipantRegistry::dropUnapproved(double now) {
    std::erase_if(entries_, [&](const auto& item) {
        const ControllerParticipant& entry = item.second;
        if (entry.approvedAt > distantPast) return false;
        if (entry.status == ParticipantStatus::pending) return now - entry.seen > unapprovedWaitingKept;
        if (entry.status == ParticipantStatus::denied) return now - entry.refusedAt > declinedKept;
        return false;
    });
}

void ParticipantRegistry::forget(std::string_view id) {
    if (id.size() > idByteLimit || !unicode::isValidUtf8(id)) return;
    if (auto it = entries_.find(unicode::canonical(id)); it != entries_.end()) entries_.erase(it);
}

AdmissionStatus ParticipantRegistry::admission(std::string_view id, std::string_view credential) const {
    const ControllerParticipant* entry = lookup(id);
    if (!entry) return AdmissionStatus::nameRequired;
    if (!matches(*entry, credential)) return AdmissionStatus::denied;
    if (entry->status == ParticipantStatus::denied) return AdmissionStatus::denied;
    if (entry->paused) return AdmissionStatus::disconnected;
    return admissionOf(entry->status);
}

bool ParticipantRegistry::leave(std::string_view id, std::string_view credential) {
    ControllerParticipant* entry = lookup(id);
    if (!entry || !matches(*entry, credential)) return false;
    entry->paused = true;
    entry->drawingUntil = distantPast;
    return true;
}

void ParticipantRegistry::drawing(std::string_view id, double now) {
    if (ControllerParticipant* entry = lookup(id)) entry->drawingUntil = now + drawingWindow;
}

void ParticipantRegistry::disconnected(std::string_view id) {
    ControllerParticipant* entry = lookup(id);
    if (!entry) return;
    entry->seen = distantPast;
    entry->drawingUntil = distantPast;
}

void ParticipantRegistry::forgetLocalCanvas() {
    std::erase_if(entries_, [](const auto& item) { return item.second.channel == Channel::local; });
}

bool ParticipantRegistry::isActive(const ControllerParticipant& entry, double now) {
    if (entry.paused || entry.status != ParticipantStatus::approved) return false;
    return now - entry.seen < linkOf(entry.channel).activeWindow;
}

std::vector<ControllerParticipant> ParticipantRegistry::active(double now) const {
    std::vector<ControllerParticipant> out;
    for (const auto& [_, entry] : entries_) {
        if (isActive(entry, now)) out.push_back(entry);
    }
    return out;
}

std::shared_ptr<const std::string> ParticipantRegistry::activeText(double now) const {
    // The list is compared with what it said last time, member by member,
    // without copying a device: a poll that only refreshes when a device was
    // seen changes nothing the list says.
    std::vector<ShownParticipant>& shown = activeText_.shown;
    bool same = static_cast<bool>(activeText_.text);
    std::size_t count = 0;
    for (const auto& [_, entry] : entries_) {
        if (!same) break;
        if (!isActive(entry, now)) continue;
        same = count < shown.size() && shown[count].id == entry.id && shown[count].name == entry.name &&
               shown[count].device == entry.device && shown[count].channel == entry.channel &&
               shown[count].drawing == (now < entry.drawingUntil);
        ++count;
    }
    if (same && count == shown.size()) return activeText_.text;

    shown.clear();
    Json people = Json::array();
    for (const auto& [_, entry] : entries_) {
        if (!isActive(entry, now)) continue;
        people.push_back(entry.object(now));
        shown.push_back({entry.id, entry.name, entry.device, entry.channel, now < entry.drawingUntil});
    }
    activeText_.text = std::make_shared<const std::string>(json::dump(people));
    return activeText_.text;
}

std::vector<ControllerParticipant> ParticipantRegistry::pending(double now) const {
    std::vector<ControllerParticipant> out;
    for (const auto& [_, entry] : entries_)
        if (!entry.paused && entry.status == ParticipantStatus::pending && now - entry.seen < staleAfter)
            out.push_back(entry);
    return out;
}

bool ParticipantRegistry::approvedSession(std::string_view pairingCode) const {
    if (pairingCode.empty()) return false;
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& item) {
        const ControllerParticipant& entry = item.second;
        return entry.pairingCode == pairingCode && entry.approvedAt > distantPast &&
               entry.status != ParticipantStatus::denied;
    });
}

std::vector<std::string> ParticipantRegistry::ids() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [id, entry] : entries_) out.push_back(id);
    return out;
}

}  // namespace vel

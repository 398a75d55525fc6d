#include "app/DeviceApi.h"

#include <algorithm>

#include "app/HubInputs.h"
#include "base/Clock.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

// Departed clients' books are swept at most this often (seconds), the pace
// of the housekeeping that also sweeps them.
constexpr double intakeSweepSpacing = 1.0;

// A stroke whose input stopped this long ago is taken as abandoned, unless
// its device was heard from since: on a slow link the next batch comes only
// once the last reply is read, and a device still asking is still there.
constexpr double unfinishedInputAge = 4;
// However often its device asks, a stroke whose input stopped this long ago
// is ended: no finger rests that long mid-stroke.
constexpr double heardInputAge = 30;

}  // namespace

bool DeviceApi::admitsInput(const std::string& client) const {
    const ControllerParticipant* entry = context_.participants.find(client);
    // The exact id it joined with: the registry also matches other spellings
    // of the same text, and each spelling would otherwise grow its own
    // acknowledgement, input time and stroke in progress.
    return entry && entry->id == client && entry->status == ParticipantStatus::approved && !entry->paused;
}

void DeviceApi::endStoppedInput(double now) {
    // Copied: ending a stroke may reach back into the books.
    const std::map<std::string, double> inputs = inputTimes_;
    std::erase_if(heardTimes_, [&](const auto& heard) { return !inputs.contains(heard.first); });
    for (const auto& [client, time] : inputs) {
        const auto heard = heardTimes_.find(client);
        const double last = heard != heardTimes_.end() ? std::max(time, heard->second) : time;
        const bool abandoned = now - last > unfinishedInputAge || now - time > heardInputAge;
        const bool gone = !isHubInput(client) && !context_.participants.find(client);
        if (!abandoned && !gone) continue;
        InkCommand cancel;
        cancel.kind = "cancel";
        context_.model.apply(cancel, client);
        inputTimes_.erase(client);
    }
}

void DeviceApi::heard(const std::string& client) {
    if (inputTimes_.contains(client)) heardTimes_[client] = context_.clock.now();
}

void DeviceApi::sweepIntake(Sweep when) {
    const double now = context_.clock.now();
    if (when == Sweep::whenDue && now - intakeSweptAt_ < intakeSweepSpacing && now >= intakeSweptAt_) return;
    intakeSweptAt_ = now;

    std::erase_if(lastIDs_, [&](const auto& entry) { return !admitsInput(entry.first); });

    std::vector<std::string> departed;
    for (const auto& [client, _] : inputTimes_) {
        if (isHubInput(client)) continue;
        if (!admitsInput(client)) departed.push_back(client);
    }
    for (const std::string& client : departed) {
        inputTimes_.erase(client);
        // Without its input time nothing would ever end this stroke.
        if (context_.model.drafts().count(client)) {
            InkCommand cancel;
            cancel.kind = "cancel";
            context_.model.apply(cancel, client);
        }
    }
}

// One device's batch on its way through the command router: where it is,
// ---- Clients ---------------------------------------------------------------------

void DeviceApi::collectClients(std::set<std::string>& ids) const {
    for (const auto& [client, _] : inputTimes_) ids.insert(client);
    for (const auto& [client, _] : lastIDs_) ids.insert(client);
    ids.insert(browserGuests_.begin(), browserGuests_.end());
}

void DeviceApi::forgetClient(const std::string& client) {
    inputTimes_.erase(client);
}

void DeviceApi::forgetDevice(const std::string& client) {
    inputTimes_.erase(client);
    lastIDs_.erase(client);
}

void DeviceApi::stopWatchingInput() {
    inputTimes_.clear();
}

}  // namespace vel

#include "app/DeviceApi.h"

#include <algorithm>

#include "base/Clock.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

// Departed clients' books are swept at most this often (seconds), the pace
// of the housekeeping that also sweeps them.
constexpr double intakeSweepSpacing = 1.0;

}  // namespace

bool DeviceApi::admitsInput(const std::string& client) const {
    const ControllerParticipant* entry = context_.participants.find(client);
    // The exact id it joined with: the registry also matches other spellings
    // of the same text, and each spelling would otherwise grow its own
    // acknowledgement, input time and stroke in progress.
    return entry && entry->id == client && entry->status == ParticipantStatus::approved && !entry->paused;
}

void DeviceApi::endStoppedInput(double now) {
    inputWatch_.endStopped(now);
}

void DeviceApi::sweepIntake(Sweep when) {
    const double now = context_.clock.now();
    if (when == Sweep::whenDue && now - intakeSweptAt_ < intakeSweepSpacing && now >= intakeSweptAt_) return;
    intakeSweptAt_ = now;

    std::erase_if(lastIDs_, [&](const auto& entry) { return !admitsInput(entry.first); });

    inputWatch_.endDeparted([this](const std::string& client) { return admitsInput(client); });
}

// ---- Clients ---------------------------------------------------------------------

void DeviceApi::collectClients(std::set<std::string>& ids) const {
    for (const auto& [client, _] : inputWatch_.times()) ids.insert(client);
    for (const auto& [client, _] : lastIDs_) ids.insert(client);
    ids.insert(browserGuests_.begin(), browserGuests_.end());
}

void DeviceApi::forgetClient(const std::string& client) {
    inputWatch_.forget(client);
}

void DeviceApi::forgetDevice(const std::string& client) {
    inputWatch_.forget(client);
    lastIDs_.erase(client);
}

void DeviceApi::stopWatchingInput() {
    inputWatch_.clear();
}

}  // namespace vel

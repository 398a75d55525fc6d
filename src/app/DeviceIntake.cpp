#include "app/DeviceApi.h"

#include <algorithm>

#include "app/DeviceRequests.h"
#include "base/Clock.h"
#include "drawing/CommandKinds.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

// Departed clients' books are swept at most this often (seconds), the pace
// of the housekeeping that also sweeps them.
constexpr double intakeSweepSpacing = 1.0;

}  // namespace

bool DeviceApi::admitsInput(const std::string& client) const {
    return batches_.admits(client);
}

ReplyHold DeviceApi::holdReply() {
    return batches_.hold();
}

void DeviceApi::endStoppedInput(double now) {
    inputWatch_.endStopped(now);
}

void DeviceApi::sweepIntake(Sweep when) {
    const double now = context_.clock.now();
    if (when == Sweep::whenDue && now - intakeSweptAt_ < intakeSweepSpacing && now >= intakeSweptAt_) return;
    intakeSweptAt_ = now;

    batches_.sweepAcks();

    inputWatch_.endDeparted([this](const std::string& client) { return admitsInput(client); });
}

void DeviceApi::apply(const std::vector<InkCommand>& events, const std::string& client, Done done,
                      Requester requester) {
    sweepIntake();
    if (!admitsInput(client)) {
        if (done) done();
        return;
    }
    batches_.start(events, client, std::move(done), std::move(requester));
}

void DeviceApi::applyRemote(const std::vector<InkCommand>& events, const std::string& client, Channel channel,
                            Done done, Requester requester) {
    sweepIntake();
    // Nothing is applied or acknowledged for a device the presenter has not
    // let in, so a stranger cannot claim an entry here either.
    if (!admitsInput(client)) {
        if (done) done();
        return;
    }

    const bool plain = devices_.isPlainGuest(client);
    const bool narrow = linkOf(channel).narrow;
    std::vector<InkCommand> kept;
    kept.reserve(events.size());
    std::int64_t highest = 0;
    for (const InkCommand& event : events) {
        highest = std::max(highest, event.id);
        const CommandKind kind = commandKind(event.kind);
        if (narrow && kind.has(CommandTrait::wideOnly)) continue;
        if (plain && !kind.has(CommandTrait::plainAllowed)) continue;
        kept.push_back(event);
    }

    auto acknowledge = [this, client, highest] {
        overlay_->displayNow();
        // A command may have ended the participant's session; its entry must
        // not come back then.
        if (!admitsInput(client)) return;
        // Dropped kinds are acknowledged too, so the device stops resending
        // them.
        batches_.acknowledge(client, highest);
    };
    if (!done) {
        batches_.start(std::move(kept), client, {}, {});
        acknowledge();
        return;
    }
    batches_.start(
        std::move(kept), client,
        [acknowledge, done = std::move(done)] {
            acknowledge();
            done();
        },
        std::move(requester));
}

// ---- Clients ---------------------------------------------------------------------

void DeviceApi::collectClients(std::set<std::string>& ids) const {
    for (const auto& [client, _] : inputWatch_.times()) ids.insert(client);
    for (const auto& [client, _] : batches_.acks()) ids.insert(client);
    ids.insert(browserGuests_.begin(), browserGuests_.end());
}

void DeviceApi::forgetClient(const std::string& client) {
    inputWatch_.forget(client);
}

void DeviceApi::forgetDevice(const std::string& client) {
    inputWatch_.forget(client);
    batches_.forget(client);
}

void DeviceApi::stopWatchingInput() {
    inputWatch_.clear();
}

}  // namespace vel

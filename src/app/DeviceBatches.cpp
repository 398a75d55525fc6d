#include "app/DeviceBatches.h"

#include <algorithm>

#include "app/CommandRouter.h"
#include "app/InputWatch.h"
#include "app/ports/InkOverlay.h"
#include "base/Clock.h"
#include "connections/participants/Channel.h"
#include "connections/participants/ControllerParticipant.h"
#include "connections/participants/ParticipantRegistry.h"
#include "drawing/CommandKinds.h"
#include "drawing/DrawingModel.h"

namespace vel {

// One device's batch on its way through the command router: where it is,
// what the overlay is to replay once it is done, and what waits for it.
struct DeviceBatch {
    std::vector<InkCommand> events;
    std::string client;
    std::size_t next = 0;
    bool started = false;
    bool running = false;
    bool drawsOnThisComputer = false;
    // A command of it has been handed on: the device has taken its next step.
    bool stepped = false;
    // Stroke ids to hand to the playback once the batch is done, each in the
    // form it has then: a stroke that ended in the batch goes over finished,
    // one cancelled or erased in the batch is not replayed at all.
    std::map<std::string, bool> remote;
    // Without it the batch cannot wait: its commands do their work at once.
    std::function<void()> done;
    int holds = 0;
    Requester requester;
    // Ended because its requester is gone: nothing more runs, nobody is answered.
    bool abandoned = false;
    // The command whose work holds the batch, and the acknowledgement before
    // it, given back when that work is abandoned.
    std::int64_t heldID = 0;
    std::int64_t ackBeforeHeld = 0;
};

DeviceBatches::DeviceBatches(const ControllerContext& context, CommandRouter& router,
                             std::shared_ptr<InkOverlay> overlay, InputWatch& inputWatch)
    : context_(context), router_(router), overlay_(std::move(overlay)), inputWatch_(inputWatch) {}

DeviceBatches::~DeviceBatches() = default;

bool DeviceBatches::admits(const std::string& client) const {
    const ControllerParticipant* entry = context_.participants.find(client);
    // The exact id it joined with: the registry also matches other spellings
    // of the same text, and each spelling would otherwise grow its own
    // acknowledgement, input time and stroke in progress.
    return entry && entry->id == client && entry->status == ParticipantStatus::approved && !entry->paused;
}

void DeviceBatches::acknowledge(const std::string& client, std::int64_t highest) {
    std::int64_t& acknowledged = acks_[client];
    acknowledged = std::max(acknowledged, highest);
}

void DeviceBatches::sweepAcks() {
    std::erase_if(acks_, [&](const auto& entry) { return !admits(entry.first); });
}

void DeviceBatches::forget(const std::string& client) {
    acks_.erase(client);
}

ReplyHold::ReplyHold(DeviceBatches& batches, std::shared_ptr<DeviceBatch> batch)
    : batches_(&batches), batch_(std::move(batch)), released_(std::make_shared<bool>(false)) {}

void ReplyHold::release(const std::function<void()>& outcome) {
    if (!batch_ || *released_) {
        outcome();
        return;
    }
    *released_ = true;
    batches_->release(batch_, outcome);
}

void ReplyHold::abandon() {
    if (!batch_ || *released_) return;
    *released_ = true;
    batches_->abandon(batch_);
}

Requester ReplyHold::requester() const {
    return batch_ ? batch_->requester : Requester();
}

ReplyHold DeviceBatches::hold() {
    if (!current_ || !current_->done) return {};
    ++current_->holds;
    return ReplyHold(*this, current_);
}

void DeviceBatches::release(const std::shared_ptr<DeviceBatch>& batch, const std::function<void()>& outcome) {
    std::shared_ptr<DeviceBatch> before = std::exchange(current_, batch);
    outcome();
    current_ = std::move(before);
    if (--batch->holds == 0 && !batch->running) run(batch);
}

void DeviceBatches::abandon(const std::shared_ptr<DeviceBatch>& batch) {
    if (!batch->abandoned) {
        batch->abandoned = true;
        batch->next = batch->events.size();
        // Unless a later batch has been acknowledged meanwhile, the device
        // hears that the held command never came, and sends it again.
        if (auto last = acks_.find(batch->client); last != acks_.end() && last->second == batch->heldID)
            last->second = batch->ackBeforeHeld;
    }
    if (--batch->holds == 0 && !batch->running) run(batch);
}

bool DeviceBatches::waits(const Requester& requester) const {
    return std::any_of(batches_.begin(), batches_.end(),
                       [&](const auto& waiting) { return waiting->requester.same(requester); });
}

void DeviceBatches::answerEarly(const Requester& requester) {
    const auto batch = std::find_if(batches_.begin(), batches_.end(),
                                    [&](const auto& waiting) { return waiting->requester.same(requester); });
    if (batch == batches_.end()) return;
    // Its work under way is finished, so the picture it reads is not lost;
    // one that never began makes way, its events coming again.
    if ((*batch)->started) {
        requester.keep();
    } else {
        batches_.erase(batch);
    }
}

bool DeviceBatches::roomFor(const std::string& client) {
    std::erase_if(batches_, [&](const std::shared_ptr<DeviceBatch>& batch) {
        return batch->client == client && !batch->started && batch->requester.gone();
    });
    const auto kept = std::count_if(batches_.begin(), batches_.end(),
                                    [&](const std::shared_ptr<DeviceBatch>& batch) { return batch->client == client; });
    return static_cast<std::size_t>(kept) < perDevice;
}

void DeviceBatches::start(std::vector<InkCommand> events, const std::string& client, Done done, Requester requester) {
    auto batch = std::make_shared<DeviceBatch>();
    batch->events = std::move(events);
    batch->client = client;
    batch->requester = std::move(requester);
    const ControllerParticipant* entry = context_.participants.find(client);
    // The computer's own canvas window draws on this computer already;
    // replaying its strokes would draw them twice.
    batch->drawsOnThisComputer = entry && entry->channel == Channel::local;
    batch->done = std::move(done);
    // A batch that cannot wait runs now, even past one of the same device
    // that does.
    const bool behind = batch->done && std::any_of(batches_.begin(), batches_.end(),
                                                   [&](const auto& earlier) { return earlier->client == client; });
    batches_.push_back(batch);
    if (!behind) run(batch);
}

void DeviceBatches::run(const std::shared_ptr<DeviceBatch>& batch) {
    DrawingModel& model = context_.model;
    InkOverlay& overlay = *overlay_;
    const std::string& client = batch->client;
    // A batch that waited, for its turn or for its work, goes on only while
    // the device is still let in, and only while someone waits for its reply:
    // the device sends again what a reply it never had did not acknowledge.
    if (batch->next < batch->events.size()) {
        if (!admits(client)) {
            batch->next = batch->events.size();
        } else if (batch->requester.gone()) {
            batch->abandoned = true;
            batch->next = batch->events.size();
        }
    }
    batch->started = true;
    batch->running = true;
    while (batch->next < batch->events.size() && batch->holds == 0) {
        const InkCommand& event = batch->events[batch->next++];
        const auto last = acks_.find(client);
        if (last != acks_.end() ? event.id <= last->second : event.id < 1) continue;
        const std::int64_t acknowledged = last != acks_.end() ? last->second : 0;

        std::optional<std::string> before;
        if (auto draft = model.drafts().find(client); draft != model.drafts().end()) before = draft->second.id;

        // The batch's first new command is the device's next step; what the
        // batch itself is told stays for the device to read.
        if (!std::exchange(batch->stepped, true)) context_.notices.stepTaken(client);
        {
            std::shared_ptr<DeviceBatch> outer = std::exchange(current_, batch);
            router_.handleCommand(event, client);
            current_ = std::move(outer);
        }
        acks_[client] = event.id;
        if (batch->holds > 0) {
            batch->heldID = event.id;
            batch->ackBeforeHeld = acknowledged;
        }

        const auto draft = model.drafts().find(client);
        const InkStroke* current = draft != model.drafts().end() ? &draft->second : nullptr;

        const CommandKind kind = commandKind(event.kind);
        if (!batch->drawsOnThisComputer && kind.has(CommandTrait::playback)) {
            if (current) {
                batch->remote[current->id] = true;
            } else if (before) {
                batch->remote[*before] = true;
            }
        }
        if (current && tool::leavesTrail(current->tool) && kind.has(CommandTrait::laser)) {
            overlay.laserMoved(*current);
        }
        if (kind.has(CommandTrait::drawingMark)) context_.participants.drawing(client);

        inputWatch_.drew(client, current != nullptr);
    }
    batch->running = false;
    if (batch->holds > 0) return;

    for (const auto& entry : batch->remote) {
        // A named reference, not a structured binding: clang does not let a
        // lambda capture a binding.
        const auto& strokeID = entry.first;
        auto draft = model.drafts().find(client);
        if (draft != model.drafts().end() && draft->second.id == strokeID) {
            overlay.receiveRemoteInk(draft->second);
            continue;
        }
        const auto& finished = model.strokes();
        auto found = std::find_if(finished.rbegin(), finished.rend(),
                                  [&](const InkStroke& stroke) { return stroke.id == strokeID; });
        if (found != finished.rend()) overlay.receiveRemoteInk(*found);
    }
    finish(batch);
}

void DeviceBatches::finish(const std::shared_ptr<DeviceBatch>& batch) {
    std::erase(batches_, batch);
    if (batch->done && !batch->abandoned) batch->done();
    // The device's next batch, if one came while this one waited.
    const auto next = std::find_if(batches_.begin(), batches_.end(),
                                   [&](const auto& waiting) { return waiting->client == batch->client; });
    if (next != batches_.end() && !(*next)->started) run(std::shared_ptr<DeviceBatch>(*next));
}

}  // namespace vel

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ControllerContext.h"
#include "app/ReplyHold.h"
#include "drawing/DrawingRecords.h"

namespace vel {

class CommandRouter;
class InkOverlay;
class InputWatch;

// The devices' batches of commands on their way through the command router,
// and the highest event id applied for each device (the "ack" of every
// reply). A device reads each command's outcome in the reply to its own
// request, and the next command of its batch builds on it; so a batch whose
// command waits on the image queue stops there, the main loop goes on
// serving everyone else, and the batch goes on when the work is done.
// Batches of one device run one after another, in the order they came.
// Main thread only.
class DeviceBatches final {
public:
    using Done = std::function<void()>;
    // The most batches of one device the hub keeps at once, the one running
    // included: a device sends one request at a time, and again once one
    // went unanswered for long; more would only hold megabytes of pictures
    // waiting for the image queue. Any more are refused at once.
    static constexpr std::size_t perDevice = 3;
    // Commands go to `router`; strokes from elsewhere are replayed on
    // `overlay`; each command's stroke in progress is watched by `inputWatch`.
    DeviceBatches(const ControllerContext& context, CommandRouter& router, std::shared_ptr<InkOverlay> overlay,
                  InputWatch& inputWatch);
    ~DeviceBatches();

    // Each event with an id above the client's last one goes to the command
    // router. With `done`, the batch may wait for the work its commands start
    // (see hold) and `done` runs once all of it is applied; without,
    // everything is done before this returns. A batch that cannot wait runs
    // at once, even past one of the same device that does.
    void start(std::vector<InkCommand> events, const std::string& client, Done done, Requester requester);
    // For a command of a device's batch that starts work away from the main
    // thread: a hold when the batch can wait for it, else empty.
    ReplyHold hold();
    // Whether the device may have one more batch kept: batches of it that
    // have not started and whose requesters are gone make way first.
    bool roomFor(const std::string& client);
    // Whether a batch of `requester` is kept, waiting for work or its turn.
    bool waits(const Requester& requester) const;
    // The batch of `requester` is answered before it is done: work under way
    // goes on regardless, a batch still waiting for its turn is dropped.
    void answerEarly(const Requester& requester);

    // Whether events under this exact client id may be applied: an approved,
    // present participant that joined with this id.
    bool admits(const std::string& client) const;
    // Highest applied event id per client, under the exact id it joined with.
    const std::map<std::string, std::int64_t>& acks() const { return acks_; }
    // Ids up to `highest` count as applied, dropped ones included.
    void acknowledge(const std::string& client, std::int64_t highest);
    // Drops the entries of clients no longer admitted.
    void sweepAcks();
    // The device's next event ids count from the start.
    void forget(const std::string& client);

private:
    friend class ReplyHold;
    void run(const std::shared_ptr<DeviceBatch>& batch);
    void release(const std::shared_ptr<DeviceBatch>& batch, const std::function<void()>& outcome);
    void abandon(const std::shared_ptr<DeviceBatch>& batch);
    void finish(const std::shared_ptr<DeviceBatch>& batch);

    const ControllerContext context_;
    CommandRouter& router_;
    std::shared_ptr<InkOverlay> overlay_;
    InputWatch& inputWatch_;
    std::map<std::string, std::int64_t> acks_;
    // Batches not yet done, in the order they came; for each device only
    // its first runs.
    std::vector<std::shared_ptr<DeviceBatch>> batches_;
    // The batch whose command, or the outcome of whose held work, runs now.
    std::shared_ptr<DeviceBatch> current_;
};

}  // namespace vel

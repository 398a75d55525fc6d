#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vel {

class DeviceBatches;
struct DeviceBatch;

// Whether whoever sent a request still waits for its reply: work done only
// for that reply can be dropped once nobody will read it. A transport that
// cannot tell leaves it waiting for good. Any thread may ask.
class Requester {
public:
    Requester() = default;
    // `waiting` lives while the reply is awaited; one that never pointed
    // anywhere (a request no server read) tells nothing. `answerBy` is when
    // (uptime) the transport cuts the request off unanswered, if it does.
    // `answerNow` is where a transport that may need the request's place
    // back looks for what answers it at once (see answerNowWith).
    explicit Requester(std::weak_ptr<const void> waiting, std::optional<double> answerBy = std::nullopt,
                       std::shared_ptr<std::function<void()>> answerNow = nullptr)
        : waiting_(std::move(waiting)),
          watched_(pointedAnywhere(waiting_)),
          kept_(std::make_shared<std::atomic<bool>>(false)),
          answerBy_(answerBy),
          answerNow_(std::move(answerNow)) {}
    bool gone() const { return watched_ && !(kept_ && kept_->load()) && waiting_.expired(); }
    std::optional<double> answerBy() const { return answerBy_; }
    // The requester was answered before the work was done, and asks again
    // for what the answer did not carry: the work goes on as though it still
    // waited. Every copy of this requester sees it.
    void keep() const {
        if (kept_) kept_->store(true);
    }
    // Main thread: while the reply is held only to give it the moment there
    // is news, `answer` gives it at once with what there is; the transport
    // calls it when it needs the request's place.
    void answerNowWith(std::function<void()> answer) const {
        if (answerNow_) *answerNow_ = std::move(answer);
    }
    // Whether both are copies of one request's requester.
    bool same(const Requester& other) const { return kept_ && kept_ == other.kept_; }

private:
    static bool pointedAnywhere(const std::weak_ptr<const void>& waiting) {
        const std::weak_ptr<const void> nothing;
        return waiting.owner_before(nothing) || nothing.owner_before(waiting);
    }
    std::weak_ptr<const void> waiting_;
    bool watched_ = false;
    std::shared_ptr<std::atomic<bool>> kept_;
    std::optional<double> answerBy_;
    std::shared_ptr<std::function<void()>> answerNow_;
};

// Work a device's reply waits for, taken by a command of the device's batch
// that starts work away from the main thread. Empty when the batch cannot
// wait (its transport answers at once): the work is then done before the
// command returns.
class ReplyHold {
public:
    ReplyHold() = default;
    explicit operator bool() const { return static_cast<bool>(batch_); }
    // Main thread, once: runs `outcome` as part of the batch, so that work it
    // starts holds the reply too, then lets the batch go on when nothing else
    // holds it.
    void release(const std::function<void()>& outcome);
    // Main thread, once, instead of release: the work was not done because
    // its requester is gone. The batch ends there, the held command and all
    // after it unacknowledged, so the device sends them again.
    void abandon();
    // Who waits for the batch's reply.
    Requester requester() const;

private:
    friend class DeviceBatches;
    ReplyHold(DeviceBatches& batches, std::shared_ptr<DeviceBatch> batch);
    DeviceBatches* batches_ = nullptr;
    std::shared_ptr<DeviceBatch> batch_;
    std::shared_ptr<bool> released_;
};

}  // namespace vel

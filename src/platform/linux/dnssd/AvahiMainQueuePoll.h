#pragma once

#include <avahi-common/watch.h>

#include "base/MainQueue.h"

namespace vel {

// Runs the Avahi client's descriptor watches and timers on our main queue, so
// that every Avahi callback arrives on the main thread with no second loop
// and no locking.
class AvahiMainQueuePoll {
public:
    explicit AvahiMainQueuePoll(MainQueue& queue);
    ~AvahiMainQueuePoll();
    AvahiMainQueuePoll(const AvahiMainQueuePoll&) = delete;
    AvahiMainQueuePoll& operator=(const AvahiMainQueuePoll&) = delete;

    const AvahiPoll* api() const { return &api_; }
    MainQueue& queue() const { return queue_; }

    // Live watches and timers; the client must have freed all of them before
    // this object goes.
    int liveWatches() const { return watches_; }
    int liveTimeouts() const { return timeouts_; }

private:
    static AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                                void* userdata);
    static void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events);
    static AvahiWatchEvent watchGetEvents(AvahiWatch* watch);
    static void watchFree(AvahiWatch* watch);
    static AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* tv, AvahiTimeoutCallback callback,
                                    void* userdata);
    static void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv);
    static void timeoutFree(AvahiTimeout* timeout);

    MainQueue& queue_;
    AvahiPoll api_{};
    int watches_ = 0;
    int timeouts_ = 0;
};

}  // namespace vel

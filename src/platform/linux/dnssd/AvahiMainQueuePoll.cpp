#include "platform/linux/dnssd/AvahiMainQueuePoll.h"

#include <sys/time.h>

#include <algorithm>

struct AvahiWatch {
    vel::AvahiMainQueuePoll* poll;
    int fd;
    AvahiWatchEvent wanted;
    // What the last dispatch saw; Avahi asks for it from inside the callback.
    AvahiWatchEvent happened;
    AvahiWatchCallback callback;
    void* userdata;
    vel::MainQueue::TaskId id;
};

struct AvahiTimeout {
    vel::AvahiMainQueuePoll* poll;
    AvahiTimeoutCallback callback;
    void* userdata;
    vel::MainQueue::TaskId id;
};

namespace vel {
namespace {

unsigned queueEvents(AvahiWatchEvent events) {
    unsigned flags = 0;
    if (events & AVAHI_WATCH_IN) flags |= MainQueue::readable;
    if (events & AVAHI_WATCH_OUT) flags |= MainQueue::writable;
    return flags;
}

AvahiWatchEvent avahiEvents(unsigned flags) {
    int events = 0;
    if (flags & MainQueue::readable) events |= AVAHI_WATCH_IN;
    if (flags & MainQueue::writable) events |= AVAHI_WATCH_OUT;
    return static_cast<AvahiWatchEvent>(events);
}

// Avahi states deadlines on the wall clock (gettimeofday), so the delay is
// measured against that same clock.
double secondsUntil(const struct timeval& tv) {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    const double delay =
        static_cast<double>(tv.tv_sec - now.tv_sec) + static_cast<double>(tv.tv_usec - now.tv_usec) / 1e6;
    return std::max(0.0, delay);
}

void armWatch(AvahiWatch* watch) {
    MainQueue& queue = watch->poll->queue();
    if (watch->id == 0) {
        watch->id = queue.watch(watch->fd, queueEvents(watch->wanted), [watch](unsigned ready) {
            watch->happened = avahiEvents(ready);
            const AvahiWatchEvent happened = watch->happened;
            // The callback may free the watch; nothing of it is touched after.
            watch->callback(watch, watch->fd, happened, watch->userdata);
        });
    } else {
        queue.updateWatch(watch->id, queueEvents(watch->wanted));
    }
}

void armTimeout(AvahiTimeout* timeout, const struct timeval* tv) {
    MainQueue& queue = timeout->poll->queue();
    queue.cancel(timeout->id);
    timeout->id = 0;
    if (!tv) return;
    timeout->id = queue.postAfter(secondsUntil(*tv), [timeout] {
        // One-shot: disabled until Avahi updates it again.
        timeout->id = 0;
        timeout->callback(timeout, timeout->userdata);
    });
}

}  // namespace

AvahiMainQueuePoll::AvahiMainQueuePoll(MainQueue& queue) : queue_(queue) {
    api_.userdata = this;
    api_.watch_new = &watchNew;
    api_.watch_update = &watchUpdate;
    api_.watch_get_events = &watchGetEvents;
    api_.watch_free = &watchFree;
    api_.timeout_new = &timeoutNew;
    api_.timeout_update = &timeoutUpdate;
    api_.timeout_free = &timeoutFree;
}

AvahiMainQueuePoll::~AvahiMainQueuePoll() = default;

AvahiWatch* AvahiMainQueuePoll::watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events,
                                         AvahiWatchCallback callback, void* userdata) {
    auto* self = static_cast<AvahiMainQueuePoll*>(api->userdata);
    auto* watch = new AvahiWatch{self, fd, events, static_cast<AvahiWatchEvent>(0), callback, userdata, 0};
    ++self->watches_;
    armWatch(watch);
    return watch;
}

void AvahiMainQueuePoll::watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
    watch->wanted = events;
    armWatch(watch);
}

AvahiWatchEvent AvahiMainQueuePoll::watchGetEvents(AvahiWatch* watch) {
    return watch->happened;
}

void AvahiMainQueuePoll::watchFree(AvahiWatch* watch) {
    watch->poll->queue_.cancel(watch->id);
    --watch->poll->watches_;
    delete watch;
}

AvahiTimeout* AvahiMainQueuePoll::timeoutNew(const AvahiPoll* api, const struct timeval* tv,
                                             AvahiTimeoutCallback callback, void* userdata) {
    auto* self = static_cast<AvahiMainQueuePoll*>(api->userdata);
    auto* timeout = new AvahiTimeout{self, callback, userdata, 0};
    ++self->timeouts_;
    armTimeout(timeout, tv);
    return timeout;
}

void AvahiMainQueuePoll::timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv) {
    armTimeout(timeout, tv);
}

void AvahiMainQueuePoll::timeoutFree(AvahiTimeout* timeout) {
    timeout->poll->queue_.cancel(timeout->id);
    --timeout->poll->timeouts_;
    delete timeout;
}

}  // namespace vel

#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/ports/LiveViewPort.h"
#include "base/MainQueue.h"

namespace vel {

// What a Live view capture's thread and the main thread share, and the way
// frames go from the one to the other. The callbacks, `alive` and
// `delivered` are the main thread's; the rest is guarded by `mutex`.
struct LiveFrameShare {
    LiveViewPort::Callbacks callbacks;
    bool alive = true;
    // Whether a frame of this capture reached onFrame.
    bool delivered = false;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    FrameDemand demand = FrameDemand::wanted;
    // Frames posted to the main queue and not taken yet: a capture whose
    // main thread lags holds back rather than pile them up.
    int inFlight = 0;

    // From the capture thread: `frame` goes to onFrame on the main queue,
    // counted in flight until it is taken; the thread is woken then. A
    // capture that has gone by then drops it.
    static void handOver(MainQueue& queue, const std::shared_ptr<LiveFrameShare>& shared, LiveViewPort::Frame frame);
};

}  // namespace vel

#include "platform/linux/capture/LiveFrameHandOver.h"

#include <utility>

namespace vel {

void LiveFrameShare::handOver(MainQueue& queue, const std::shared_ptr<LiveFrameShare>& shared,
                              LiveViewPort::Frame frame) {
    {
        std::lock_guard lock(shared->mutex);
        ++shared->inFlight;
    }
    queue.post([shared, frame = std::move(frame)] {
        {
            std::lock_guard lock(shared->mutex);
            --shared->inFlight;
        }
        shared->wake.notify_all();
        if (!shared->alive || !shared->callbacks.onFrame) return;
        shared->delivered = true;
        // The owner may drop the stream from inside its callback.
        const auto call = shared->callbacks.onFrame;
        call(frame);
    });
}

}  // namespace vel

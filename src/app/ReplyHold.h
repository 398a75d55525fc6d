#pragma once

#include <functional>
#include <memory>

namespace vel {

class DeviceApi;
struct DeviceBatch;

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

private:
    friend class DeviceApi;
    ReplyHold(DeviceApi& api, std::shared_ptr<DeviceBatch> batch);
    DeviceApi* api_ = nullptr;
    std::shared_ptr<DeviceBatch> batch_;
    std::shared_ptr<bool> released_;
};

}  // namespace vel

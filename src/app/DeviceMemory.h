#pragma once

namespace vel {

class RememberedDevices;

// The devices the presenter chose to remember and the access every device
// was given (the link token and the encrypted channel's key): what the
// presenter's approvals, removals and resets change. Main thread only.
class DeviceMemory {
public:
    virtual ~DeviceMemory() = default;
    // Empty until the secret store has been read, at start.
    virtual RememberedDevices* rememberedDevices() const = 0;
    // Forgets every remembered device and gives devices a new token and key,
    // so every link handed out stops working.
    virtual void resetAccess() = 0;
};

}  // namespace vel

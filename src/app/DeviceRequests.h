#pragma once

#include <string>

#include "app/ReplyHold.h"

namespace vel {

// What a feature asks of the device API about the device whose command it
// handles: which road the device came by, whether the device's reply can wait
// for work the command starts, and that the input being watched for stopped
// strokes is gone. The features that ask are built before the device API, so
// they ask through this. Main thread only.
class DeviceRequests {
public:
    virtual ~DeviceRequests() = default;
    // Joined as a browser page.
    virtual bool isBrowserGuest(const std::string& client) const = 0;
    // Joined through the any-browser link.
    virtual bool isPlainGuest(const std::string& client) const = 0;
    // For a command of a device's batch that starts work away from the main
    // thread: a hold when the batch can wait for it, else empty.
    virtual ReplyHold holdReply() = 0;
    // The strokes whose input was being watched were ended or replaced
    // wholesale (a restored project, a moved overlay).
    virtual void stopWatchingInput() = 0;
};

}  // namespace vel

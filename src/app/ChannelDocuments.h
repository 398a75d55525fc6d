#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "app/ChannelPolicy.h"
#include "app/ControllerContext.h"
#include "app/StateDocument.h"
#include "base/Json.h"

namespace vel {

class DeviceServing;
class LiveViewController;

// The state document each channel's devices receive, shaped for their link
// and for who asks: what the drawing and the server hold, less what the
// channel does not carry or the device may not use. Main thread only.
class ChannelDocuments final {
public:
    // `serving` gives the server's keys and notices; `liveView` the frame and
    // who watches it; `browserGuests` are the clients that joined as browsers.
    ChannelDocuments(const ControllerContext& context, const DeviceServing& serving, LiveViewController& liveView,
                     const std::set<std::string>& browserGuests);

    // stateObject() and remoteState() in their fast form.
    StateDocument stateDocument(const std::string& knownImage, std::int64_t knownPreview) const;
    StateDocument remoteDocument(const std::string& knownImage, std::int64_t knownPreview) const;
    // The document a device on `channel` receives, in its channel's shape.
    StateDocument documentFor(const ChannelPolicy& channel, const std::string& knownImage,
                              std::int64_t knownPreview) const;
    // The document the computer's own canvas window receives.
    Json stateObject(const std::string& knownImage, std::int64_t knownPreview) const;
    // The document every remote device receives.
    Json remoteState(const std::string& knownImage, std::int64_t knownPreview) const;
    // Drops "screenshot" from the document's features for browser guests.
    void guestFeatures(Json& document, const std::string& client) const;
    // The outcome of what this client asked for, in place of the notice every
    // device reads, while it is the newer of the two.
    void ownNotice(Json& document, const std::string& client) const;
    // Leaves out of the document's features those named (when all of them
    // are names).
    static void withholdFeatures(Json& document, std::span<const std::string_view> features);

private:
    const ControllerContext context_;
    const DeviceServing& serving_;
    LiveViewController& liveView_;
    const std::set<std::string>& browserGuests_;
};

}  // namespace vel

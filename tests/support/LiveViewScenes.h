#pragma once

// Live view as the presenter and the capture bring it about: switched on
// from the computer over a FakeLiveView the hub was built with, then its
// capture's frames, so the frame devices are sent, the overlay's picture
// and the revision all come from the one path the program takes.

#include <cstdint>
#include <string>

#include "app/Hub.h"
#include "app/LiveViewController.h"
#include "base/Crypto.h"
#include "connections/lan/Base64.h"
#include "support/FakeLiveView.h"

namespace vel::test {

// Switches Live view on unless a capture is already running.
inline FakeLiveView::Capture& switchLiveViewOn(Hub& hub, FakeLiveView& live) {
    LiveViewController& controller = hub.liveViewController();
    if (!controller.previewEnabled.get() || live.captures.empty() || live.captures.back()->dropped)
        controller.switchPreview(true, LiveViewController::PermissionPrompt::ask);
    return *live.captures.back();
}

// Live view on and `frames` frames of `jpeg` shown (at least one); the
// latest frame is what devices are sent.
inline void showLiveFrame(Hub& hub, FakeLiveView& live, const Bytes& jpeg, int frames = 1) {
    FakeLiveView::Capture& capture = switchLiveViewOn(hub, live);
    const std::string base64 = base64::encode(jpeg);
    for (int i = 0; i < frames || i == 0; ++i) FakeLiveView::frame(capture, jpeg, base64);
}

}  // namespace vel::test

#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "app/LiveViewController.h"

namespace vel::testing {

// Sets a scene in Live view (a frame revision, a capture held) without the
// capture that would lead there.
struct LiveViewSeam {
    static void setPreviewRevision(LiveViewController& liveView, std::int64_t revision) {
        liveView.previewRevision_ = revision;
    }
    static void holdStream(LiveViewController& liveView, std::unique_ptr<ScreenPreviewStream> stream) {
        liveView.previewStream_ = std::move(stream);
    }
};

}  // namespace vel::testing

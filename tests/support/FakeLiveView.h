#pragma once

// Live view without a screen to record: recording is allowed, and a capture
// starts and never delivers a frame.

#include <cstdint>
#include <memory>
#include <string>

#include "app/ports/LiveViewPort.h"

namespace vel::testing {

class FakeLiveView final : public LiveViewPort {
public:
    bool screenRecordingAllowed() const override { return true; }
    void requestScreenRecording() override {}
    std::unique_ptr<ScreenPreviewStream> start(std::uint32_t, const std::string&, Callbacks) override {
        return std::make_unique<ScreenPreviewStream>();
    }
};

}  // namespace vel::testing

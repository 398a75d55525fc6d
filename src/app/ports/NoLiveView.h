#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ports/LiveViewPort.h"

namespace vel {

// Stands in where nothing can record the screen (no display to read): there
// is no permission to ask for, and every start fails as not started, so Live
// view says it is unavailable.
class NoLiveView final : public LiveViewPort {
public:
    bool screenRecordingAllowed() const override { return true; }
    void requestScreenRecording() override {}
    std::unique_ptr<ScreenPreviewStream> start(std::uint32_t, const std::string&, Callbacks callbacks) override {
        if (callbacks.onStartFailed) callbacks.onStartFailed(ScreenPreviewError::didNotStart);
        return nullptr;
    }
};

}  // namespace vel

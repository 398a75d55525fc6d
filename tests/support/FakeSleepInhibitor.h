#pragma once

// logind's idle inhibitor as the port sees it: a hold opens one handle, which
// lasts until it is released; the service may refuse (no bus, no logind).

#include <optional>
#include <string>

#include "app/ports/SleepInhibitor.h"

namespace vel::test {

class FakeSleepInhibitor final : public SleepInhibitor {
public:
    bool hold(const std::string& why) override {
        if (refuse) return false;
        if (!handle) {
            handle = nextHandle_++;
            reason = why;
            ++taken;
        }
        return true;
    }
    void release() override {
        if (!handle) return;
        handle.reset();
        ++released;
    }

    bool refuse = false;
    std::optional<int> handle;
    std::string reason;
    int taken = 0;
    int released = 0;

private:
    int nextHandle_ = 3;
};

}  // namespace vel::test

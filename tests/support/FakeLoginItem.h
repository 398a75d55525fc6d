#pragma once

// The desktop's start-at-login switch without a desktop: it holds what it was
// last set to, or refuses when the test says the desktop would.

#include <optional>

#include "app/ports/LoginItemPort.h"

namespace vel::test {

class FakeLoginItem final : public LoginItemPort {
public:
    bool enabled() const override { return status; }
    bool setEnabled(bool on) override {
        if (!accept) return false;
        status = statusAfter.value_or(on);
        return true;
    }

    bool status = false;
    bool accept = true;
    // What the desktop reports after a request it accepted; nullopt: the
    // position asked for.
    std::optional<bool> statusAfter;
};

}  // namespace vel::test

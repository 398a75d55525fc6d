#pragma once

#include "app/ports/LoginItemPort.h"

namespace vel {

// Stands in where the program cannot start at login: it never does, and
// turning it on fails.
class NoLoginItem final : public LoginItemPort {
public:
    bool enabled() const override { return false; }
    bool setEnabled(bool) override { return false; }
};

}  // namespace vel

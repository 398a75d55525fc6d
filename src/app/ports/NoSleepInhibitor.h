#pragma once

#include <string>

#include "app/ports/SleepInhibitor.h"

namespace vel {

// Stands in where sleep cannot be held off: the hold is never taken.
class NoSleepInhibitor final : public SleepInhibitor {
public:
    bool hold(const std::string&) override { return false; }
    void release() override {}
};

}  // namespace vel

#pragma once

#include <string>

namespace vel {

// Keeps the computer from sleeping while idle, for as long as it is held.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Whether the hold was taken; holding again while held changes nothing.
    virtual bool hold(const std::string& reason) = 0;
    // Safe when nothing is held.
    virtual void release() = 0;
};

}  // namespace vel

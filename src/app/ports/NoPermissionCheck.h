#pragma once

#include <functional>
#include <string>

#include "app/ports/PermissionCheckPort.h"

namespace vel {

// Stands in where nothing can be checked: no permission is granted and
// nothing ever changes.
class NoPermissionCheck final : public PermissionCheckPort {
public:
    void start(std::function<void()>) override {}
    void stop() override {}
    PermissionFacts facts() const override { return {}; }
    void requestAutomation(const std::string&) override {}
};

}  // namespace vel

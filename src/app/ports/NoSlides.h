#pragma once

#include <optional>
#include <string>

#include "app/ports/SlidesPort.h"

namespace vel {

// Stands in while no slides remote exists: devices see the remote switched
// off, and every step goes nowhere.
class NoSlides final : public SlidesPort {
public:
    void poll() override {}
    void step(const std::string&, const std::string&, std::optional<double>, const std::string&) override {}
    void setEnabled(bool) override {}
    bool ready() const override { return false; }
    Report report() const override {
        return Report{
            .enabled = false, .ready = false, .status = std::string(offStatus), .session = {}, .app = "Google Slides"};
    }
};

}  // namespace vel

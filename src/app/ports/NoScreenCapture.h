#pragma once

#include <cstdint>
#include <optional>

#include "app/ports/ScreenCapture.h"

namespace vel {

// Stands in where the screen cannot be read: reading is never allowed, so a
// screenshot holds the drawings alone.
class NoScreenCapture final : public ScreenCapture {
public:
    bool allowed() const override { return false; }
    std::optional<RgbaImage> capture(std::uint32_t) override { return std::nullopt; }
};

}  // namespace vel

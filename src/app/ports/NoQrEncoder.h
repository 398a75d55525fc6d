#pragma once

#include <optional>
#include <string_view>

#include "app/ports/QrImage.h"

namespace vel {

// Stands in where no encoder exists: no link gets a tile.
class NoQrEncoder final : public QrEncoder {
public:
    std::optional<QrImage> image(std::string_view) const override { return std::nullopt; }
};

}  // namespace vel

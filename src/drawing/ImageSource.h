#pragma once

#include <memory>
#include <string_view>

#include "drawing/RgbaImage.h"

namespace vel {

// Where the overlay gets the placed library image: decoded pixels (straight
// alpha) for an id, or nothing when the id is unknown or the file is
// unreadable. The library keeps the last decoded image, so drawing the same
// placed image on every frame decodes it once.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual std::shared_ptr<const RgbaImage> image(std::string_view id) = 0;
};

}  // namespace vel

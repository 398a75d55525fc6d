#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Crypto.h"
#include "drawing/ImageSource.h"

namespace vel {

// The placed image from encoded bytes (PNG or JPEG, as the library stores
// them): `fetch` gives the bytes of an id, or nothing for an unknown one.
// The last decoded image is kept, so a placed image drawn on every frame is
// fetched and decoded once. Pictures larger than the limit are refused before
// any pixels are allocated. Main thread only.
class EncodedImageSource final : public ImageSource {
public:
    using Fetch = std::function<std::optional<Bytes>(std::string_view id)>;

    static constexpr int maxSide = 16384;
    static constexpr long long maxPixels = 64LL * 1024 * 1024;

    explicit EncodedImageSource(Fetch fetch) : fetch_(std::move(fetch)) {}

    std::shared_ptr<const RgbaImage> image(std::string_view id) override;

    // The library changed (an image deleted or replaced): decode afresh.
    void forget() {
        cachedId_.reset();
        cached_.reset();
    }

private:
    Fetch fetch_;
    std::optional<std::string> cachedId_;
    std::shared_ptr<const RgbaImage> cached_;
};

// Decodes PNG or JPEG bytes into straight RGBA; nothing when they are not a
// picture or it exceeds the limits.
std::shared_ptr<const RgbaImage> decodeImage(const Bytes& bytes, int maxSide, long long maxPixels);

}  // namespace vel

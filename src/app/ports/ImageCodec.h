#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "base/Crypto.h"
#include "drawing/ImageScaling.h"
#include "drawing/RgbaImage.h"

namespace vel {

// Why bytes did not become pixels, or pixels did not become a file.
// `tooLarge`: the declared size is beyond the limits; `tooMuchWork`: the
// picture would take far longer to decode than its size explains;
// `tooCostly`: a size within the limits, but decoding it in its form
// (progressive, interlaced) would take more memory than the caller allows.
enum class ImageCodecError { notAnImage, tooLarge, tooMuchWork, tooCostly, encodingFailed };

inline std::string_view userText(ImageCodecError error) {
    switch (error) {
        case ImageCodecError::notAnImage:
            return "Vellora can't open that image. Choose a PNG, JPEG or HEIC image.";
        case ImageCodecError::tooLarge:
        case ImageCodecError::tooCostly:
            return "That image is too large for Vellora to open.";
        case ImageCodecError::tooMuchWork:
            return "That image is too complex for Vellora to open. Save it again as an ordinary PNG or JPEG, then try "
                   "again.";
        case ImageCodecError::encodingFailed:
            return "Vellora couldn't save that image. Try again.";
    }
    return "Vellora can't open that image. Choose a PNG, JPEG or HEIC image.";
}

// What a decoder may allocate and do. A header is only a claim: its
// dimensions are checked against these before a single pixel buffer exists,
// so a few hostile bytes cannot ask for gigabytes.
struct ImageLimits {
    int maxSide = 16384;
    long long maxPixels = 64LL * 1024 * 1024;
    // A progressive JPEG refines every block of the picture once per scan.
    // Cameras and encoders write about ten; a few bytes each can make it
    // thousands and keep the decoder busy for minutes.
    int maxScans = 100;
    // The scans' work in all: the pixels each scan goes over, added up. A
    // small picture may take all its scans, the largest one no more than an
    // encoder's usual ten or so (sixteen scans of 100 megapixels, a second
    // and a half of decoding at most).
    long long maxScanPixels = 1'600'000'000;
    // The most the decoder may hold at once for one picture, in bytes: its
    // coefficients while a progressive JPEG's scans are read, the whole of an
    // interlaced PNG (no row is complete before its last pass), the pixels it
    // decodes to. Checked against the header before anything is allocated.
    // Zero: only the size limits bound it.
    long long maxWorkBytes = 0;

    bool affords(long long bytes) const { return maxWorkBytes <= 0 || bytes <= maxWorkBytes; }

    bool admits(long long width, long long height) const {
        return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
    }
};

// PNG, JPEG (and HEIC where the platform reads it) in, PNG out, as
// straight-alpha RGBA pixels. Stateless: any
// thread may use one object, so encoding can run away from the main loop.
class ImageCodec {
public:
    using Decoded = std::variant<RgbaImage, ImageCodecError>;
    using Encoded = std::variant<Bytes, ImageCodecError>;

    virtual ~ImageCodec() = default;

    // PNG or JPEG, told apart by their signatures.
    virtual Decoded decode(const Bytes& bytes, const ImageLimits& limits = {}) const = 0;
    // The picture as a person sees it (a camera's orientation tag applied),
    // its longest side at most `maxSide` and never enlarged. `limits` hold
    // the size the file declares, before any shrinking: a decoder that can
    // shrink while it decodes still refuses a picture beyond them.
    virtual Decoded decodeFitting(const Bytes& bytes, int maxSide, const ImageLimits& limits = {}) const {
        Decoded decoded = decode(bytes, limits);
        if (auto* image = std::get_if<RgbaImage>(&decoded)) return scaledToFit(std::move(*image), maxSide);
        return decoded;
    }
    virtual Encoded encodePng(const RgbaImage& image) const = 0;
};

}  // namespace vel

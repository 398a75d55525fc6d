#pragma once

#include <optional>

#include "base/Crypto.h"
#include "platform/linux/capture/X11FrameGrabber.h"

namespace vel {

// A Live view picture as JPEG (TurboJPEG, 4:2:0) at a quality of 0-100;
// nullopt when the encoder refuses it.
std::optional<Bytes> encodePreviewJpeg(const BgrxPicture& picture, int quality);

}  // namespace vel

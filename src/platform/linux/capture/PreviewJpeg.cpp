#include "platform/linux/capture/PreviewJpeg.h"

#include <turbojpeg.h>

namespace vel {

std::optional<Bytes> encodePreviewJpeg(const BgrxPicture& picture, int quality) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4)
        return std::nullopt;
    tjhandle handle = tjInitCompress();
    if (!handle) return std::nullopt;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, picture.pixels.data(), picture.width, picture.width * 4, picture.height,
                               TJPF_BGRX, &out, &size, TJSAMP_420, quality, 0);
    std::optional<Bytes> jpeg;
    if (rc == 0 && out) jpeg.emplace(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

}  // namespace vel

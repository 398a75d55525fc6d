#pragma once

// What the portal tests compare of a GNOME desktop's screen: the colours a
// picture shows where the tests' native window covers the screen, a picture
// made smaller as any fair scaling makes it, how far one picture is from
// another over that window, and the compositor's own picture of the screen.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drawing/RgbaImage.h"
#include "platform/linux/portal/PipeWireFrames.h"
#include "support/ImageColours.h"
#include "support/PipeWireSource.h"
#include "support/QtTestLoop.h"
#include "support/WaylandSession.h"

namespace vel::test {

// click-logger.py's own colour.
inline constexpr unsigned long nativeColour = 0x336699;

inline bool near(unsigned long a, unsigned long b, int within) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > within)
            return false;
    }
    return true;
}

inline unsigned long bgrxAt(const BgrxPicture& picture, int x, int y) {
    const std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
    return (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[0];
}

struct Colours {
    int native = 0, black = 0, all = 0;
    bool nativeCovers() const { return native > all / 2 && black < all / 50; }
};

inline Colours coloursOf(int width, int height, const std::function<unsigned long(int, int)>& colourAt) {
    Colours seen;
    for (int y = 10; y < height; y += 20) {
        for (int x = 10; x < width; x += 20) {
            const unsigned long colour = colourAt(x, y);
            seen.native += near(colour, nativeColour, 16) ? 1 : 0;
            seen.black += colour == 0 ? 1 : 0;
            ++seen.all;
        }
    }
    return seen;
}

// The native window covers the screen: its colour, never black,
// wherever the program's main window (shown at launch, and in the
// picture: the whole screen is shared) leaves it.
inline Colours coloursOf(const RgbaImage& image) {
    return coloursOf(image.width, image.height, [&](int x, int y) { return colourAt(image, x, y); });
}
inline Colours coloursOf(const BgrxPicture& picture) {
    return coloursOf(picture.width, picture.height, [&](int x, int y) { return bgrxAt(picture, x, y); });
}

// `picture` at `width` x `height`, each pixel the plain average of the
// pixels it covers: what a frame made smaller should nearly be, whatever
// filter the program scales with.
inline BgrxPicture areaAverage(const BgrxPicture& picture, int width, int height) {
    BgrxPicture smaller{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        const int top = y * picture.height / height;
        const int bottom = std::max(top + 1, (y + 1) * picture.height / height);
        for (int x = 0; x < width; ++x) {
            const int left = x * picture.width / width;
            const int right = std::max(left + 1, (x + 1) * picture.width / width);
            long sums[4] = {};
            for (int sy = top; sy < bottom; ++sy) {
                const std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(sy) * picture.width * 4;
                for (int sx = left; sx < right; ++sx)
                    for (int c = 0; c < 4; ++c) sums[c] += row[sx * 4 + c];
            }
            const long count = static_cast<long>(bottom - top) * (right - left);
            std::uint8_t* out = smaller.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>((sums[c] + count / 2) / count);
        }
    }
    return smaller;
}

struct Difference {
    double mean = 0;  // per channel, 0..255
    long counted = 0;
};

// How far `seen` is, channel by channel, from the compositor's picture
// of the same size wherever the compositor shows the native window.
inline Difference differenceOverNative(const RgbaImage& seen, const BgrxPicture& shown) {
    Difference result;
    for (int y = 0; y < seen.height; ++y) {
        for (int x = 0; x < seen.width; ++x) {
            if (!near(bgrxAt(shown, x, y), nativeColour, 16)) continue;
            const std::uint8_t* a = seen.at(x, y);
            const std::uint8_t* b = shown.pixels.data() + (static_cast<std::size_t>(y) * seen.width + x) * 4;
            result.mean += std::abs(a[0] - b[2]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[0]);
            ++result.counted;
        }
    }
    if (result.counted > 0) result.mean /= 3.0 * static_cast<double>(result.counted);
    return result;
}

// The screen of a GNOME `session` as the compositor itself shows it, once
// it satisfies `wanted`: a screen cast of mutter's own, apart from the one
// the portal hands the program, read over the PipeWire daemon at `socket`
// for as long as this takes and then closed (while it runs, a stream mutter
// had already started gives a newly linked reader no pictures).
inline std::optional<BgrxPicture> compositorPicture(WaylandSession& session, const std::string& socket,
                                                    const std::function<bool(const BgrxPicture&)>& wanted) {
    ChildProcess cast;
    if (!session.startAsUser(cast,
                             {"/usr/bin/python3", (session.folder() / "tools" / "mutter-screencast.py").string()})) {
        ADD_FAILURE() << "mutter-screencast.py could not be started";
        return std::nullopt;
    }
    std::optional<BgrxPicture> found;
    if (!runLoopUntil(
            [&] {
                cast.drain(0);
                const std::size_t at = cast.out().find("node ");
                return at != std::string::npos && cast.out().find('\n', at) != std::string::npos;
            },
            30)) {
        ADD_FAILURE() << "mutter made no second stream: " << cast.out();
    } else {
        const std::string out = cast.out();
        const auto own = static_cast<std::uint32_t>(std::stoul(out.substr(out.find("node ") + 5)));
        std::string error;
        const std::unique_ptr<PipeWireFrames> frames =
            PipeWireFrames::open(PrivatePipeWire::connectTo(socket), own, error);
        if (!frames) {
            ADD_FAILURE() << "the compositor's stream could not be read: " << error;
        } else if (!runLoopUntil(
                       [&] {
                           const PipeWireFrames::Picture latest = frames->latest();
                           if (latest.picture && wanted(*latest.picture)) found = *latest.picture;
                           return found.has_value();
                       },
                       30)) {
            ADD_FAILURE() << "the compositor never showed what was wanted; its stream: " << frames->format();
        }
    }
    cast.signal(SIGTERM, 10);
    return found;
}

}  // namespace vel::test

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/capture/X11FrameGrabber.h"

namespace vel {

// Reads one video node of a PipeWire remote (the screen a desktop portal
// hands over) on a thread of PipeWire's own, and keeps the newest picture at
// the stream's own size as B, G, R, unused. It offers the packed 32-bit
// formats a compositor without a GPU gives (BGRx, BGRA, RGBx, RGBA; the
// others in B, G, R order once copied) in memory the process can map (shared
// memory, memfd), never DMA-BUF. Any thread.
class PipeWireFrames {
public:
    struct Picture {
        std::shared_ptr<const BgrxPicture> picture;
        // Counts pictures from 1; 0 before the first.
        std::uint64_t sequence = 0;
    };

    // Connects over `fd` (taken, closed on failure too) and reads `node`;
    // null with `error` said when PipeWire refuses at once.
    static std::unique_ptr<PipeWireFrames> open(int fd, std::uint32_t node, std::string& error);
    ~PipeWireFrames();
    PipeWireFrames(const PipeWireFrames&) = delete;
    PipeWireFrames& operator=(const PipeWireFrames&) = delete;

    // The first picture after `after`, waiting at most `seconds`; nullopt
    // when none came in time or the stream ended.
    std::optional<Picture> next(std::uint64_t after, double seconds);
    Picture latest() const;
    // The stream ended or failed: no more pictures come.
    bool ended() const;
    // Why it ended, as PipeWire said: the stream's last states and error,
    // or the remote's failure; "" while it runs.
    std::string endReason() const;
    // The format agreed on ("BGRx 1920x1080"), or "" before.
    std::string format() const;
    // Milliseconds PipeWire's thread spent copying the latest picture out
    // of its buffer.
    double copyMilliseconds() const;

private:
    struct State;
    explicit PipeWireFrames(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A picture scaled to `width` (its proportions kept) by averaging the source
// pixels each target pixel covers; the same picture when it is no wider.
BgrxPicture scaledPicture(const BgrxPicture& source, int width);

// Whether every pixel is pure black: what a screen read back without its
// contents gives.
bool allBlack(const BgrxPicture& picture);

}  // namespace vel

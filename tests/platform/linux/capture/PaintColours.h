#pragma once

namespace vel {

// The 0xRRGGBB colours the capture tests paint their stand-in windows with:
// far enough apart that JPEG's small shifts never turn one into another.
inline constexpr unsigned long blue = 0x3366CC;
inline constexpr unsigned long orange = 0xFF8800;
inline constexpr unsigned long magenta = 0xFF00FF;

}  // namespace vel

// The mode word of a frame: the format named in the status line, the pixel format of the
// data, and three row-layout flags for the 16-bit formats.
#pragma once
#include <cstdint>

enum PixelFormat : uint32_t { ARGB0565 = 0, ARGB1555 = 1, ARGB4444 = 2, ARGB8888 = 3 };

constexpr uint32_t FrameOddRows = 0x100;        // output starts at texture row 1
constexpr uint32_t FrameAlternateRows = 0x200;  // one texture row skipped after each output row
constexpr uint32_t FrameRepeatRows = 0x400;     // each source row used for two output rows

constexpr uint32_t DisplayFormatOf(uint32_t frameMode) { return frameMode & 0xF; }
constexpr uint32_t PixelFormatOf(uint32_t frameMode) { return (frameMode >> 4) & 0xF; }

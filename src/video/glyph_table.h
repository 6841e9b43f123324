// The overlay font image: 8 rows of 16 cells of 8 x 8 texels for the codes 32 to 159.
#pragma once
#include <cstdint>

constexpr int32_t GlyphTableWidth = 128;   // texels
constexpr int32_t GlyphTableHeight = 64;
constexpr int32_t GlyphCellSize = 8;
constexpr int32_t GlyphFirstCode = 32;
constexpr int32_t GlyphLastCode = 159;
constexpr int32_t NarrowSpaceCode = 158;   // drawn at half width
constexpr int32_t LineCloseCode = 159;     // the box's right margin after the last character

constexpr uint32_t GlyphBox = 0x80000000u;    // black at half opacity, behind the text
constexpr uint32_t GlyphInk = 0xFFFFFFFFu;    // opaque white
constexpr uint32_t GlyphClear = 0x00000000u;  // fully transparent (closing column only)

// ARGB texels, row by row from the top: 128 x 64 = 8192 texels, 32768 bytes.
extern const uint32_t (&GlyphTable)[GlyphTableHeight * GlyphTableWidth];

// The 5 x 5 ink design of a printable code (32-126), one string of five rows of five
// characters ('#' ink, '.' none) separated by spaces; null for any other code.
const char* GlyphDesign(int32_t code);

// Text messages from the PSP are printed as they come: any bytes at any pen position must
// lay out without leaving the quad list and with every quad on a glyph cell.
#include <cstdint>
#include <cstring>

#include "common/overlay_text.h"
#include "video/debug_font.h"
#include "video/glyph_table.h"
#include "video/text_quads.h"

namespace {
// The overlay's text list, printed into through the sink as in the program.
TextQuadList TextQuads;
const OverlayTextSink TextQuadsSink = {
    [](void*, int x, int y, const char* text) { PrintText(TextQuads, x, y, text); }, nullptr};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetOverlayTextSink(&TextQuadsSink);
  if (size < 4) return 0;
  const int x = int16_t(data[0] | data[1] << 8);
  const int y = int16_t(data[2] | data[3] << 8);
  char text[2048];
  const size_t n = std::min(size - 4, sizeof text - 1);
  std::memcpy(text, data + 4, n);
  text[n] = '\0';
  for (int pass = 0; pass < 3; pass++) DebugFontPrint(x, y, "%s", text);
  DrawAndEmptyTextQuads(TextQuads, [](const QuadVertex* v, const uint16_t* idx, int32_t count) {
    if (count < 0 || count > TextQuadCapacity) __builtin_trap();
    for (int32_t j = 0; j < count; j++) {
      const float u = v[4 * j].u * 256.0f, t = v[4 * j].v * 256.0f;
      if (u < 1.0f || u > 241.0f || t < 1.0f || t > 113.0f) __builtin_trap();
      if (idx[6 * j] != 4 * j) __builtin_trap();
    }
  });
  return 0;
}

#include "video/text_quads.h"

#include <cstring>

#include "video/glyph_table.h"

TextQuadList::TextQuadList() {
  for (QuadVertex& v : vertices) v = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  for (int32_t j = 0; j < TextQuadCapacity; j++) {
    const uint16_t first = uint16_t(4 * j);
    uint16_t* q = indices + 6 * j;
    q[0] = first;
    q[1] = uint16_t(first + 1);
    q[2] = uint16_t(first + 2);
    q[3] = uint16_t(first + 3);
    q[4] = uint16_t(first + 2);
    q[5] = uint16_t(first + 1);
  }
}

void SetTextScale(TextQuadList& list, int32_t factor) {
  std::lock_guard<std::mutex> hold(list.lock);
  list.scale = factor >= 1 && factor <= MaxTextScale ? factor : 1;
}

void AppendTextQuad(TextQuadList& list, int32_t code, int32_t px, int32_t py) {
  if (list.count >= TextQuadCapacity) return;
  // Codes without a cell would sample texels that hold no glyph: they show nothing.
  if (code < GlyphFirstCode || code > GlyphLastCode) return;
  const int32_t index = code - GlyphFirstCode;
  const int32_t column = index % 16;
  const int32_t row = index / 16;
  const float w = float(TextAdvance(code) * list.scale);
  // The cell's top-left 6 x 7 texels of the 128 x 128 texture. Drawn 1:1, the quad lies on
  // whole pixels and its corners on texel centres, so that point sampling gives one texel per
  // pixel. Drawn k times larger, that would put every other pixel on a texel edge, where
  // rounding picks either neighbour: the quad moves half a pixel up and left and its corners
  // go to the texel edges, so each texel covers exactly k x k pixel centres.
  const int32_t k = list.scale;
  const float edge = k > 1 ? 0.0f : 1.0f;  // in 256ths: half a texel of the 128-texel texture
  const float shift = k > 1 ? 0.5f : 0.0f;
  const float left = (float(16 * column) + edge) / 256.0f;
  const float right = (float(16 * column + 12) + edge) / 256.0f;
  const float top = (float(16 * row) + edge) / 256.0f;
  const float bottom = (float(16 * row + 14) + edge) / 256.0f;
  const float x = float(px * k) - shift;
  const float y = float(py * k) - shift;
  const float h = float(TextLineHeight * k);
  QuadVertex* v = list.vertices + 4 * list.count;
  v[0].x = x;     v[0].y = y;     v[0].u = left;  v[0].v = top;
  v[1].x = x + w; v[1].y = y;     v[1].u = right; v[1].v = top;
  v[2].x = x;     v[2].y = y + h; v[2].u = left;  v[2].v = bottom;
  v[3].x = x + w; v[3].y = y + h; v[3].u = right; v[3].v = bottom;
  list.count++;
}

void AppendText(TextQuadList& list, int32_t x, int32_t y, const char* text) {
  int32_t px = x;
  int32_t py = y;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    const int32_t c = *p;
    AppendTextQuad(list, c, px, py);
    if (c == '\n') {
      AppendTextQuad(list, LineCloseCode, px, py);
      px = x;
      py += TextLineHeight;
    } else {
      px += TextAdvance(c);
    }
  }
  AppendTextQuad(list, LineCloseCode, px, py);
}

namespace {

// Adds a text to a row (lock held by the caller).
void AppendRowText(TextQuadList& list, OverlayRow row, const char* text) {
  const int32_t r = int32_t(row);
  if (r < 0 || r >= OverlayRowCount) return;
  int32_t& length = list.rowLength[r];
  char* bytes = list.rows[r];
  if (length > 0 && length < OverlayRowBytes - 1) bytes[length++] = '\n';
  for (const char* p = text; *p && length < OverlayRowBytes - 1; p++) bytes[length++] = *p;
  bytes[length] = '\0';
}

}  // namespace

void PrintRowText(TextQuadList& list, OverlayRow row, const char* text) {
  std::lock_guard<std::mutex> hold(list.lock);
  AppendRowText(list, row, text);
}

void AppendRows(TextQuadList& list) {
  int32_t y = 0;
  for (int32_t r = 0; r < OverlayRowCount; r++) {
    if (list.rowLength[r] == 0) continue;
    const char* text = list.rows[r];
    AppendText(list, 0, y, text);
    y += TextLineHeight;
    for (const char* p = text; *p; p++) y += *p == '\n' ? TextLineHeight : 0;
    list.rowLength[r] = 0;
    list.rows[r][0] = '\0';
  }
}

bool TakeTextQuads(TextQuadList& list, TextQuadSnapshot& snapshot) {
  std::lock_guard<std::mutex> hold(list.lock);
  AppendRows(list);
  const size_t bytes = sizeof(QuadVertex) * 4 * size_t(list.count);
  const bool changed = list.count != snapshot.count ||
                       std::memcmp(list.vertices, snapshot.vertices, bytes) != 0;
  if (changed) {
    std::memcpy(snapshot.vertices, list.vertices, bytes);
    snapshot.count = list.count;
  }
  list.count = 0;
  return changed;
}

void PrintText(TextQuadList& list, int32_t x, int32_t y, const char* text) {
  std::lock_guard<std::mutex> hold(list.lock);
  AppendText(list, x, y, text);
}

void PrintStatusLines(TextQuadList& list, const StatusLines& lines) {
  std::lock_guard<std::mutex> hold(list.lock);
  for (int32_t i = 0; i < lines.count && i < StatusLineCapacity; i++) {
    const StatusLine& line = lines.lines[i];
    if (line.inRow) AppendRowText(list, line.row, line.text);
    else AppendText(list, line.x, line.y, line.text);
  }
}

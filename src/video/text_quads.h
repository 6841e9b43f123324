// The overlay text collected in a pass: one textured quad per character box, drawn and
// emptied once per pass. Prints from any thread fill it (PrintText); the main thread draws
// it. The overlay owns one.
#pragma once
#include <cstdint>
#include <mutex>

#include "common/overlay_text.h"
#include "video/quad_vertex.h"
#include "video/status_text.h"

constexpr int32_t TextQuadCapacity = 4096;
constexpr int32_t TextGlyphWidth = 6;    // pixels a character advances the pen
constexpr int32_t TextNarrowWidth = 3;   // the narrow space (code 158)
constexpr int32_t TextLineHeight = 7;
constexpr int32_t TextFormatBytes = 1024;  // one print: at most 1023 characters
constexpr int32_t OverlayRowCount = int32_t(OverlayRow::Count);
constexpr int32_t OverlayRowBytes = 1024;  // the texts of one top-left row in a pass
constexpr int32_t MaxTextScale = 16;

struct TextQuadList {
  TextQuadList();  // z, rhw and the index list, written once

  std::mutex lock;  // held for a whole print and for a whole draw-and-empty
  QuadVertex vertices[TextQuadCapacity * 4];  // guarded by lock
  uint16_t indices[TextQuadCapacity * 6];     // constant after construction
  int32_t count = 0;                          // guarded by lock; quads filled since the last draw
  // Back-buffer pixels per glyph pixel (OverlayFactorForDpi), guarded by lock: texts are laid
  // out in glyph pixels and each box drawn that many times larger.
  int32_t scale = 1;
  // The top-left rows' texts of this pass, laid out when the pass's quads are taken
  // (guarded by lock).
  char rows[OverlayRowCount][OverlayRowBytes] = {};
  int32_t rowLength[OverlayRowCount] = {};
};

// The glyphs' whole factor from the next print on (1 or more; others are taken as 1).
void SetTextScale(TextQuadList& list, int32_t factor);
// Appends one character box at the pen (lock held by the caller). Full lists and codes
// without a cell (outside 32-159) add nothing.
void AppendTextQuad(TextQuadList& list, int32_t code, int32_t px, int32_t py);
// The pen advance of a code: 3 for the narrow space, 6 for everything else.
constexpr int32_t TextAdvance(int32_t code) {
  return code == 158 ? TextNarrowWidth : TextGlyphWidth;
}
// Lays a formatted text out at (x, y) (lock held by the caller).
void AppendText(TextQuadList& list, int32_t x, int32_t y, const char* text);
// The same under the list's lock: one whole print (any thread).
void PrintText(TextQuadList& list, int32_t x, int32_t y, const char* text);
// A pass's status lines, under one hold of the lock (the main thread's, once a pass).
void PrintStatusLines(TextQuadList& list, const StatusLines& lines);

// Adds a text to a top-left row (any thread, under the list's lock): after a line feed when
// the row holds text already. What does not fit the row's bytes is cut off.
void PrintRowText(TextQuadList& list, OverlayRow row, const char* text);
// Lays the rows out from the picture's top-left corner, each filled row on the lines below
// the one above it, and empties them (lock held by the caller).
void AppendRows(TextQuadList& list);

// The quads of the last pass that was drawn, kept by the main thread: a pass whose texts
// give the same quads need not draw again for them.
struct TextQuadSnapshot {
  QuadVertex vertices[TextQuadCapacity * 4];
  int32_t count = 0;
};

// Moves the collected quads into the snapshot and empties the list, under the list's lock.
// True when they differ from the quads the snapshot held.
bool TakeTextQuads(TextQuadList& list, TextQuadSnapshot& snapshot);

// Hands the collected quads to draw(vertices, indices, count) when there are any and
// empties the list, all under the lock.
template <class Draw>
void DrawAndEmptyTextQuads(TextQuadList& list, Draw&& draw) {
  std::lock_guard<std::mutex> hold(list.lock);
  if (list.count > 0) draw(list.vertices, list.indices, list.count);
  list.count = 0;
}

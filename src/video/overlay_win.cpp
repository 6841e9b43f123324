/*
 * Uploads the glyph image into a Direct3D 9 texture and draws the printed text from it as
 * alpha-blended quads. Text from the print calls gathers in texts_, which has its own lock;
 * Collect moves it into collected_, and Draw reads that snapshot, so printing can go on during a
 * draw. Start must succeed before Draw shows anything, and Collect must run before Draw for new
 * text to appear.
 */
#include "video/overlay_win.h"

#include <cstring>

#include "video/glyph_table.h"
#include "video/text_quads.h"

namespace {
constexpr char ErrorPart[] = "DebugFont";  // the part named in its error boxes
}  // namespace

bool Overlay::Start(ScreenDevice& screen, ErrorReason& why) {
  IDirect3DDevice9* device = screen.GetDevice();
  // Without a device, E_POINTER stands in for the result, so both failures leave through the same
  // branch.
  HRESULT hr = device ? device->CreateTexture(128, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                              &fontTexture_, nullptr)
                      : E_POINTER;
  if (FAILED(hr) || !fontTexture_) {
    fontTexture_ = nullptr;
    why = {ErrorPart, 0, uint32_t(hr)};
    return false;
  }
  D3DLOCKED_RECT locked = {};
  // A managed texture takes a plain lock; only the glyph rows are written.
  const RECT glyphRows = {0, 0, GlyphTableWidth, GlyphTableHeight};
  if (SUCCEEDED(fontTexture_->LockRect(0, &locked, &glyphRows, 0)) && locked.pBits) {
    const int32_t rowBytes = GlyphTableWidth * int32_t(sizeof(uint32_t));
    // Pitch is in bytes and may exceed the 512 of a glyph row, so the rows are copied one by one:
    // row 2 comes from texel 256 and goes to byte 2 * pitch.
    const int32_t pitch = locked.Pitch & ~3;
    if (pitch >= rowBytes) {
      uint8_t* dst = static_cast<uint8_t*>(locked.pBits);
      for (int32_t y = 0; y < GlyphTableHeight; y++) {
        std::memcpy(dst + size_t(y) * pitch, GlyphTable + y * GlyphTableWidth, rowBytes);
      }
    }
    fontTexture_->UnlockRect(0);
  }
  std::lock_guard<std::mutex> hold(texts_.lock);
  texts_.count = 0;
  collected_.count = 0;
  return true;
}

// Static, because the sink holds plain function pointers; the object comes back as the void
// pointer stored beside them.
void Overlay::Print(void* overlay, int x, int y, const char* text) {
  PrintText(static_cast<Overlay*>(overlay)->texts_, x, y, text);
}

void Overlay::PrintRow(void* overlay, OverlayRow row, const char* text) {
  PrintRowText(static_cast<Overlay*>(overlay)->texts_, row, text);
}

void Overlay::PrintStatus(const StatusLines& lines) { PrintStatusLines(texts_, lines); }

bool Overlay::Collect() { return TakeTextQuads(texts_, collected_); }

void Overlay::Draw(ScreenDevice& screen) {
  IDirect3DDevice9* device = screen.GetDevice();
  const int32_t count = collected_.count;
  // An empty list must stop here, since a draw call needs at least one primitive.
  if (count == 0 || !device || !fontTexture_ || !screen.Drawing()) return;
  device->SetTexture(0, fontTexture_);
  // Source-alpha blending lets the half-opaque glyph box darken the picture while the ink covers
  // it fully.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Each quad has four vertices and two triangles: 3 quads give 12 vertices and 6 triangles.
  device->SetFVF(QuadVertexFormat);
  // The indices are constant after the list's construction: read without its lock.
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(4 * count), UINT(2 * count),
                                 texts_.indices, D3DFMT_INDEX16, collected_.vertices,
                                 sizeof(QuadVertex));
}

void Overlay::Stop() {
  if (fontTexture_) {
    fontTexture_->Release();
    // With the pointer cleared, a second Stop does nothing and Draw returns early.
    fontTexture_ = nullptr;
  }
}

// The overlay text's font texture and its drawing.
#pragma once
#include "common/message_box.h"
#include "common/overlay_text.h"
#include "video/text_quads.h"
#include "video/screen_device_win.h"

class Overlay {
 public:
  // Makes the font texture on the screen's device and empties the text list. On failure
  // nothing is left and why says so ("DebugFont Error0 (0x%08X)").
  bool Start(ScreenDevice& screen, ErrorReason& why);
  void Stop();
  // Where any part's texts go into the list (from any thread), while the overlay lives.
  const OverlayTextSink* Sink() const { return &sink_; }
  // The glyphs' whole factor (OverlayFactorForDpi) from the next print on.
  void SetScale(int32_t factor) { SetTextScale(texts_, factor); }
  // The main thread's status lines of this pass, straight into the text list.
  void PrintStatus(const StatusLines& lines);
  // Once a pass: takes the texts printed since the last call (from any thread) as the ones
  // to draw, and empties the list. True when they differ from those taken before.
  bool Collect();
  // Draws the texts last collected, inside the scene.
  void Draw(ScreenDevice& screen);

 private:
  static void Print(void* overlay, int x, int y, const char* text);
  static void PrintRow(void* overlay, OverlayRow row, const char* text);

  IDirect3DTexture9* fontTexture_ = nullptr;  // main thread
  TextQuadList texts_;                        // its own lock: printed by any thread
  TextQuadSnapshot collected_;                // main thread: the texts of the pass to draw
  const OverlayTextSink sink_ = {Print, this, PrintRow};
};

// Whether a main-loop pass draws and presents: only when something on the screen would
// change. Otherwise it skips Clear, the draws and Present (the window keeps its picture:
// the swap chain copies, and a window that was not touched shows what was presented last).
#pragma once
#include <cstdint>

// A pass that has drawn nothing for this many passes draws all the same (about twice a
// second at 60 passes a second): a damage the program was not told of heals by itself, and a
// device lost while nothing changed is noticed by the Present that fails.
constexpr int32_t RedrawAtLeastEveryPasses = 30;

// What changed in a pass, as the pass found it.
struct PassChanges {
  bool pictureConverted;  // the picture texture holds a new conversion
  bool overlayChanged;    // the overlay's texts (status, messages) differ from those drawn
  uint32_t resetCount;    // the device's count of successful resets
};

class Redraw {
 public:
  // The window's picture must be drawn again: resized, exposed, moved between full screen
  // and a frame, blanked, or a setting changed how it is shown.
  void Invalidate() { invalid_ = true; }
  // Whether this pass draws and presents.
  bool Due(const PassChanges& changes);
  // The pass drew and presented on a device reset resetCount times; ok: Present succeeded
  // (after a failed one the next pass draws again).
  void Presented(bool ok, uint32_t resetCount);
  // The pass did not draw.
  void Skipped() { passesSinceDraw_++; }

 private:
  bool invalid_ = true;     // nothing was presented yet
  bool lastFailed_ = false;
  uint32_t resetCount_ = 0;  // the device's resets at the last draw
  int32_t passesSinceDraw_ = 0;
};

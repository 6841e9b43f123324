// The PSP pad state that UpdatePad maps (pad_mapping.cpp) and the input reader hands to the
// link. Its owner's thread only (the input reader's in the program).
#pragma once
#include <cstdint>

struct PadStateRecord {
  uint32_t padButtons = 0;  // PSP button word
  int32_t padAnalogX = 128;  // 0 to 255, 128 = centre
  int32_t padAnalogY = 128;
};

void SetPadButtons(PadStateRecord& pad, uint32_t buttons);
void SetPadAnalog(PadStateRecord& pad, int32_t x, int32_t y);
// No button, the stick centred.
void ResetPadState(PadStateRecord& pad);

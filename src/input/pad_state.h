// The PSP pad state that UpdatePad maps and the main loop hands to SendPadState. Main
// thread only.
#pragma once
#include <cstdint>

struct PadStateRecord {
  uint32_t padButtons;  // PSP button word
  int32_t padAnalogX;   // 0 to 255, 128 = centre
  int32_t padAnalogY;
};

extern PadStateRecord PadState;

void SetPadButtons(uint32_t buttons);
void SetPadAnalog(int32_t x, int32_t y);
// No button, the stick centred.
void ResetPadState();

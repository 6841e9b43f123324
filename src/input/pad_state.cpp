#include "input/pad_state.h"

PadStateRecord PadState = {0, 128, 128};

void SetPadButtons(uint32_t buttons) { PadState.padButtons = buttons; }

void SetPadAnalog(int32_t x, int32_t y) {
  PadState.padAnalogX = x & 0xFF;
  PadState.padAnalogY = y & 0xFF;
}

void ResetPadState() { PadState = {0, 128, 128}; }

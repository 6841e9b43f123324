/*
 * Stores buttons unchanged but only the low 8 bits of each axis: 256 becomes 0.
 */
#include "input/pad_state.h"

void SetPadButtons(PadStateRecord& pad, uint32_t buttons) { pad.padButtons = buttons; }

void SetPadAnalog(PadStateRecord& pad, int32_t x, int32_t y) {
  pad.padAnalogX = x & 0xFF;
  pad.padAnalogY = y & 0xFF;
}

void ResetPadState(PadStateRecord& pad) { pad = PadStateRecord{}; }

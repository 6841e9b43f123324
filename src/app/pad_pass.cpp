#include "app/pad_pass.h"

#include "input/input_devices.h"
#include "input/pad_mapping.h"
#include "input/pad_state.h"
#include "link/commands.h"

void PadPass(InputDevices& input) {
  input.Poll();
  UpdatePad(input);
  SendPadState(PadState.padButtons, PadState.padAnalogX, PadState.padAnalogY);
}

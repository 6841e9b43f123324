#include "app/pad_pass.h"

#include "input/input_devices.h"
#include "input/pad_mapping.h"
#include "input/pad_state.h"
#include "link/link_thread.h"

void PadPass(InputDevices& input, PadStateRecord& pad, Link& link) {
  input.Poll();
  UpdatePad(input, pad);
  link.SendPadState(pad.padButtons, pad.padAnalogX, pad.padAnalogY);
}

// Keyboard and joystick to the PSP pad state.
#pragma once
#include "input/input_devices.h"

void UpdatePad(InputDevices& input);

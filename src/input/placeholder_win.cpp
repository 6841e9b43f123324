// Until the input devices land: no device, no pad input.
#include "input/input_devices.h"
#include "input/pad_mapping.h"

InputDevices mainInput;
bool InputDevices::Init(void*, bool) { return true; }
void InputDevices::Release() {}
void InputDevices::Poll() {}
void InputDevices::HandleMessage(uint32_t, uintptr_t) {}
uint32_t InputDevices::GetJoyButtons(int32_t) { return 0; }
void UpdatePad(InputDevices&) {}

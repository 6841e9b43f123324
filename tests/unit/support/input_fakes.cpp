// The platform calls of InputDevices (DirectInput) do nothing natively but record Poll;
// the tests fill the state records directly. SetPadButtons / SetPadAnalog stand in for the
// link's pad state and ShowJoyStatus for the Joy page's status box.
#include "support/input_fakes.h"

#include "input/input_devices.h"
#include "link/commands.h"
#include "settings/settings_state.h"

namespace input_fakes {
std::vector<uint32_t> padButtons;
std::vector<PadAnalog> padAnalog;
std::vector<std::string> joyStatusTexts;
std::vector<const InputDevices*> polled;
void Reset() {
  padButtons.clear();
  padAnalog.clear();
  joyStatusTexts.clear();
  polled.clear();
}
}  // namespace input_fakes

bool InputDevices::Init(void* w, bool inBackground) {
  ResetState(w, inBackground);
  return true;
}
void InputDevices::Release() {}
void InputDevices::Poll() { input_fakes::polled.push_back(this); }
void InputDevices::HandleMessage(uint32_t, uintptr_t) {}

// Weak, so that a test which links the real pad state or status box gets the real one.
__attribute__((weak)) void SetPadButtons(uint32_t buttons) {
  input_fakes::padButtons.push_back(buttons);
}
__attribute__((weak)) void SetPadAnalog(int32_t x, int32_t y) {
  input_fakes::padAnalog.push_back({x, y});
}
__attribute__((weak)) void ShowJoyStatus(const char* text) {
  input_fakes::joyStatusTexts.emplace_back(text);
}

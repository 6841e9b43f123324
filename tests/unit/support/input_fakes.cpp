// The platform calls of InputDevices (DirectInput) do nothing natively but record Poll (and
// run what a test gives it); the tests fill the state records directly. StatusSink records
// what would go to the Joy page's status box.
#include "support/input_fakes.h"

#include "input/input_devices.h"
#include "input/pad_mapping.h"

namespace input_fakes {
std::vector<std::string> joyStatusTexts;
std::vector<const InputDevices*> polled;
std::function<void(InputDevices&)> onPoll;
void Reset() {
  joyStatusTexts.clear();
  polled.clear();
  onPoll = nullptr;
}
JoyStatusSink StatusSink() {
  return {[](void*, const char* text) { joyStatusTexts.emplace_back(text); }, nullptr};
}
}  // namespace input_fakes

bool InputDevices::Init(void* w, bool inBackground, ErrorReason&) {
  ResetState(w, inBackground);
  return true;
}
void InputDevices::Release() {}
void InputDevices::Poll() {
  input_fakes::polled.push_back(this);
  if (input_fakes::onPoll) input_fakes::onPoll(*this);
}
void InputDevices::HandleMessage(uint32_t, uintptr_t) {}

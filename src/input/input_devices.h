// The DirectInput owner: keyboard and joysticks, polled once per pass.
#pragma once
#include <cstdint>

class InputDevices {
 public:
  bool Init(void* window, bool background);
  void Release();
  void Poll();
  void HandleMessage(uint32_t message, uintptr_t wParam);
  // Bit k set while button k of joystick n is held; 0 when there is no joystick n.
  uint32_t GetJoyButtons(int32_t n);
};

extern InputDevices mainInput;

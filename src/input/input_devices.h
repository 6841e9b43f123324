// The DirectInput owner: keyboard and joysticks, polled once per pass.
#pragma once
#include <cstdint>

class InputDevices {
 public:
  bool Init(void* window, bool background);
  void Release();
  void Poll();
  void HandleMessage(uint32_t message, uintptr_t wParam);
};

extern InputDevices mainInput;

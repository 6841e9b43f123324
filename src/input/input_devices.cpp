#include "input/input_devices.h"

#include <cstring>

InputDevices mainInput;

void InputDevices::SetNeutral(JoyState& state) {
  std::memset(&state, 0, sizeof state);
  for (uint32_t& pov : state.rgdwPOV) pov = PovCentred;
}

void InputDevices::ResetState(void* cooperativeWindow, bool inBackground) {
  joyCount = 0;
  background = inBackground ? 1 : 0;
  window = cooperativeWindow;
  SetNeutral(neutralState);
  std::memset(keyState, 0, sizeof keyState);
  std::memset(joyIdentities, 0, sizeof joyIdentities);
}

void InputDevices::ClearState() {
  std::memset(keyState, 0, sizeof keyState);
  for (JoyState& state : joyStates) SetNeutral(state);
}

int32_t InputDevices::FindIdentity(const DeviceIdentity& id) const {
  for (int32_t i = 0; i < joyCount && i < MaxJoysticks; i++) {
    if (std::memcmp(joyIdentities[i].bytes, id.bytes, sizeof id.bytes) == 0) return i;
  }
  return -1;
}

void InputDevices::TakeJoystick(const DeviceIdentity& id) {
  if (JoySlotsFull()) return;
  joyIdentities[joyCount] = id;
  joyCount++;
}

int32_t InputDevices::IsKeyDown(uint32_t code) const {
  // Code 0 is the key assignment's "no key"; codes beyond the table are never down.
  if (code == 0 || code >= KeyStateBytes) return 0;
  return (keyState[code] & 0x80) ? 1 : 0;
}

const JoyState& InputDevices::GetJoyState(int32_t n) const {
  if (n < 0 || n >= joyCount || n >= MaxJoysticks) return neutralState;
  return joyStates[n];
}

uint32_t InputDevices::GetJoyButtons(int32_t n) const {
  if (n < 0 || n >= joyCount || n >= MaxJoysticks) return 0;
  uint32_t buttons = 0;
  for (int k = 0; k < 32; k++) {
    if (joyStates[n].rgbButtons[k] & 0x80) buttons |= uint32_t(1) << k;
  }
  return buttons;
}

DirectionFlags InputDevices::GetPovDirection(int32_t n, int32_t hat) const {
  if (n < 0 || n >= joyCount || n >= MaxJoysticks || hat < 0 || hat > 3) return 0;
  // Exact compass points only; centred and in-between angles are no direction.
  switch (joyStates[n].rgdwPOV[hat]) {
    case 0: return DirectionUp;
    case 4500: return DirectionUp | DirectionRight;
    case 9000: return DirectionRight;
    case 13500: return DirectionRight | DirectionDown;
    case 18000: return DirectionDown;
    case 22500: return DirectionDown | DirectionLeft;
    case 27000: return DirectionLeft;
    case 31500: return DirectionLeft | DirectionUp;
    default: return 0;
  }
}

namespace {
// Strict comparisons: a value of exactly +-threshold is no direction. Positive y is down.
// Compared in 64 bits so that a threshold of INT32_MIN cannot overflow on negation.
DirectionFlags StickDirection(int32_t x, int32_t y, int32_t threshold) {
  const int64_t t = threshold;
  DirectionFlags d = 0;
  if (x > t) d |= DirectionRight;
  if (x < -t) d |= DirectionLeft;
  if (y > t) d |= DirectionDown;
  if (y < -t) d |= DirectionUp;
  return d;
}
}  // namespace

DirectionFlags InputDevices::GetAxisDirection(int32_t n, int32_t threshold) const {
  if (n < 0 || n >= joyCount || n >= MaxJoysticks) return 0;
  return StickDirection(joyStates[n].lX, joyStates[n].lY, threshold);
}

DirectionFlags InputDevices::GetRotDirection(int32_t n, int32_t threshold) const {
  if (n < 0 || n >= joyCount || n >= MaxJoysticks) return 0;
  return StickDirection(joyStates[n].lRx, joyStates[n].lRy, threshold);
}

#include "input/input_devices.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

void InputDevices::NoteJoystickFault(const ErrorReason& why) {
  if (!joyFault.Due()) joyFault.Put(why);  // the first one is told
}

bool InputDevices::TakeJoystickFault(ErrorReason& why) { return joyFault.Take(why); }

bool ApplyKeyChange(uint8_t (&keys)[KeyStateBytes], const DeviceChange& change) {
  if (change.offset >= KeyStateBytes) return false;
  keys[change.offset] = uint8_t(change.data & 0x80);
  return true;
}

bool ApplyJoyChange(JoyState& state, const DeviceChange& change) {
  constexpr uint32_t buttons = offsetof(JoyState, rgbButtons);
  if (change.offset >= sizeof(JoyState)) return false;
  if (change.offset >= buttons) {
    state.rgbButtons[change.offset - buttons] = uint8_t(change.data & 0x80);
    return true;
  }
  if (change.offset % 4 != 0) return false;  // the words before the buttons are aligned
  const uint32_t value = change.data;
  std::memcpy(reinterpret_cast<uint8_t*>(&state) + change.offset, &value, sizeof value);
  return true;
}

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
  std::memset(joyProducts, 0, sizeof joyProducts);
  std::memset(joyNames, 0, sizeof joyNames);
  std::memset(joyPolled, 0, sizeof joyPolled);
  joyFault.Clear();
}

void InputDevices::ClearState() {
  std::memset(keyState, 0, sizeof keyState);
  for (JoyState& state : joyStates) SetNeutral(state);
}


namespace {

bool SameIdentity(const DeviceIdentity& a, const DeviceIdentity& b) {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

}  // namespace

void InputDevices::TakeJoystick(const DeviceIdentity& id, const DeviceIdentity& product,
                                const char* name) {
  if (JoySlotsFull()) return;
  joyIdentities[joyCount] = id;
  joyProducts[joyCount] = product;
  std::snprintf(joyNames[joyCount], JoyNameBytes, "%s", name ? name : "");
  joyCount++;
}

int32_t InputDevices::FindReturningSlot(const DeviceIdentity& product, const char* name,
                                        const DeviceIdentity* attached,
                                        int32_t attachedCount) const {
  if (!name) name = "";
  for (int32_t i = 0; i < joyCount && i < MaxJoysticks; i++) {
    if (!SameIdentity(joyProducts[i], product)) continue;
    if (std::strncmp(joyNames[i], name, JoyNameBytes - 1) != 0) continue;
    bool stillAttached = false;
    for (int32_t k = 0; k < attachedCount && !stillAttached; k++) {
      stillAttached = SameIdentity(attached[k], joyIdentities[i]);
    }
    if (!stillAttached) return i;
  }
  return -1;
}

int32_t InputDevices::FindIdentity(const DeviceIdentity& id) const {
  for (int32_t i = 0; i < joyCount && i < MaxJoysticks; i++) {
    if (SameIdentity(joyIdentities[i], id)) return i;
  }
  return -1;
}

void InputDevices::RenewJoystick(int32_t slot, const DeviceIdentity& id) {
  if (slot < 0 || slot >= joyCount || slot >= MaxJoysticks) return;
  joyIdentities[slot] = id;
}

bool InputDevices::IsKeyDown(uint32_t code) const {
  // Code 0 is the key assignment's "no key"; codes beyond the table are never down.
  if (code == 0 || code >= KeyStateBytes) return false;
  return (keyState[code] & 0x80) != 0;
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

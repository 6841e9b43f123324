/*
 * Turns one key message into at most one hotkey and keeps no state of its own: repeats are told by
 * a bit of the message itself, tested before anything else.
 */
#include "input/hot_keys.h"

namespace {
// The message and virtual-key numbers of winuser.h.
constexpr uint32_t KeyDown = 0x0100;     // WM_KEYDOWN
constexpr uint32_t SysKeyDown = 0x0104;  // WM_SYSKEYDOWN: with Alt held, or F10
constexpr uintptr_t KeyWasDown = uintptr_t(1) << 30;

constexpr uintptr_t Return = 0x0D, Escape = 0x1B, F1 = 0x70, F2 = 0x71, F3 = 0x72, F4 = 0x73,
                    F11 = 0x7A, F12 = 0x7B;
}  // namespace

HotKey HotKeyOf(uint32_t message, uintptr_t key, uintptr_t keyData) {
  if (keyData & KeyWasDown) return HotKey::None;
  // System keys end here, so Alt+F4 never reaches the F4 case below and does not change the frame.
  // Enter without Alt comes as KeyDown and is no hotkey.
  if (message == SysKeyDown) return key == Return ? HotKey::FullScreen : HotKey::None;
  if (message != KeyDown) return HotKey::None;
  switch (key) {
    case F1: return HotKey::Status;
    case F2: return HotKey::Stats;
    case F3: return HotKey::Display;
    case F4: return HotKey::Frame;
    case F11: return HotKey::Screenshot;
    case F12: return HotKey::Recording;
    case Escape: return HotKey::Settings;
    default: return HotKey::None;
  }
}

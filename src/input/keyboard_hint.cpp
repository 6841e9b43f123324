/*
 * Decides on each pass whether the overlay hint shows, with the caller's KeyboardHint keeping its
 * start time between passes.
 */
#include "input/keyboard_hint.h"

#include "common/overlay_text.h"
#include "settings/setting_data.h"

bool KeyboardHintDue(KeyboardHint& hint, bool keyEnable, bool mapKeyDown, bool focused,
                     uint32_t nowMs) {
  // Tested before the latch, so keys pressed while input is on do not use up the hint.
  if (keyEnable) return false;
  if (!hint.shown) {
    if (!mapKeyDown || !focused) return false;
    hint.shown = true;
    hint.sinceMs = nowMs;
  }
  // Started at 0xFFFFFF00, at 0x100 it is 512 ms old.
  return nowMs - hint.sinceMs < KeyboardHintMs;  // unsigned: right across a wrap
}

bool KeyMapKeyDown(const InputDevices& input) {
  for (int i = 0; i < PadSlotCount; i++)
    if (input.IsKeyDown(SettingData.keyAssign[i])) return true;
  return false;
}

void KeyboardHintPass(KeyboardHint& hint, bool mapKeyDown, bool onMainWindow, uint32_t nowMs,
                      int32_t pictureHeight) {
  const bool keyDown = onMainWindow && mapKeyDown;
  // Two lines take 14 rows: height 272 prints from 258.
  if (KeyboardHintDue(hint, SettingData.keyEnable != 0, keyDown, onMainWindow, nowMs))
    PrintOverlayText(0, pictureHeight - 7 * KeyboardHintLines, KeyboardHintText);
}

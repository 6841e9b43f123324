// The hint for a new user whose keys do nothing: keyboard input is off by default, so the
// first key of the key map pressed on the main window brings up two overlay lines that say
// so and where to turn it on. It comes up once a run and stays for a few seconds.
#pragma once
#include <cstdint>

#include "input/input_devices.h"

constexpr uint32_t KeyboardHintMs = 8000;  // how long the lines stay
// Two lines, at most 38 characters each so that they fit a turned (272-pixel) picture.
constexpr char KeyboardHintText[] =
    "Keyboard input is off.\n"
    "ESC > Key > tick the box at the bottom";
constexpr int32_t KeyboardHintLines = 2;

struct KeyboardHint {
  bool shown = false;      // it has come up this run (it never comes up again)
  uint32_t sinceMs = 0;    // when it came up
};

// One pass: keyEnable and whether a key of the map is down on the focused main window.
// True while the lines are to show in this pass: from the first such key for
// KeyboardHintMs (the clock may wrap), except while keyboard input is on.
bool KeyboardHintDue(KeyboardHint& hint, bool keyEnable, bool mapKeyDown, bool focused,
                     uint32_t nowMs);

// Whether a key of the current key map (SettingData.keyAssign) is down.
bool KeyMapKeyDown(const InputDevices& input);

// The main loop's pass: decides for the main loop's hint with the settings and whether a key
// of the map is down on the main input (KeyMapKeyDown, as the input reader last read it),
// and prints the lines at the picture's bottom left. onMainWindow: the main window is the
// active window and the settings window is not open (its keys are not for the PSP).
// Main thread only.
void KeyboardHintPass(KeyboardHint& hint, bool mapKeyDown, bool onMainWindow, uint32_t nowMs,
                      int32_t pictureHeight);

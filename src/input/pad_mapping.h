// Keyboard and joystick to the PSP pad state: a button word and two analog bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "input/input_devices.h"
#include "input/pad_state.h"

// Labels of the PSP button word's bits 0..23 (UTF-8; the fillers are never shown).
constexpr int PadButtonNameCount = 24;
extern const char* const PadButtonNames[PadButtonNameCount];

// The Joy Status box's text as last written; the Joy page empties it when it creates and
// destroys its controls so a new box receives the text on the next pass. Main thread only.
constexpr size_t JoyStatusBytes = 2048;
extern char lastJoyStatus[JoyStatusBytes];

// Where the Joy Status text goes: the Joy page's box, set up by the settings window for its
// run. Without a sink (the default) the text goes nowhere. Main thread.
struct JoyStatusSink {
  void (*show)(void* context, const char* text) = nullptr;
  void* context = nullptr;
};
void SetJoyStatusSink(const JoyStatusSink& sink);

// While the settings window is open it holds the pad: UpdatePad leaves the PSP's pad state as
// it was and polls the window's own devices instead, feeding the Joy Status while the Joy
// page is shown. Set by the settings window whenever it opens, changes page or closes (its
// only writer); main thread.
struct PadHold {
  InputDevices* devices = nullptr;  // the settings window's while it is open; null: pad live
  bool joyPageShown = false;
};
void SetPadHold(const PadHold& hold);
bool PadHeld();  // the settings window is open

// Maps what input read into pad: at every change the input reader reads (its thread, under
// its lock; it does not map while the pad is held).
void UpdatePad(InputDevices& input, PadStateRecord& pad);
// Once per main-loop pass: while the pad is held (PadHold) the settings window's devices are
// polled, and the Joy Status written while the Joy page is shown.
void SettingsPadPass();
// Rebuilds the Joy Status text from the settings instance; writes the box only on change.
void UpdateJoyStatus(InputDevices& input);

// The pieces of the mapping, for the Joy page and the tests.
uint32_t PadButtonsFrom(const InputDevices& input);
// One axis value through the analog margin (0..100, 50 = unchanged), then to a stick byte.
int32_t ApplyAnalogMargin(int32_t value, int32_t margin);
int32_t AxisToStickByte(int32_t value);
// Fills text (JoyStatusBytes) with the status lines of joystick n.
void FormatJoyStatus(const InputDevices& input, int32_t n, char* text, size_t textBytes);

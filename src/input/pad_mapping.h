// Keyboard and joystick to the PSP pad state: a button word and two analog bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "input/input_devices.h"
#include "input/pad_state.h"

// Labels of the PSP button word's bits 0..23 (UTF-8; the fillers are never shown).
constexpr int PadButtonNameCount = 24;
extern const char* const PadButtonNames[PadButtonNameCount];

constexpr size_t JoyStatusBytes = 2048;

// Where the Joy Status text goes: the Joy page's box. Without a sink the text goes nowhere.
struct JoyStatusSink {
  void (*show)(void* context, const char* text) = nullptr;
  void* context = nullptr;
};

// While the settings window is open it holds the pad: the PSP keeps its pad state and the
// window's own devices are polled instead, feeding the Joy Status while the Joy page is shown.
// The settings window's own record, brought up to date whenever it opens, changes page or
// closes; the App hands it to the pass. Main thread.
struct PadHold {
  InputDevices* devices = nullptr;  // the settings window's while it is open; null: pad live
  bool joyPageShown = false;
  JoyStatusSink status;             // the Joy page's box
  char* lastStatus = nullptr;       // JoyStatusBytes: the text as last written, the Joy page's
                                    // (emptied when it makes a new box)
};

// Maps what input read into pad: at every change the input reader reads (its thread, under
// its lock; it does not map while the pad is held).
void UpdatePad(InputDevices& input, PadStateRecord& pad);
// Once per main-loop pass: while the pad is held the settings window's devices are polled,
// and the Joy Status written while the Joy page is shown.
void SettingsPadPass(const PadHold& hold);
// Rebuilds the Joy Status text from the settings instance; writes the box only when it differs
// from last (JoyStatusBytes), which it then holds.
void UpdateJoyStatus(const InputDevices& input, const JoyStatusSink& sink, char* last);

// The pieces of the mapping, for the Joy page and the tests.
uint32_t PadButtonsFrom(const InputDevices& input);
// One axis value through the analog margin (0..100, 50 = unchanged), then to a stick byte.
int32_t ApplyAnalogMargin(int32_t value, int32_t margin);
int32_t AxisToStickByte(int32_t value);
// Fills text (JoyStatusBytes) with the status lines of joystick n.
void FormatJoyStatus(const InputDevices& input, int32_t n, char* text, size_t textBytes);

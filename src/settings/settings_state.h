// State of the settings window that other subsystems read (main thread only).
#pragma once
#include <cstddef>
#include <cstdint>

class InputDevices;

extern int32_t settingsOpen;         // 1 while the settings window is open
extern int32_t currentPage;          // the page it shows, 0 = Joy page, -1 = none
extern InputDevices settingsInput;   // the input devices that serve the Joy page

// The text last put into the Joy Status box. The pad mapping writes the box only when its
// text differs from this; the Joy page empties it whenever it builds or removes the box,
// so that a new box gets the text on the next pass.
constexpr size_t JoyStatusBytes = 2048;
extern char lastJoyStatus[JoyStatusBytes];

// Puts text into the Joy page's status box (platform; does nothing while it has no box).
void ShowJoyStatus(const char* text);

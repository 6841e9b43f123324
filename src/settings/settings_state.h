// State of the settings window that other subsystems read (main thread only).
#pragma once
#include <cstdint>

class InputDevices;

extern int32_t settingsOpen;         // 1 while the settings window is open
extern int32_t currentPage;          // the page it shows, 0 = Joy page, -1 = none
extern InputDevices settingsInput;   // the input devices that serve the Joy page (defined with the window)

// Puts text into the Joy page's status box (platform; does nothing while it has no box).
void ShowJoyStatus(const char* text);

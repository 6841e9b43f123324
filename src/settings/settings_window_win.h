// The settings window (ESC): its start-up step, message filter and state.
#pragma once
#include <windows.h>

bool SettingsWindowInit(HWND mainWindow, HINSTANCE instance);
int SettingsFilterMessage(MSG* msg);  // 1 = consumed
int IsSettingsWindowOpen();
// The settings window while it exists, else null (the main window forwards to it).
HWND SettingsWindowHandle();

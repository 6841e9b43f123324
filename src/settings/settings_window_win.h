// The settings window (ESC): its start-up step, message filter and state.
#pragma once
#include <windows.h>

bool SettingsWindowInit(HWND mainWindow, HINSTANCE instance);
int SettingsFilterMessage(MSG* msg);  // 1 = consumed
int IsSettingsWindowOpen();
HWND SettingsWindowHandle();  // null until the window exists

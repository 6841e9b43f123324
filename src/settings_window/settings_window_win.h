// The settings window (ESC): its start-up step, message filter and state.
#pragma once
#include <windows.h>

// What the pages have the main window do at once (the Etc page's aspect and z-order boxes).
// The program sets them before SettingsWindowInit; a null action does nothing.
struct MainWindowActions {
  void (*applyTopMost)() = nullptr;
  void (*blankWindow)() = nullptr;
};
void SetMainWindowActions(const MainWindowActions& actions);

class Link;
// link: where the settings commands go when the window closes.
bool SettingsWindowInit(HWND mainWindow, HINSTANCE instance, Link& link);
// Releases what SettingsWindowInit made (the window if it is open, the fonts, the class).
void SettingsWindowRelease();
int SettingsFilterMessage(MSG* msg);  // 1 = consumed
int IsSettingsWindowOpen();
// Puts text into the Joy page's status box (nothing while it has no box); the program makes
// it the input's Joy Status sink.
void ShowJoyStatus(const char* text);
// The settings window while it exists, else null (the main window forwards to it).
HWND SettingsWindowHandle();
// Once per main-loop pass: a few controls more of a page being built or taken down.
void SettingsWindowPass();

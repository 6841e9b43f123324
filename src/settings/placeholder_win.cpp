// Until the settings window lands: nothing to open.
#include "settings/settings_window_win.h"

bool SettingsWindowInit(HWND, HINSTANCE) { return true; }
int SettingsFilterMessage(MSG*) { return 0; }
int IsSettingsWindowOpen() { return 0; }
HWND SettingsWindowHandle() { return nullptr; }

#include "settings/settings_state.h"
void ShowJoyStatus(const char*) {}

#include "settings/settings_state.h"

#include "input/input_devices.h"

int32_t settingsOpen = 0;
int32_t currentPage = -1;
InputDevices settingsInput;

// The second input-device instance, which serves the Joy page while the settings window is
// open (the main one goes on serving the pad state's last value).
#include "input/input_devices.h"
#include "settings/settings_state.h"

InputDevices settingsInput;

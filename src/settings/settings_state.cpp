/*
 * Defines the settings window's shared state, starting closed and with no page shown.
 */
#include "settings/settings_state.h"

int32_t settingsOpen = 0;
int32_t currentPage = -1;

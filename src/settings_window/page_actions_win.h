// What the settings window does for a page beyond storing a field, on the platform.
#pragma once
#include <windows.h>

#include "settings/setting_data.h"

// The platform's compressor chooser, opened with the stored choice and storing the new one.
void ChooseCompressor(HWND owner, CompVars& choice);
// Runs apply (the main window changing its z-order band) and puts window back above it,
// top-most.
void KeepAboveWhileApplying(HWND window, void (*apply)(void*), void* target);

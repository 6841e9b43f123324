// State of the settings window that other subsystems read (main thread only).
#pragma once
#include <cstdint>

extern int32_t settingsOpen;         // 1 while the settings window is open
extern int32_t currentPage;          // the page it shows, 0 = Joy page, -1 = none

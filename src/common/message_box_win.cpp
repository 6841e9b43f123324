#include <windows.h>

#include "common/message_box.h"

void ShowMessageBox(const char* text) { MessageBoxA(nullptr, text, "Quovix", MB_OK); }

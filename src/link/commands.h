// Commands to the PSP: the pad state and the link settings.
#pragma once
#include <cstdint>

void SetPadButtons(uint32_t buttons);
void SetPadAnalog(int32_t x, int32_t y);
void SendPadState();
void SendLinkSettings();
void ToggleDisplay();

// The WAV file of a recording, fed by the sound pump.
#pragma once
#include <cstdint>

bool WavOpen(const char* base);
void WavClose();
// The code of the write error that ended the file (WavClose need not be called), else 0.
uint32_t WavWriteError();

// The WAV file of a recording, fed by the sound pump.
#pragma once

bool WavOpen(const char* base);
void WavClose();

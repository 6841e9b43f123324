// Until capture lands: nothing is recorded.
#include "capture/movie.h"
#include "capture/screenshot.h"
#include "capture/sound.h"
#include "capture/wav_file.h"

void SoundInit() {}
void SoundPump() {}
void SoundStop() {}
bool WavOpen(const char*) { return false; }
void WavClose() {}

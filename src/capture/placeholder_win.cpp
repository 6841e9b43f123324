// Until capture lands: nothing is recorded.
#include "capture/movie.h"
#include "capture/screenshot.h"
#include "capture/sound.h"
#include "capture/wav_file.h"

void InitCaptureImage(uint8_t*) {}
void TakeScreenshot() {}
void WriteScreenshot(const uint8_t*) {}
void ToggleRecording() {}
bool IsRecording() { return false; }
void WriteMovieFrame(const uint8_t*, uint32_t) {}
void CloseMovie() {}

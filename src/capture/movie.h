// F12 recording: the AVI movie (and the WAV file beside it).
#pragma once
#include <cstdint>

void ToggleRecording();
bool IsRecording();
void WriteMovieFrame(const uint8_t* image, uint32_t number);
void CloseMovie();

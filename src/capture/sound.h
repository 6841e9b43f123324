// Sound capture with playback, driven once per main-loop pass.
#pragma once

void SoundInit();
void SoundPump();
void SoundStop();

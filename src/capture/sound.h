// Sound capture with playback, driven once per main-loop pass.
#pragma once
#include "capture/sound_machine.h"

void SoundInit();
// Where the pump hands the captured buffers to be recorded (none at start).
void SetSoundSink(SoundSink sink);
void SoundPump();
// Stops and closes the devices; the recording of what was captured is the sink's to end.
void SoundStop();

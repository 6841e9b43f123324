// The recording's WAV writer thread (wav_recorder.h) over the multimedia file functions.
// Main thread.
#pragma once
#include "capture/wav_recorder.h"

bool WavRecorderStart();
// Where the sound pump hands its buffers for the WAV file (the program sets it up).
SoundSink WavRecorderSink();
void WavRecorderStop();
bool StartWavRecording(const char* base);
uint32_t StopWavRecording();  // the sound lost to a full queue, in ms
bool WavRecordingOpen();
bool TakeWavReport(WavReport& report);
uint32_t WavMsWritten();  // of the current recording's sound

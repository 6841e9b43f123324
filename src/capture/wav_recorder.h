// The WAV file of a recording, written on a thread of its own: the sound pump hands each
// captured buffer over and goes on. The queue holds SoundQueueSeconds of sound, the longest
// the disk may fall behind; a buffer that finds it full is not kept, and the file gets as
// much silence in its place once the writer catches up, so the sound after it keeps its time
// beside the movie. Main thread, except where said.
#pragma once
#include <cstdint>

constexpr uint32_t SoundQueueSeconds = 10;

// Start-up and shutdown: the writer's thread. The stop writes everything handed over and
// finishes an open file.
bool WavRecorderStart();
void WavRecorderStop();

// F12: a recording into base.wav (its file is opened by the writer); false when it cannot be
// asked (no writer, no room). Stop returns the sound lost to a full queue, in ms.
bool StartWavRecording(const char* base);
uint32_t StopWavRecording();
// The current recording's file has been opened by the writer.
bool WavRecordingOpen();

// What the writer met, once each: the file could not be opened (no "REC" then), or a write
// failed (the file is finished with what it holds).
struct WavReport {
  bool openFailed;
  bool writeFailed;
  uint32_t code;
  bool diskFull;
};
bool TakeWavReport(WavReport& report);

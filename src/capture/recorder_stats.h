// What the recording is doing, for the statistics panel. Main thread.
#pragma once
#include <cstdint>

struct RecorderFigures {
  bool movie = false;          // a movie records
  bool sound = false;          // a WAV file records
  uint32_t framesWritten = 0;  // into the movie, by the recorder thread
  uint32_t framesDropped = 0;  // due frames the recorder's queue had no room for
  int32_t queuedFrames = 0;    // waiting in the recorder's queue
  int32_t queueCapacity = 0;
  uint32_t soundMsWritten = 0;  // into the WAV file, by its writer thread
};

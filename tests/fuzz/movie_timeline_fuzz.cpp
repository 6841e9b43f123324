// The movie timeline on arbitrary settings and frame numbers (the numbers come from the
// PSP): every file begins with a frame at position 0, a file never holds two frames at one
// position or positions going back, every file but a one-frame one stays under its limit,
// and no gap reserves more than an hour.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "capture/movie_timeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  int32_t aviFps;
  uint32_t limitWords;
  std::memcpy(&aviFps, data, 4);
  // Bytes 4 to 7 are not used (the seeds keep their layout).
  std::memcpy(&limitWords, data + 8, 4);
  const uint64_t limit = uint64_t(limitWords) * 64;  // from nothing up to about 275 GB
  MovieTimeline t;
  StartMovieTimeline(t, aviFps, limit);
  if (t.step < 1 || t.step > 6) __builtin_trap();

  uint32_t filePositions = 0, fileFrames = 0;
  uint64_t fileBytes = MovieFixedBytes;
  for (size_t i = 12; i + 6 <= size; i += 6) {
    uint32_t number;
    uint16_t bytes;
    std::memcpy(&number, data + i, 4);
    std::memcpy(&bytes, data + i + 4, 2);
    const MovieFrameSlot s = NextMovieFrame(t, number);
    if (!s.write) continue;
    if (s.newPart) {
      if (fileFrames == 0) __builtin_trap();  // never an empty file
      filePositions = fileFrames = 0;
      fileBytes = MovieFixedBytes;
    }
    if (fileFrames == 0 && s.position != 0) __builtin_trap();
    if (fileFrames > 0 && s.position < filePositions) __builtin_trap();
    if (s.position - filePositions > MovieMaxGapNumbers) __builtin_trap();
    fileBytes += uint64_t(s.position - filePositions + 1) * MoviePositionBytes + MovieMaxFrameBytes;
    if (fileFrames > 0 && fileBytes > limit) __builtin_trap();
    MovieFrameWritten(t, MovieMaxFrameBytes - (bytes & 1));  // odd sizes are padded
    filePositions = s.position + 1;
    fileFrames++;
  }
  return 0;
}

// Where each frame of a movie goes. The PSP numbers its frames 60 times a second; a movie
// stores at most one frame per `step` numbers, at the position its number gives, so missed
// frames leave empty positions and the movie keeps real time. A movie that would outgrow
// one AVI file goes on in a next file whose positions start again at 0.
//
// Every file holds its first frame at position 0. The Video for Windows writer takes the
// position of a file's first write as the stream's start and stores that frame at index 0,
// while every later frame goes to the index of its own position: a file that began with
// empty positions would show its first frame that many positions before its true place
// relative to the rest. So the movie's position 0 is its first stored frame, and a next
// file begins at the frame that opens it (the empty positions missed at that seam, if any,
// are not kept).
#pragma once
#include <cstdint>

// The Video for Windows writer cannot address past 2^31 bytes: a file that grows beyond
// it is cut off and unreadable as a whole. A file is ended well before that.
constexpr uint64_t MoviePartLimitBytes = 2000000000;

// Bytes a file spends besides its frames, as the writer lays it out: the headers with
// their padding (about 2 KiB), given generous room, then per position the chunk header
// and the index entry, and the frame data padded to an even size.
constexpr uint64_t MovieFixedBytes = 64 * 1024;
constexpr uint64_t MoviePositionBytes = 8 + 16;
constexpr uint32_t MovieMaxFrameBytes = 480 * 272 * 3;

// A jump of the frame number by more than this (an hour), or back, means the PSP started
// counting again (a new link): the movie goes on at the next position instead of
// reserving millions of empty ones.
constexpr uint32_t MovieMaxGapNumbers = 60 * 60 * 60;

// Frame numbers per stored frame for the `aviFps` setting: 1 to 6 for 60 to 10 frames per
// second. A value outside 0 to 5 (an edited settings file) gives the default, 30 per second.
uint32_t MovieStep(int32_t aviFps);
inline uint32_t MovieRate(uint32_t step) { return 60 / step; }

// AVICOMPRESSOPTIONS.dwFlags for the chosen key-frame interval and data rate.
constexpr uint32_t CompressDataRate = 2;   // AVICOMPRESSF_DATARATE
constexpr uint32_t CompressKeyFrames = 4;  // AVICOMPRESSF_KEYFRAMES
uint32_t CompressOptionFlags(int32_t lKey, int32_t lDataRate);

struct MovieTimeline {
  uint32_t step;
  uint32_t startFrameNumber;   // movie position 0 (set by the first stored frame)
  uint32_t lastFrameNumber;    // of the last frame stored
  int32_t written;             // a frame has been stored
  uint32_t lastSlot;           // movie position of the last frame stored
  uint32_t partFirstSlot;      // movie position at position 0 of the current file
  uint32_t partSlots;          // positions the current file holds
  uint64_t partBytes;          // estimated size of the current file
  uint64_t partLimitBytes;
  uint32_t pendingLocal;       // file position handed out by the last NextMovieFrame
};

struct MovieFrameSlot {
  bool write;        // false: not due yet, nothing to write
  bool newPart;      // end the current file and write this frame into a next one
  uint32_t position; // position in the (new) current file
};

void StartMovieTimeline(MovieTimeline& t, int32_t aviFps,
                        uint64_t partLimitBytes = MoviePartLimitBytes);
// Decides about the newest frame. After a slot with write set, the caller writes the frame
// and reports its size with MovieFrameWritten before asking again.
MovieFrameSlot NextMovieFrame(MovieTimeline& t, uint32_t number);
void MovieFrameWritten(MovieTimeline& t, uint32_t bytes);

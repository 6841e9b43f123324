// The status overlay: frame rate, link state, the frame's format name and the recording mark.
#pragma once
#include <cstdint>

constexpr int32_t FrameRateSamples = 32;

// Picture width for a rotation: 272 when bit 0 is set (a quarter turn), else 480.
int32_t PictureWidthOf(int32_t rotation);
// x at which a line of n characters ends flush with the right edge of a picture W wide.
constexpr int32_t RightAlignedX(int32_t glyphs, int32_t width) { return width - (6 * glyphs + 1); }

// Format name of the mode word's bits 0-3: "ARGB0565" ... "ARGB8888", else "UNKNOWN".
const char* DisplayFormatName(uint32_t frameMode);

// Records a new frame's counter reading in the ring; index is the newest sample (0-31).
void RecordFrameSample(int32_t& index, int64_t (&samples)[FrameRateSamples], int64_t now);
// Frames per second over the last 31 intervals; 0.0 until the ring is full, and for a
// counter that did not advance or an unusable frequency.
double FrameRate(const int64_t (&samples)[FrameRateSamples], int32_t index, int64_t frequency);

// Line 0: "FPS %4.1f" or "DISP OFF" while the link is up and the status shows; "WAITING"
// while it is down.
void PrintLinkStatus(bool linkUp, bool statusOn, bool dispOn, double rate, int32_t rotation);
// Line 1: the format name while the status shows; "REC" at (0, 0) while recording, as
// "REC 12 dropped" once frames of the recording were dropped (the disk fell behind).
void PrintFormatLine(bool statusOn, uint32_t frameMode, bool recording, int32_t rotation,
                     uint32_t droppedFrames = 0);

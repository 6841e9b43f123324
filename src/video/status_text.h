// The status overlay, built in one place from a snapshot of what the program is doing: the
// link line (frame rate, "DISP OFF", "WAITING"), the frame's format name and the recording
// mark. The snapshot is plain data filled by the program each pass; further status lines
// grow it by fields.
#pragma once
#include <cstdint>

#include "common/overlay_text.h"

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

struct StatusSnapshot {
  bool linkUp;             // a PSP answers on the link
  bool transferOn;         // its screen transfer is on (F3)
  bool statusOn;           // F1: the frame rate and the format name show
  double frameRate;        // frames a second, as measured from the frames' arrivals
  uint32_t frameMode;      // the newest frame's mode word; bits 0-3 name its format
  int32_t rotation;        // the picture's, for the right-aligned texts
  bool recording;          // a recording's file is open: "REC"
  uint32_t droppedFrames;  // frames the running movie dropped (the disk fell behind)
  // F2: the statistics panel's text (stats_panel.h: lines separated by line feeds), or null
  // while it is off.
  const char* statsPanel = nullptr;
  bool linkSearching = true;  // the link looks for a PSP (false: no USB library, none can come)
  // The overlay's space in glyph pixels (the back buffer over the glyphs' whole factor), in
  // which the right and bottom texts are placed; 0 x 0: the picture's own size for the
  // rotation.
  int32_t width = 0, height = 0;
};

constexpr int32_t StatusLineCapacity = 16;  // room for further status lines
constexpr int32_t StatusTextBytes = 48;

struct StatusLine {
  int32_t x, y;  // picture pixels of its first glyph
  char text[StatusTextBytes];
  bool inRow;     // laid out in a top-left row instead (x and y unused)
  OverlayRow row;
};

struct StatusLines {
  int32_t count;
  StatusLine lines[StatusLineCapacity];
};

// What the waiting screen says in the middle of the picture: what it waits for, or, without
// the USB library, that nothing can come. At most 44 characters, to fit a turned picture.
constexpr char WaitingForText[] = "Waiting for a PSP on USB with a link plug-in";
constexpr char NoUsbLinkText[] = "No USB library (libusb0.dll): no PSP link";
constexpr char NoUsbLinkMark[] = "NO LINK";  // in the place of "WAITING"

// The status texts of a pass, in the order they are printed:
// "FPS %4.1f" or "DISP OFF" while the link is up and F1 shows the status, "WAITING" while it
// is down (with or without F1) and the line of what it waits for at the centre ("NO LINK"
// and why, without the USB library); the format name on the line below while F1 shows the
// status; "REC" in a top-left row of its own while a recording's file is open, as
// "REC 12 dropped" once frames of the movie were dropped; the statistics panel's lines at the
// bottom right while F2 shows it.
void BuildStatusLines(const StatusSnapshot& status, StatusLines& out);

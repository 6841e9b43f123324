/*
 * Turns one pass's snapshot into a bounded list of placed text lines, and measures the frame rate
 * over a ring of arrival times. It keeps no state: the ring, its index, the snapshot and the
 * output list all belong to the caller. BuildStatusLines empties the list and appends through
 * AddLine, which drops whatever comes once the list is full, so earlier lines win.
 */
#include "video/status_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "video/frame_format.h"
#include "video/stats_panel.h"

namespace {

void AddLine(StatusLines& out, int32_t x, int32_t y, const char* format, ...) {
  if (out.count >= StatusLineCapacity) return;
  StatusLine& line = out.lines[out.count++];
  line.x = x;
  line.y = y;
  // Set for every line, because the caller's list is reused and only its count is cleared between
  // passes.
  line.inRow = false;
  line.row = OverlayRow::Count;
  va_list args;
  va_start(args, format);
  std::vsnprintf(line.text, sizeof line.text, format, args);
  va_end(args);
}

// A right-aligned line: its x follows from the text's length.
void AddRightLine(StatusLines& out, int32_t width, int32_t y, const char* text) {
  AddLine(out, RightAlignedX(int32_t(std::strlen(text)), width), y, "%s", text);
}

}  // namespace

int32_t PictureWidthOf(int32_t rotation) { return (rotation & 1) ? 272 : 480; }

const char* DisplayFormatName(uint32_t frameMode) {
  static const char* const names[4] = {"ARGB0565", "ARGB1555", "ARGB4444", "ARGB8888"};
  const uint32_t format = DisplayFormatOf(frameMode);
  return format < 4 ? names[format] : "UNKNOWN";
}

void RecordFrameSample(int32_t& index, int64_t (&samples)[FrameRateSamples], int64_t now) {
  // The mask wraps 31 to 0 and works only while FrameRateSamples is a power of two.
  index = (index + 1) & (FrameRateSamples - 1);
  samples[index] = now;
}

double FrameRate(const int64_t (&samples)[FrameRateSamples], int32_t index, int64_t frequency) {
  const int32_t newest = index & (FrameRateSamples - 1);
  // The slot after the newest is the next to be overwritten, so it holds the oldest reading; zero
  // there means the ring has not filled yet. With a frequency of 1000 and a span of 500, the rate
  // is 31 / 0.5 = 62.
  const int64_t oldest = samples[(newest + 1) & (FrameRateSamples - 1)];
  if (oldest == 0) return 0.0;
  const int64_t span = samples[newest] - oldest;
  if (span <= 0 || frequency <= 0) return 0.0;
  return double(FrameRateSamples - 1) / (double(span) / double(frequency));
}

namespace {

// The panel's lines, one status line each, placed as a block by their count.
void AddPanelLines(StatusLines& out, int32_t width, int32_t height, const char* text) {
  int32_t lines = 1;
  for (const char* p = text; *p; p++) lines += *p == '\n';
  const int32_t x = StatsPanelX(width);
  int32_t y = StatsPanelY(height, lines);
  for (const char* p = text; out.count < StatusLineCapacity; y += 7) {
    const char* end = std::strchr(p, '\n');
    // The precision bounds the copy, since a line inside the text ends at a line feed, not at a
    // terminator.
    const int length = int(end ? end - p : std::strlen(p));
    AddLine(out, x, y, "%.*s", length, p);
    if (!end) break;
    p = end + 1;
  }
}

}  // namespace

void BuildStatusLines(const StatusSnapshot& s, StatusLines& out) {
  out.count = 0;
  const bool sized = s.width > 0 && s.height > 0;
  const int32_t width = sized ? s.width : PictureWidthOf(s.rotation);
  const int32_t height = sized ? s.height : (s.rotation & 1) ? 480 : 272;
  if (!s.linkUp) {
    AddRightLine(out, width, 0, s.linkSearching ? "WAITING" : NoUsbLinkMark);
    const char* why = s.linkSearching ? WaitingForText : NoUsbLinkText;
    // Centred; a space narrower than the line starts it at the left edge.
    const int32_t x = RightAlignedX(int32_t(std::strlen(why)), width) / 2;
    // At width 272 the 44-character waiting text leaves 272 - 265 = 7 pixels, so x is 3.
    AddLine(out, x > 0 ? x : 0, height / 2 - 4, "%s", why);
  } else if (s.statusOn && s.transferOn) {
    // "FPS" and the rate padded to four characters: eight glyphs, as "DISP OFF".
    AddLine(out, RightAlignedX(8, width), 0, "FPS %4.1f", s.frameRate);
  } else if (s.statusOn) {
    AddRightLine(out, width, 0, "DISP OFF");
  }
  if (s.statusOn) AddRightLine(out, width, 7, DisplayFormatName(s.frameMode));
  if (s.recording && s.droppedFrames > 0)
    AddLine(out, 0, 0, "REC %u dropped", unsigned(s.droppedFrames));
  else if (s.recording)
    AddLine(out, 0, 0, "REC");
  // Must run before the panel is appended: it marks the last line, which is still the REC line
  // here.
  if (s.recording && out.count > 0) {
    StatusLine& rec = out.lines[out.count - 1];
    rec.inRow = true;
    rec.row = OverlayRow::Rec;
  }
  if (s.statsPanel) AddPanelLines(out, width, height, s.statsPanel);
}

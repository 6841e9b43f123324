/*
 * Turns snapshots of growing counters into figures for the last second and since the link came up,
 * and those into a block of fixed-width text. NotePass and NoteDelay gather timings between
 * snapshots. Once at least a second has gone by, Text has Measure subtract the stored snapshot
 * from the new one and begin the next second. Text rebuilds its buffer only on that beat or after
 * Toggle, and otherwise returns the same characters.
 */
#include "video/stats_panel.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "video/status_text.h"

namespace {

constexpr int64_t SecondUs = 1000000;

// A negative result means there was no frame to divide by; BuildStatsText tests for it and prints
// a dash.
double Ratio(uint32_t advance, uint32_t frames) {
  return frames == 0 ? -1.0 : double(advance) / double(frames);
}

// One line of the panel, padded to StatsLineGlyphs (and cut there), then a line feed.
void AddLine(char*& at, char* end, int32_t& lines, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void AddLine(char*& at, char* end, int32_t& lines, const char* format, ...) {
  // Room is needed for a line feed, 42 glyphs and the closing zero: 44 bytes. With StatsTextBytes
  // at 388, eight lines fill 343 bytes and leave 45, so a ninth fits; then 2 are left and a tenth
  // is dropped whole.
  if (end - at < StatsLineGlyphs + 2) return;
  char line[StatsLineGlyphs + 1];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the length the uncut text would have had, so it is limited to what the
  // buffer holds; an error gives a blank line.
  const size_t length = n < 0 ? 0 : std::min(size_t(n), size_t(StatsLineGlyphs));
  if (lines > 0) *at++ = '\n';
  std::memcpy(at, line, length);
  std::memset(at + length, ' ', size_t(StatsLineGlyphs) - length);
  at += StatsLineGlyphs;
  *at = '\0';
  lines++;
}

// A figure of the last second, or "-" before a whole second was measured.
const char* Figure(char (&out)[16], bool have, const char* format, double value) {
  if (!have) return "-";
  std::snprintf(out, sizeof out, format, value);
  return out;
}

}  // namespace

int32_t BuildStatsText(const StatsFigures& f, char* out, size_t size) {
  if (size == 0) return 0;
  out[0] = '\0';
  char* at = out;
  char* end = out + size;
  int32_t lines = 0;
  // Figure returns a pointer into the buffer it is given, so the figures of one AddLine call need
  // a buffer each.
  char a[16], b[16], c[16];
  const bool s = f.haveSecond;
  AddLine(at, end, lines, "FPS %s %s  USB %s MB/s", Figure(a, s, "%.1f", f.framesPerSecond),
          DisplayFormatName(f.frameMode), Figure(b, s, "%.2f", f.usbMegabytesPerSecond));
  AddLine(at, end, lines, "%-18s%9s%9s", "", "last s", "link up");
  AddLine(at, end, lines, "%-18s%9s%9s", "refreshes/frame",
          Figure(a, s && f.refreshesSecond >= 0, "%.2f", f.refreshesSecond),
          Figure(b, f.refreshesLink >= 0, "%.2f", f.refreshesLink));
  AddLine(at, end, lines, "%-18s%9s%9u", "cut or failed",
          Figure(a, s, "%.0f", double(f.cutSecond)), unsigned(f.cutLink));
  AddLine(at, end, lines, "%-18s%9s%9u", "never shown",
          Figure(a, s, "%.0f", double(f.neverShownSecond)), unsigned(f.neverShownLink));
  if (s && f.haveDelay)
    AddLine(at, end, lines, "delay ms  median %.1f  max %.1f", f.delayMedianMs, f.delayMaxMs);
  else
    AddLine(at, end, lines, "delay ms  -");
  AddLine(at, end, lines, "pass/s %s  pad/s %s  longest %s ms",
          Figure(a, s, "%.0f", f.passesPerSecond), Figure(b, s, "%.0f", f.padsPerSecond),
          Figure(c, s, "%.1f", f.longestPassMs));
  // Either recording adds both lines, which takes the panel from seven lines to nine, the
  // StatsMaxLines that the text buffer is sized for.
  if (f.movieRecording || f.soundRecording) {
    if (f.movieRecording)
      AddLine(at, end, lines, "REC frames %u  dropped %u", unsigned(f.framesWritten),
              unsigned(f.framesDropped));
    else
      AddLine(at, end, lines, "REC frames -");
    AddLine(at, end, lines, "REC queue %s  sound %s s",
            f.movieRecording ? (std::snprintf(a, sizeof a, "%d/%d", int(f.queuedFrames),
                                              int(f.queueCapacity)),
                                a)
                             : "-",
            Figure(b, f.soundRecording, "%.1f", f.soundMsWritten / 1000.0));
  }
  return lines;
}

int32_t StatsPanelX(int32_t width) { return RightAlignedX(StatsLineGlyphs, width); }

int32_t StatsPanelY(int32_t height, int32_t lines) {
  // A line is 7 pixels high: nine lines on a 272-pixel picture start at 272 - 7 * 11 = 195.
  const int32_t y = height - 7 * (StatsBottomLinesFree + lines);
  return y > 0 ? y : 0;
}

void StatsPanel::Toggle(const StatsCounters& now, int64_t nowUs) {
  on_ = !on_;
  if (!on_) return;
  StartSecond(now, nowUs);
  // Cleared so that the panel shows dashes until a second is measured, not values from before it
  // was turned off.
  figures_ = StatsFigures{};
  textDue_ = true;
}

void StatsPanel::NotePass(int64_t passUs) {
  passes_++;
  longestPassUs_ = std::max(longestPassUs_, passUs);
}

void StatsPanel::NoteDelay(int64_t delayUs) {
  if (delayUs < 0) return;
  const int32_t us = int32_t(std::min<int64_t>(delayUs, 0x7FFFFFFF));
  // The ring overwrites its oldest entry: the 513th delay of a second lands in slot 0 again. The
  // maximum is kept apart and so still covers overwritten delays.
  delayUs_[delayTotal_ % DelaySlots] = us;
  delayTotal_++;
  delayCount_ = std::min(delayCount_ + 1, DelaySlots);
  delayMaxUs_ = std::max<int64_t>(delayMaxUs_, us);
}

void StatsPanel::Measure(const StatsCounters& now, int64_t nowUs) {
  const double seconds = double(nowUs - secondUs_) / double(SecondUs);
  StatsFigures& f = figures_;
  const StatsCounters& p = second_;
  f.haveSecond = true;
  // Unsigned subtraction stays right across a counter's wrap: from 4294967290 to 5 is 11. Dividing
  // by the time that really passed keeps the rates right after a late pass.
  f.framesPerSecond = (now.frames - p.frames) / seconds;
  f.usbMegabytesPerSecond = (now.bytesReceived - p.bytesReceived) / seconds / 1e6;
  f.refreshesSecond = Ratio(now.numberAdvance - p.numberAdvance,
                            now.numberedFrames - p.numberedFrames);
  f.cutSecond = now.phasesCut - p.phasesCut;
  f.neverShownSecond = now.neverShown - p.neverShown;
  f.haveDelay = delayCount_ > 0;
  if (f.haveDelay) {
    int32_t* first = delayUs_;
    int32_t* middle = first + delayCount_ / 2;
    // This reorders the ring, which does not matter because StartSecond empties it below. An even
    // count takes the upper middle: of four delays, the third smallest.
    std::nth_element(first, middle, first + delayCount_);
    f.delayMedianMs = *middle / 1000.0;
    f.delayMaxMs = double(delayMaxUs_) / 1000.0;
  }
  f.passesPerSecond = passes_ / seconds;
  f.padsPerSecond = (now.padCommands - p.padCommands) / seconds;
  f.longestPassMs = double(longestPassUs_) / 1000.0;
  // Must come last, since it clears the tallies and overwrites the snapshot that p refers to.
  StartSecond(now, nowUs);
}

void StatsPanel::StartSecond(const StatsCounters& now, int64_t nowUs) {
  second_ = now;
  secondUs_ = nowUs;
  passes_ = 0;
  longestPassUs_ = 0;
  delayCount_ = 0;
  delayTotal_ = 0;
  delayMaxUs_ = 0;
}

const char* StatsPanel::Text(const StatsCounters& now, int64_t nowUs) {
  if (nowUs - secondUs_ >= SecondUs) {
    Measure(now, nowUs);
    textDue_ = true;
  }
  // The figures since the link came up and of the recording follow the second's beat too,
  // so the text (and with it the picture) changes once a second at most.
  if (textDue_) {
    StatsFigures& f = figures_;
    f.frameMode = now.frameMode;
    f.refreshesLink = Ratio(now.numberAdvance - link_.numberAdvance,
                            now.numberedFrames - link_.numberedFrames);
    f.cutLink = now.phasesCut - link_.phasesCut;
    f.neverShownLink = now.neverShown - link_.neverShown;
    f.movieRecording = now.movieRecording;
    f.soundRecording = now.soundRecording;
    f.framesWritten = now.framesWritten;
    f.framesDropped = now.framesDropped;
    f.queuedFrames = now.queuedFrames;
    f.queueCapacity = now.queueCapacity;
    f.soundMsWritten = now.soundMsWritten;
    BuildStatsText(f, text_, sizeof text_);
    textDue_ = false;
  }
  return text_;
}

// The statistics panel (F2): what the link, the picture and the recording are doing, in a few
// lines over the picture, brought up to date once a second. The program gathers its counters
// into a StatsCounters snapshot; the panel keeps the snapshot of the second before and of the
// moment the link came up, and makes the figures and the text from the differences. Main
// thread only.
#pragma once
#include <cstddef>
#include <cstdint>

// The counters as one pass read them. They only grow (32-bit, wrapping); the recording's
// are of the recording that runs.
struct StatsCounters {
  uint32_t linkUps = 0;         // links come up
  uint32_t bytesReceived = 0;   // over USB
  uint32_t frames = 0;          // handed over by the link
  uint32_t numberedFrames = 0;  // frames after a link's first ...
  uint32_t numberAdvance = 0;   // ... and how far their frame numbers advanced in all
  uint32_t phasesCut = 0;       // data phases that failed or ended early
  uint32_t neverShown = 0;      // frames replaced before a pass took them
  uint32_t padCommands = 0;     // written to the PSP
  uint32_t frameMode = 0;       // the newest frame's mode word
  bool movieRecording = false;
  bool soundRecording = false;
  uint32_t framesWritten = 0;   // by the recorder, into the movie
  uint32_t framesDropped = 0;   // for want of room in the recorder's queue
  int32_t queuedFrames = 0;     // in the recorder's queue now
  int32_t queueCapacity = 0;
  uint32_t soundMsWritten = 0;  // into the WAV file
};

// What the panel shows, made from two snapshots.
struct StatsFigures {
  bool haveSecond = false;     // a whole second has been measured since the panel came up
  double framesPerSecond = 0;
  uint32_t frameMode = 0;
  double usbMegabytesPerSecond = 0;  // 10^6 bytes
  // Refreshes per frame; negative while no frame has a predecessor to count from.
  double refreshesSecond = -1, refreshesLink = -1;
  uint32_t cutSecond = 0, cutLink = 0;
  uint32_t neverShownSecond = 0, neverShownLink = 0;
  bool haveDelay = false;      // a frame was presented in the last second
  double delayMedianMs = 0, delayMaxMs = 0;
  double passesPerSecond = 0, padsPerSecond = 0, longestPassMs = 0;
  bool movieRecording = false, soundRecording = false;
  uint32_t framesWritten = 0, framesDropped = 0;
  int32_t queuedFrames = 0, queueCapacity = 0;
  uint32_t soundMsWritten = 0;
};

constexpr int32_t StatsLineGlyphs = 42;  // every line is padded to this, so the box is even
constexpr int32_t StatsMaxLines = 9;
constexpr size_t StatsTextBytes = StatsMaxLines * (StatsLineGlyphs + 1) + 1;
// The panel keeps clear of the keyboard hint's two lines at the picture's bottom left.
constexpr int32_t StatsBottomLinesFree = 2;

// The panel's text (lines of StatsLineGlyphs characters, separated by line feeds) into out;
// returns the number of lines.
int32_t BuildStatsText(const StatsFigures& f, char* out, size_t size);
// Where the panel's first line is printed on a picture width x height: right-aligned, its
// last line just above the keyboard hint's. Below the F1 lines (top right) and away from the
// PSP's text messages and the capture notices (top left).
int32_t StatsPanelX(int32_t width);
int32_t StatsPanelY(int32_t height, int32_t lines);

class StatsPanel {
 public:
  bool On() const { return on_; }
  // F2. Turning on starts a new second from now.
  void Toggle(const StatsCounters& now, int64_t nowUs);

  // The link came up (now.linkUps differs from LinkUps()): counts since then start here.
  uint32_t LinkUps() const { return link_.linkUps; }
  void LinkCameUp(const StatsCounters& now) { link_ = now; }

  // While on, once a pass: how long the pass took, and the delay of the frame its Present
  // showed (none: negative).
  void NotePass(int64_t passUs);
  void NoteDelay(int64_t delayUs);

  // While on: whether the next Text makes new figures (the recorder's need be read only then).
  bool TextDue(int64_t nowUs) const { return textDue_ || nowUs - secondUs_ >= 1000000; }
  // While on, once a pass: the figures of the second past once it is over; the text to print
  // (the same until the next second).
  const char* Text(const StatsCounters& now, int64_t nowUs);
  const StatsFigures& Figures() const { return figures_; }

 private:
  static constexpr int32_t DelaySlots = 512;  // frames a second, at most, whose delay is kept

  void Measure(const StatsCounters& now, int64_t nowUs);

  // A new second to measure begins at now: its counters from zero.
  void StartSecond(const StatsCounters& now, int64_t nowUs);

  bool on_ = false;
  StatsCounters link_;    // when the link came up
  StatsCounters second_;  // at the start of the second being measured
  int64_t secondUs_ = 0;
  uint32_t passes_ = 0;   // of the second being measured
  int64_t longestPassUs_ = 0;
  int32_t delayUs_[DelaySlots] = {};
  int32_t delayCount_ = 0;  // delays kept (the newest DelaySlots)
  uint32_t delayTotal_ = 0;
  int64_t delayMaxUs_ = 0;
  StatsFigures figures_;
  char text_[StatsTextBytes] = {};
  bool textDue_ = true;
};

// The simulated PSP's scenario: what it sends, when, and which faults it plays. The line
// format is documented in psp_sim.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pspsim {

enum class EventKind {
  Unplug, ReadError, Idle, Short, Oversize, BigP, POverSent, BadHello, ShortHello, Hello,
  ShortAsync, AsyncWord3, ShortBulk, EmptyBulk, Raw, Text, SetFormat, SetFlags, SetMode, Cut,
  Stall, StopCommands, TakeCommands
};

enum class LogPad { All, Changes, Off };

struct Event {
  EventKind kind = EventKind::Raw;
  bool atFrame = false;      // trigger: frames sent (true) or ms since configuration
  bool atPad = false;        // trigger: pad commands taken (true; overrides the two above)
  double atMs = 0;
  int64_t atFrameCount = 0;
  int64_t atPadCount = 0;
  double forMs = -1;         // unplug, idle: duration (-1 = unplug for good)
  int64_t value = 0;         // code, bytes, n, p, word1, value, format, flags, mode
  bool hasValue = false;
  bool noTerm = false;       // text without its terminating zero
  std::vector<uint8_t> bytes;  // raw packet, text
  bool fired = false;
};

struct Scenario {
  double fps = 60;
  uint32_t format = 0;
  int32_t displayFormat = -1;  // -1: equal to format
  uint32_t flags = 0;
  bool hasMode = false;
  uint32_t mode = 0;
  uint32_t startFrame = 1;
  uint32_t step = 1;
  std::vector<uint32_t> skip;
  uint32_t gapSkip = 0, gapEvery = 0;
  int64_t frameLimit = -1;
  bool transferInitial = false;
  bool hello = true;
  double helloDelayMs = 0;
  int probeFail = 0, openFail = 0, configFail = 0, claimFail = 0;
  int openDenied = 0;  // opens refused for want of permission
  bool logSet = false;
  std::string logPath;  // empty with logSet: no log
  // Keep the program's writes for PspSimWrites (in-process tests). The DLL keeps none: no one
  // can ask it, and a long run would hold 100,000 of them.
  bool keepWrites = true;
  bool logFrames = true;
  bool logFrameRead = false;
  LogPad logPad = LogPad::All;
  // pace_by_pads: a frame waits until the program has written this many pad commands since
  // it took the frame before (0: frames keep to fps alone), or paceMaxMs have passed.
  int paceByPads = 0;
  double paceMaxMs = 250;
  // count_refreshes: frame slots follow the display's refreshes from the first frame on, so
  // a frame that goes out late carries the newest refresh's number (see psp_sim.h).
  bool countRefreshes = false;
  std::vector<Event> events;

  uint32_t FrameMode() const {
    if (hasMode) return mode;
    const uint32_t disp = displayFormat < 0 ? format : uint32_t(displayFormat);
    return (disp & 0xF) | (format & 0xF) << 4 | flags;
  }
};

// Parses the text defensively: bad lines are skipped and described in errors (with their
// line numbers), never thrown.
Scenario ParseScenario(const std::string& text, std::vector<std::string>* errors);

}  // namespace pspsim

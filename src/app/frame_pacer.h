// Pacing of the main loop: one pass a refresh, started as soon as a frame comes, whether or
// not the display waits for its retrace and whether or not the pass presents.
//
// Time is cut into slots of one refresh period, and each slot gets one pass (one pad command
// for the PSP): the pass begins when a frame is handed off during the slot, or else at the
// slot's end. A pass that finds its slot taken waits for the next slot. So a frame is
// converted and presented at once, and a pass with nothing new sends the pad and goes back to
// waiting without presenting.
//
// Input takes no slot. The pad has its own way to the PSP (the input reader's thread), so a
// key, a mouse button or a message for the program ends any wait at once and is pumped there
// and then, without a pass: its window messages (the hotkeys) are handled at once, in a slot
// taken or not, and the slot's pass still begins when its frame comes. An input pass could
// only push the frame of its slot to the next one.
//
// Where Present waits for the display's retrace (mode Display: the Presents of the last
// PacerWindowPresents presenting passes took a quarter period or more at their median; a
// Present made at a random moment of the refresh waits half a period on average), a
// Present returns at a retrace, and a new slot begins then: the slots follow the display,
// and a frame that comes during the next refresh is presented in it. There a slot's last
// moment for a pass is its end less the lead: the time a pass takes up to its Present (the
// median of the last presenting passes) and PacerLeadMarginMs for the wait's late end and
// the Present itself, at least an eighth and at most half a period. A Present that still
// came past the retrace (it took more than a period) adds a sixteenth of a period to the
// lead, which each Present in time takes back by a 256th: so Presents past the retrace
// stay rare on a machine slower than the estimate. A pass begun later
// would present past the retrace and hold the loop for the whole next refresh (its pass and
// pad command lost); a frame that comes in that last moment waits for the next slot
// instead. Where Present does not wait (mode Self: a virtual or remote display, vertical
// sync off, a minimised window), the slots keep their own grid and a pass may begin until a
// slot's end.
//
// While the loop is idle (no PSP linked and nothing that a pass serves every refresh: see
// LoopIdle) a pass a refresh would have nothing to do, so a pass with nothing new is made
// only once every IdlePassMs: the slots that a frame or the link's coming up does not claim
// go by without a pass. A frame begins a pass at once; input pumped in a wait brings the
// next pass to the end of its slot; and the passes after either keep the refresh rate until
// IdleAfterPasses passes in a row have come without one (what a key asked for, a
// screenshot say, is done within a refresh, not at the next idle pass).
#pragma once
#include <cstdint>

constexpr int32_t DefaultRefreshHz = 60;   // when the display's rate cannot be known
constexpr int32_t MaxRefreshHz = 1000;     // a larger reported rate is taken as unknown
constexpr int32_t PacerWindowPresents = 16;  // Presents whose median decides the mode
constexpr int32_t PacerLeadMarginMs = 2;
constexpr int32_t IdlePassMs = 100;  // the longest time between two passes while idle
constexpr int32_t IdleAfterPasses = 30;

enum class PaceMode : int32_t { Display, Self };

struct FramePacer {
  int64_t frequency = 1;  // counter ticks per second
  int64_t period = 1;     // counter ticks per refresh
  PaceMode mode = PaceMode::Self;
  int64_t slotStart = 0;  // the current slot is [slotStart, slotStart + period)
  bool slotTaken = false;  // a pass has begun in the current slot
  int64_t passStart = 0;  // when the current pass began
  int64_t presents[PacerWindowPresents] = {};  // ring of the last Presents' durations
  int64_t works[PacerWindowPresents] = {};     // and of their passes' time up to them
  int64_t leadExtra = 0;  // learnt from Presents that came past the retrace
  int32_t presentNext = 0;
  int32_t presentCount = 0;
  bool idle = false;       // passes are IdlePassMs apart
  bool passEarly = false;  // the last pass began before its wait's end: a frame
  int32_t quietPasses = 0;  // passes in a row wanted idle and not begun early
  int64_t idleSlots = 1;  // slots of IdlePassMs, at least one
  int64_t passSlot = 0;   // start of the slot the last pass took
  int64_t waitEnd = 0;    // end of the slot the latest wait for a pass was timed by
};

// What the loop is to do before its next pass: wait until `until` at the latest; with
// frameWake a frame handed off ends the wait at once and the pass begins. Input ends every
// wait, to be pumped (PacerInput). until <= the time asked for means: begin the pass now.
struct PaceWait {
  int64_t until;
  bool frameWake;
};

// What a pass is to serve every refresh. Without a PSP linked a pass sends no pad command
// and has no frame to show (the status is a fixed "WAITING"), so the loop may make its passes
// far apart, as long as nothing else is served pass by pass.
struct LoopActivity {
  bool linkUp;     // a PSP is linked: its frames and texts may come at any pass
  bool soundOn;    // the sound ring is pumped every pass
  bool recording;  // a movie or WAV records
  // The cursor is not hidden yet: its auto-hide counts passes. Every move over the window
  // shows it and so brings back the full rate for the count. The open settings window sets
  // the count back every pass, so this also holds the full rate while it is open (its
  // pages are built and its joysticks read pass by pass) and for the count after it closes
  // (its pages are taken down pass by pass).
  bool cursorCounting;
};
bool LoopIdle(const LoopActivity& activity);

// The rate to pace to: the reported one, or DefaultRefreshHz when it is 0, 1 (the
// hardware's default), negative or beyond MaxRefreshHz.
int32_t UsableRefreshHz(int32_t reportedHz);

// Starts a pacer at counter value now, in a slot not yet taken. frequency > 0.
void PacerStart(FramePacer& p, int64_t now, int64_t frequency, int32_t refreshHz);
// The display's rate changed (another monitor, a new mode).
void PacerSetRefresh(FramePacer& p, int32_t refreshHz);
// Before each wait: whether the loop could be idle now (LoopIdle). It is, once
// IdleAfterPasses passes in a row could be and none began early.
void PacerSetIdle(FramePacer& p, bool idleWanted);

// What to wait for at now. A taken slot that has ended gives way to the one holding now.
PaceWait PacerNextWait(FramePacer& p, int64_t now);
// Input ended a wait at now and was pumped, without a pass: the slot stays as it was (a
// frame still begins its pass in it); idle, the next pass comes at the slot's end.
void PacerInput(FramePacer& p, int64_t now);
// A pass begins at now: it takes the current slot.
void PacerPassBegin(FramePacer& p, int64_t now);
// The pass ended. presentTicks: how long its Present took, -1 when it presented nothing;
// presentEnd: when that Present returned.
void PacerPassEnd(FramePacer& p, int64_t presentTicks, int64_t presentEnd);

// Milliseconds for a wait that is to end at deadline: rounded up, so that it does not end
// early and spin; 0 when the deadline has come; at most one second.
uint32_t PacerWaitMs(int64_t now, int64_t deadline, int64_t frequency);

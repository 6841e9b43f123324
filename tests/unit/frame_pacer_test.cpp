#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/frame_pacer.h"

namespace {

constexpr int64_t Freq = 10000000;  // counter ticks per second (100 ns)
constexpr int64_t Ms = Freq / 1000;
constexpr int64_t Period60 = Freq / 60;

// A model of the main loop around the pacer. Before each pass the loop waits as the pacer
// says: a wait that a frame may end ends at the first frame handed off by its time-out
// (a frame handed off while the loop was busy ends it at once, as the set event does), else
// when its time-out ends, rounded up to the next millisecond as a Win32 wait is. A pass that
// finds frames handed off at its start converts them for `work` ticks and presents: where
// the display waits, Present returns at the next retrace (every `retrace` ticks), else after
// presentWork; a pass without a frame takes a quarter millisecond.
struct Loop {
  FramePacer pacer;
  int64_t now = 0;
  int64_t work = 1 * Ms;
  int64_t presentWork = Ms / 2;
  int64_t presentHidden = 0;  // where the display waits: the Present's own work before it waits
  bool displayWaits = false;
  int64_t retrace = Period60;
  std::vector<int64_t> frames;   // hand-off times, ascending
  size_t nextFrame = 0;
  bool idleWanted = false;       // what the loop tells the pacer before each wait...
  int64_t busyFrom = INT64_MAX;  // ...until this moment (a PSP linked)
  std::vector<int64_t> inputs;   // input arrival times, ascending: end any wait, pumped
  size_t nextInput = 0;
  std::vector<int64_t> served;   // when each input was pumped (in a wait or by a pass)
  std::vector<int64_t> wakes;    // the link's wakes (its coming up): the frame event alone
  size_t nextWake = 0;
  std::vector<int64_t> passAt;   // each pass's start

  // The first pass begun at or after t.
  int64_t FirstPassFrom(int64_t t) const {
    return *std::lower_bound(passAt.begin(), passAt.end(), t);
  }
  int64_t PassesBetween(int64_t from, int64_t to) const {
    return std::lower_bound(passAt.begin(), passAt.end(), to) -
           std::lower_bound(passAt.begin(), passAt.end(), from);
  }
  int64_t passes = 0;
  int64_t presents = 0;
  std::vector<int64_t> delays;   // hand-off to the Present that shows the frame
  std::vector<int64_t> shownAt;  // the Present call that showed each frame

  explicit Loop(int32_t refreshHz = 60) { PacerStart(pacer, 0, Freq, refreshHz); }

  bool FrameBy(int64_t t) const { return nextFrame < frames.size() && frames[nextFrame] <= t; }

  bool InputBy(int64_t t) const { return nextInput < inputs.size() && inputs[nextInput] <= t; }
  bool WakeBy(int64_t t) const { return nextWake < wakes.size() && wakes[nextWake] <= t; }

  void Pump() {
    while (InputBy(now)) {
      served.push_back(now);
      nextInput++;
    }
  }

  // As LoopPacer::Pace: waits for the pass, pumping the input that ends a wait.
  void Wait() {
    PacerSetIdle(pacer, idleWanted && now < busyFrom);
    for (;;) {
      const PaceWait w = PacerNextWait(pacer, now);
      if (w.until <= now) return;
      const int64_t wake = now + int64_t(PacerWaitMs(now, w.until, Freq)) * Ms;
      int64_t frameAt = INT64_MAX;
      if (w.frameWake && FrameBy(wake)) frameAt = frames[nextFrame];
      if (w.frameWake && WakeBy(wake)) frameAt = std::min(frameAt, wakes[nextWake]);
      const int64_t inputAt = InputBy(wake) ? inputs[nextInput] : INT64_MAX;
      if (inputAt < frameAt) {
        now = std::max(now, inputAt);
        PacerInput(pacer, now);
        Pump();
        now += Ms / 10;
        PacerSetIdle(pacer, idleWanted && now < busyFrom);  // Pace is called again
        continue;
      }
      if (frameAt != INT64_MAX) {
        now = std::max(now, frameAt);
        while (WakeBy(now)) nextWake++;
        return;
      }
      now = wake;
    }
  }

  void Pass() {
    Wait();
    PacerPassBegin(pacer, now);
    passes++;
    passAt.push_back(now);
    while (WakeBy(now)) nextWake++;
    // The frames handed off by the pass's start are converted and presented; a pass with
    // none takes only a moment.
    if (!FrameBy(now)) {
      now += Ms / 4;
      Pump();  // the pass's own pump, at its end
      PacerPassEnd(pacer, -1, 0);
      return;
    }
    const int64_t taken = now;
    now += work;
    while (FrameBy(taken)) {
      delays.push_back(now - frames[nextFrame++]);
      shownAt.push_back(now);
    }
    presents++;
    const int64_t called = now;
    now = displayWaits ? ((now + presentHidden) / retrace + 1) * retrace : now + presentWork;
    Pump();
    PacerPassEnd(pacer, now - called, now);
  }

  // Runs passes until the clock reaches `until`; returns the passes run.
  int64_t RunUntil(int64_t until) {
    const int64_t before = passes;
    while (now < until) Pass();
    return passes - before;
  }

  void StreamFrames(int64_t from, int64_t to, double fps) {
    for (int64_t k = 0;; k++) {
      const int64_t t = from + int64_t(double(k) * double(Freq) / fps);
      if (t >= to) break;
      frames.push_back(t);
    }
  }

  int64_t LargestInterval() const {
    int64_t largest = 0;
    for (size_t k = 1; k < shownAt.size(); k++)
      largest = std::max(largest, shownAt[k] - shownAt[k - 1]);
    return largest;
  }
};

int64_t Median(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Nothing to show: the loop still makes one pass a refresh (one pad command), and presents
// nothing.
TEST(FramePacer, AWaitingLoopMakesOnePassARefreshWithoutPresents) {
  for (bool displayWaits : {false, true}) {
    Loop loop;
    loop.displayWaits = displayWaits;
    const int64_t passes = loop.RunUntil(10 * Freq);
    EXPECT_NEAR(double(passes), 600.0, 2.0) << displayWaits;
    EXPECT_EQ(loop.presents, 0);
  }
}

// A stream at the PSP's 59.94 or 29.97 frames a second against a 60 Hz display, in either
// mode: every frame is presented as soon as it is handed off (the work of one pass), the
// loop keeps one pass a refresh, and no two frames are shown further apart than their own
// interval and a little.
struct StreamCase {
  bool displayWaits;
  double fps;
};

TEST(FramePacer, EveryFrameIsPresentedAtOnceAndThePassesKeepTheRefreshRate) {
  const StreamCase cases[] = {{false, 59.94}, {true, 59.94}, {false, 29.97}, {true, 29.97},
                              {true, 60.0}};
  for (const StreamCase& c : cases) {
    Loop loop;
    loop.displayWaits = c.displayWaits;
    loop.StreamFrames(Freq, 21 * Freq, c.fps);
    loop.RunUntil(Freq);
    const int64_t passes = loop.RunUntil(21 * Freq);
    loop.RunUntil(22 * Freq);
    SCOPED_TRACE(testing::Message() << "display waits " << c.displayWaits << ", " << c.fps);
    ASSERT_EQ(loop.delays.size(), loop.frames.size());
    EXPECT_NEAR(double(passes), 1200.0, 12.0);
    EXPECT_LE(Median(loop.delays), loop.work + Ms);
    // A frame may come while the loop waits in the Present before: at most that wait.
    EXPECT_LT(*std::max_element(loop.delays.begin(), loop.delays.end()), Period60 + 2 * Ms);
    EXPECT_LE(loop.LargestInterval(), int64_t(double(Freq) / c.fps) + Period60 / 2);
    EXPECT_EQ(loop.pacer.mode, c.displayWaits ? PaceMode::Display : PaceMode::Self);
  }
}

// Where Present does not wait, a stream at exactly the slots' rate is not held a slot back
// for good by one frame that came late (into the next slot): at any phase, the frames after
// it are presented at once again, and the passes keep the rate.
TEST(FramePacer, OneLateFrameDoesNotHoldTheLaterOnesASlotBack) {
  for (int64_t phase = Ms / 2; phase < Period60; phase += 3 * Ms) {
    Loop loop;
    loop.StreamFrames(Freq + phase, 11 * Freq, 60.0);
    loop.frames[120] += Period60 - Ms;  // late, just before the next one
    loop.RunUntil(Freq);
    const int64_t passes = loop.RunUntil(11 * Freq);
    loop.RunUntil(12 * Freq);
    SCOPED_TRACE(testing::Message() << "phase " << phase);
    ASSERT_EQ(loop.delays.size(), loop.frames.size());
    const std::vector<int64_t> after(loop.delays.begin() + 125, loop.delays.end());
    EXPECT_LE(Median(after), loop.work + Ms);
    EXPECT_LE(*std::max_element(after.begin(), after.end()), loop.work + Ms);
    EXPECT_NEAR(double(passes), 600.0, 3.0);
  }
}

// Where the display waits, a 60 frames a second stream presents in every refresh and the
// Presents meet every retrace: the slots follow the display.
TEST(FramePacer, WithVerticalSyncAStreamAtTheRefreshRateMeetsEveryRetrace) {
  Loop loop;
  loop.displayWaits = true;
  loop.StreamFrames(Freq / 2 + Period60 / 3, 11 * Freq, 60.0);
  loop.RunUntil(Freq);
  const int64_t presents = loop.presents;
  const int64_t passes = loop.RunUntil(11 * Freq);
  EXPECT_NEAR(double(loop.presents - presents), 600.0, 2.0);
  EXPECT_NEAR(double(passes), 600.0, 2.0);
}

// A stream at exactly half the refresh rate meets the retrace at one phase for good. At
// every phase, also with a Present whose own work the pacer cannot see (it comes before the
// wait for the retrace), the passes stay at the refresh rate: a pass that would present
// past the retrace (and lose the next refresh's pass) is rare.
TEST(FramePacer, AStreamAtHalfTheRateKeepsThePassRateAtEveryPhase) {
  for (int64_t hidden : {int64_t(0), 4 * Ms}) {
    for (int64_t phase = 0; phase < Period60; phase += Ms / 2) {
      Loop loop;
      loop.displayWaits = true;
      loop.work = 2 * Ms;
      loop.presentHidden = hidden;
      loop.StreamFrames(Freq + phase, 12 * Freq, 30.0);
      loop.RunUntil(2 * Freq);
      const int64_t passes = loop.RunUntil(12 * Freq);
      EXPECT_GE(passes, 570) << "hidden " << hidden << " phase " << phase;
      EXPECT_EQ(loop.presents, int64_t(loop.frames.size()));
    }
  }
}

// A pass held up (a slow call, a stall of the system) is followed by one pass at once, not
// by a burst that makes up the refreshes it missed.
TEST(FramePacer, ALongPassIsNotMadeUpForWithABurst) {
  Loop loop;
  loop.RunUntil(Freq);
  loop.work = 200 * Ms;
  loop.Pass();
  loop.work = Ms;
  const int64_t at = loop.now;
  loop.Pass();
  EXPECT_LE(loop.now - at, Period60 + 2 * Ms);  // in the refresh the long pass ended in
  const int64_t passes = loop.RunUntil(at + Freq);
  EXPECT_NEAR(double(passes), 60.0, 2.0);
}

// The mode follows the Presents' durations: ones that wait for a retrace (half a period on
// average) make it Display, ones that return at once make it Self; passes that present
// nothing say nothing about it.
TEST(FramePacer, TheModeFollowsTheDurationOfThePresents) {
  FramePacer p;
  PacerStart(p, 0, Freq, 60);
  EXPECT_EQ(p.mode, PaceMode::Self);
  for (int k = 0; k < PacerWindowPresents; k++) PacerPassEnd(p, Period60 / 2, 0);
  EXPECT_EQ(p.mode, PaceMode::Display);
  for (int k = 0; k < 100; k++) PacerPassEnd(p, -1, 0);
  EXPECT_EQ(p.mode, PaceMode::Display);
  for (int k = 0; k < PacerWindowPresents; k++) PacerPassEnd(p, Ms, 0);
  EXPECT_EQ(p.mode, PaceMode::Self);
  // A Present that waited re-starts the slots at its return, one that did not leaves them.
  for (int k = 0; k < PacerWindowPresents; k++) PacerPassEnd(p, Period60 / 2, 0);
  PacerPassBegin(p, 5 * Ms);
  PacerPassEnd(p, Period60 / 2, 7 * Ms);
  EXPECT_EQ(p.slotStart, 7 * Ms);
  EXPECT_FALSE(p.slotTaken);
}

// Idle (no PSP linked, nothing served pass by pass), once IdleAfterPasses passes in a row
// could be: a pass every IdlePassMs (six refreshes at 60 Hz), in either mode, none
// presenting. Input ends an idle wait at once; the passes after it keep the refresh rate until
// the loop has been quiet again; no slot has two passes.
TEST(FramePacer, AnIdleLoopPassesEveryIdlePassMsAndInputBeginsAPassAtOnce) {
  for (bool displayWaits : {false, true}) {
    SCOPED_TRACE(displayWaits ? "display waits" : "self");
    Loop loop;
    loop.displayWaits = displayWaits;
    loop.idleWanted = true;
    EXPECT_NEAR(double(loop.RunUntil(IdleAfterPasses * Period60)), IdleAfterPasses, 1.0);
    loop.RunUntil(2 * Freq);
    EXPECT_NEAR(double(loop.RunUntil(12 * Freq)), 100.0, 2.0);  // 10 s
    EXPECT_EQ(loop.presents, 0);

    // Input at odd moments of idle waits: each is pumped and a pass follows within the
    // millisecond the wait is rounded to, and the refresh rate holds for IdleAfterPasses
    // passes after it.
    const int64_t keys[] = {13 * Freq + 37 * Ms, 15 * Freq + 5 * Ms + Ms / 3, 17 * Freq + 91 * Ms};
    loop.inputs.assign(std::begin(keys), std::end(keys));
    for (int64_t key : keys) {
      loop.RunUntil(key + Freq);
      ASSERT_FALSE(loop.served.empty());
      EXPECT_LE(loop.served.back() - key, Ms) << key;
      EXPECT_LE(loop.FirstPassFrom(key) - key, Period60 + Ms) << key;
      EXPECT_NEAR(double(loop.PassesBetween(key, key + Freq / 2)), IdleAfterPasses, 1.0) << key;
      EXPECT_NEAR(double(loop.PassesBetween(key + Freq / 2 + Freq / 10, key + Freq)), 4.0, 1.0)
          << key;
    }
    EXPECT_EQ(loop.presents, 0);
  }
}

// A PSP linked while the loop is idle: the link's coming up wakes the loop (as a frame does)
// and from that pass on there is one pass a refresh, the pad command with each.
TEST(FramePacer, LeavingIdleBringsBackOnePassARefreshAtOnce) {
  for (bool displayWaits : {false, true}) {
    SCOPED_TRACE(displayWaits ? "display waits" : "self");
    Loop loop;
    loop.displayWaits = displayWaits;
    loop.idleWanted = true;
    loop.RunUntil(3 * Freq);
    const int64_t up = 4 * Freq + 41 * Ms;
    loop.wakes.push_back(up);  // the link's coming up sets the frame event
    loop.busyFrom = up;
    loop.RunUntil(up + 2 * Freq);
    EXPECT_LE(loop.FirstPassFrom(up) - up, Ms);
    EXPECT_NEAR(double(loop.PassesBetween(up, up + Freq)), 60.0, 1.0);
    EXPECT_NEAR(double(loop.PassesBetween(up + Freq, up + 2 * Freq)), 60.0, 1.0);
  }
}

// Keys at every phase of the slots, some during passes, while the PSP streams at half the
// refresh rate (every other slot's pass is its frame's) in either mode: the passes are those
// of a run without keys, pass for pass (no input takes or moves a slot, so each frame is
// still presented by the pass its hand-off begins), and every key is pumped at once: in a
// taken slot or a free one within the millisecond a wait is rounded to, and one that came
// during a pass when that pass ends (where Present waits, after it; never lost).
TEST(FramePacer, InputIsServedAtOnceAndNeverMovesAFramesPass) {
  for (bool displayWaits : {false, true}) {
    SCOPED_TRACE(displayWaits ? "display waits" : "self");
    auto run = [&](bool keys) {
      Loop loop;
      loop.displayWaits = displayWaits;
      loop.retrace = Period60 + Ms / 20;  // a display slower than the PSP: every phase
      loop.StreamFrames(Freq / 2, 8 * Freq, 60000.0 / 1001 / 2);
      if (keys) {
        for (int64_t t = Freq / 2 + 123; t < 8 * Freq; t += 7 * Ms + Ms * 3 / 7)
          loop.inputs.push_back(t);
      }
      loop.RunUntil(8 * Freq);
      return loop;
    };
    const Loop quiet = run(false);
    const Loop typed = run(true);
    // A frame is shown no later than without the keys (a wait begun again after a pump may
    // end up to its rounding later: never a slot), and the loop keeps its pass rate.
    ASSERT_EQ(typed.shownAt.size(), quiet.shownAt.size());
    for (size_t k = 0; k < quiet.shownAt.size(); k++)
      ASSERT_LE(typed.shownAt[k] - quiet.shownAt[k], 2 * Ms) << k;
    EXPECT_NEAR(double(typed.passes), double(quiet.passes), 2.0);
    EXPECT_LE(Median(typed.delays), typed.work + Ms);
    ASSERT_EQ(typed.served.size(), typed.inputs.size());
    for (size_t k = 0; k < typed.inputs.size(); k++) {
      const int64_t in = typed.inputs[k];
      const int64_t pass = typed.passAt[std::upper_bound(typed.passAt.begin(),
                                                         typed.passAt.end(), in) -
                                        typed.passAt.begin() - 1];
      // A pass lasts its work and its Present: where the display waits, up to a refresh.
      const int64_t longestPass = typed.work + (displayWaits ? typed.retrace : typed.presentWork);
      if (in < pass + longestPass) {
        EXPECT_LE(typed.served[k] - in, longestPass + Ms) << in;
      }
      EXPECT_LE(typed.served[k] - in, displayWaits ? longestPass + Ms : 3 * Ms) << in;
    }
  }
}

TEST(FramePacer, UsableRefreshRate) {
  const int32_t cases[][2] = {{0, 60}, {1, 60}, {-60, 60}, {2, 2}, {59, 59}, {144, 144},
                              {1000, 1000}, {1001, 60}};
  for (const auto& c : cases) EXPECT_EQ(UsableRefreshHz(c[0]), c[1]) << c[0];
}

TEST(FramePacer, WaitMillisecondsRoundUpAndAreBounded) {
  EXPECT_EQ(PacerWaitMs(100, 100, Freq), 0u);
  EXPECT_EQ(PacerWaitMs(200, 100, Freq), 0u);
  EXPECT_EQ(PacerWaitMs(0, 1, Freq), 1u);
  EXPECT_EQ(PacerWaitMs(0, Ms, Freq), 1u);
  EXPECT_EQ(PacerWaitMs(0, Ms + 1, Freq), 2u);
  EXPECT_EQ(PacerWaitMs(0, 16 * Ms + Ms / 2, Freq), 17u);
  EXPECT_EQ(PacerWaitMs(0, 50 * Freq, Freq), 1000u);
  EXPECT_EQ(PacerWaitMs(0, 5, 0), 0u);
}

// The loop is idle only while nothing is served pass by pass: any one activity alone keeps
// the full rate.
TEST(LoopIdle, OnlyWithNoLinkNoSoundNoRecordingAndTheCursorHidden) {
  for (int bits = 0; bits < 16; bits++) {
    const LoopActivity a = {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
    EXPECT_EQ(LoopIdle(a), bits == 0) << "link " << a.linkUp << " sound " << a.soundOn
                                      << " recording " << a.recording << " cursor "
                                      << a.cursorCounting;
  }
}

}  // namespace

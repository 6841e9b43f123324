#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/frame_pacer.h"

namespace {

constexpr int64_t Freq = 10000000;  // counter ticks per second (100 ns)
constexpr int64_t Ms = Freq / 1000;

// Windows' default timer: without a finer one asked, sleeps and wait time-outs end on ticks
// this far apart.
constexpr int64_t WindowsDefaultTick = Freq * 15625 / 1000000;

// A model of the main loop around the pacer. Each pass does `work` ticks of its own; where
// the display waits, its Present then holds it until the next retrace (every `retrace`
// ticks). A wait ends at the first frame handed off before its deadline, else when its
// time-out ends: rounded up to the next millisecond, as a Win32 wait does, and with a coarse
// timer (timerTick) on the next tick after that. With newFrameWait a pass that finds no new
// frame at its start first sleeps 1 ms, as the picture's new-frame wait does.
struct Loop {
  FramePacer pacer;
  int64_t now = 0;
  int64_t work = 1 * Ms;
  bool displayWaits = false;
  bool newFrameWait = false;
  int64_t timerTick = 0;                  // 0: waits end to the millisecond
  int64_t retrace = Freq * 1000 / 59940;  // 59.94 Hz, not quite the 60 reported
  std::vector<int64_t> frames;            // hand-off times, ascending
  size_t nextFrame = 0;
  int64_t passes = 0;
  int64_t waits = 0;                      // passes after which the pacer waited
  int64_t missedRetraces = 0;             // retraces with no Present, once the loop runs
  int64_t lastRetrace = -1;               // the retrace of the previous Present
  std::vector<int64_t> frameDelays;       // hand-off to the start of the pass that shows it
  std::vector<int64_t> shownAt;           // when each frame was first shown

  explicit Loop(int32_t refreshHz = 60) { PacerStart(pacer, 0, Freq, refreshHz); }

  int64_t TimeoutEnd(int64_t from, uint32_t ms) const {
    const int64_t due = from + int64_t(ms) * Ms;
    return timerTick > 0 ? (due + timerTick - 1) / timerTick * timerTick : due;
  }

  void ShowFrames() {
    while (nextFrame < frames.size() && frames[nextFrame] <= now) {
      frameDelays.push_back(now - frames[nextFrame++]);
      shownAt.push_back(now);
    }
  }

  void Pass() {
    if (newFrameWait && !(nextFrame < frames.size() && frames[nextFrame] <= now)) {
      now = TimeoutEnd(now, 1);
      ShowFrames();
    }
    now += work;
    if (displayWaits) {
      now = (now / retrace + 1) * retrace;
      const int64_t index = now / retrace;
      if (lastRetrace >= 0) missedRetraces += index - lastRetrace - 1;
      lastRetrace = index;
    }
    passes++;
    const int64_t deadline = PacerPassEnd(pacer, now);
    PaceWake why = PaceWake::Tick;
    if (deadline > now) {
      waits++;
      const int64_t wake = TimeoutEnd(now, PacerWaitMs(now, deadline, Freq));
      if (nextFrame < frames.size() && frames[nextFrame] <= wake) {
        now = std::max(now, frames[nextFrame]);
        why = PaceWake::Frame;
      } else {
        now = wake;
      }
    }
    // The pass shows every frame handed off by its start.
    ShowFrames();
    PacerPassBegin(pacer, now, why);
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
};

TEST(FramePacer, PacesAnUnpacedLoopToTheRefreshRate) {
  struct Case {
    int32_t reportedHz;
    double expectedPerSecond;
  };
  for (const Case c : {Case{60, 60}, Case{0, 60}, Case{1, 60}, Case{75, 75}, Case{144, 144}}) {
    Loop loop(c.reportedHz);
    loop.RunUntil(Freq);  // the first second: measuring, then pacing
    EXPECT_EQ(loop.pacer.mode, PaceMode::Self) << c.reportedHz;
    const int64_t passes = loop.RunUntil(11 * Freq);
    // Ticks keep their grid although each wait ends up to 1 ms late; probes add one pass
    // in PacerProbeEveryPasses.
    EXPECT_GE(passes, int64_t(10 * c.expectedPerSecond * 0.99)) << c.reportedHz;
    EXPECT_LE(passes, int64_t(10 * c.expectedPerSecond * 1.03)) << c.reportedHz;
  }
}

TEST(FramePacer, NeverWaitsWhereTheDisplayOrTheWorkPacesTheLoop) {
  struct Case {
    bool displayWaits;
    int64_t work;
  };
  for (const Case c : {Case{true, 1 * Ms}, Case{true, 15 * Ms}, Case{false, 9 * Ms},
                       Case{false, 30 * Ms}}) {
    Loop loop;
    loop.displayWaits = c.displayWaits;
    loop.work = c.work;
    loop.RunUntil(20 * Freq);
    EXPECT_EQ(loop.waits, 0) << c.displayWaits << " " << c.work;
    EXPECT_EQ(loop.pacer.mode, PaceMode::Display);
  }
}

TEST(FramePacer, ShowsEachFrameAtOnceAndKeepsThePassRate) {
  struct Case {
    double fps;
    double maxPassesPerSecond;
  };
  // A stream at the refresh rate is shown by its own passes; slower ones get ticks between.
  for (const Case c : {Case{60, 61}, Case{59.94, 61}, Case{50, 61}, Case{30, 61},
                       Case{24, 75}, Case{100, 101}}) {
    Loop loop;
    loop.RunUntil(Freq);
    ASSERT_EQ(loop.pacer.mode, PaceMode::Self);
    const int64_t from = loop.now + 3 * Ms;
    loop.StreamFrames(from, from + 10 * Freq, c.fps);
    const int64_t passes = loop.RunUntil(from + 10 * Freq);
    EXPECT_LE(passes, int64_t(10 * c.maxPassesPerSecond)) << c.fps;
    EXPECT_GE(passes, int64_t(10 * std::min(c.fps, 60.0) * 0.98)) << c.fps;
    // A frame handed off while the loop waits starts its pass at once; one handed off
    // during a pass waits for that pass only.
    ASSERT_FALSE(loop.frameDelays.empty());
    for (int64_t d : loop.frameDelays) EXPECT_LE(d, loop.work) << c.fps;
  }
}

TEST(FramePacer, FollowsTheDisplayWhenItStartsOrStopsWaiting) {
  Loop loop;
  loop.RunUntil(Freq);
  ASSERT_EQ(loop.pacer.mode, PaceMode::Self);

  // The window comes back from a minimised state on a display that waits: within one probe
  // interval the pacer stops waiting.
  loop.displayWaits = true;
  loop.RunUntil(Freq + (PacerProbeEveryPasses + 4) * loop.retrace);
  EXPECT_EQ(loop.pacer.mode, PaceMode::Display);
  const int64_t waits = loop.waits;
  const int64_t passes = loop.RunUntil(loop.now + 10 * Freq);
  EXPECT_EQ(loop.waits, waits);
  EXPECT_NEAR(double(passes), 10.0 * 59.94, 2.0);  // one pass per retrace, none lost

  // And when Present stops waiting again, within one window of passes it paces again.
  loop.displayWaits = false;
  const int64_t unpaced = loop.passes;
  while (loop.pacer.mode == PaceMode::Display) loop.Pass();
  EXPECT_LE(loop.passes - unpaced, PacerWindowPasses);
}

TEST(FramePacer, WithVerticalSyncTheNewFrameWaitMissesNoRetraceOnlyOnAFineTimer) {
  // Windows' default timer makes the 1 ms new-frame wait last until its next tick, up to
  // 15.6 ms: a pass that began at a retrace then sometimes ends after the next one. With the
  // 1 ms timer kept for the run no retrace is missed and a 30 fps stream is shown at an even
  // two retraces a frame.
  struct Case {
    double fps;
    int64_t phase;  // of the frames after a retrace
  };
  for (const Case c : {Case{30, 3 * Ms}, Case{30, 12 * Ms}, Case{60, 3 * Ms}, Case{60, 12 * Ms}}) {
    for (const bool fineTimer : {true, false}) {
      Loop loop;
      loop.displayWaits = true;
      loop.newFrameWait = true;
      loop.retrace = Freq / 60;
      loop.timerTick = fineTimer ? 0 : WindowsDefaultTick;
      loop.StreamFrames(Freq + c.phase, 21 * Freq, c.fps);
      loop.RunUntil(22 * Freq);
      const std::string what = std::to_string(c.fps) + " fps, phase " +
                               std::to_string(c.phase / Ms) + " ms, " +
                               (fineTimer ? "1 ms timer" : "default timer");
      EXPECT_EQ(loop.waits, 0) << what;  // the display paces; the pacer stays out of it
      if (!fineTimer) {
        EXPECT_GT(loop.missedRetraces, 0) << what;
        continue;
      }
      EXPECT_EQ(loop.missedRetraces, 0) << what;
      ASSERT_EQ(loop.shownAt.size(), loop.frames.size()) << what;
      const int64_t perFrame = int64_t(60 / c.fps) * loop.retrace;
      for (size_t k = 1; k < loop.shownAt.size(); k++)
        ASSERT_NEAR(double(loop.shownAt[k] - loop.shownAt[k - 1]), double(perFrame), 1.0)
            << what << ", frame " << k;
    }
  }
}

TEST(FramePacer, AWaitingDisplayIsNotMistakenForOneThatDoesNotWait) {
  // A loop paced by the display whose passes sometimes return at once (a Present that
  // found a free buffer) keeps its pace: the median decides, not one pass.
  Loop loop;
  loop.displayWaits = true;
  for (int i = 0; i < 2000; i++) {
    loop.displayWaits = i % 5 != 0;
    loop.Pass();
  }
  EXPECT_EQ(loop.waits, 0);
}

TEST(FramePacer, RareLongPassesDoNotHandThePacingToTheDisplay) {
  // An unpaced loop whose every fourth pass hitches for 50 ms (a disk write, a page-in):
  // most passes are quick, so it needs the pacer. The mean of a window (about 13 ms) would
  // pass for a waiting display; the median (1 ms) does not.
  Loop loop;
  for (int i = 0; i < 2000; i++) {
    loop.work = i % 4 == 0 ? 50 * Ms : 1 * Ms;
    loop.Pass();
  }
  EXPECT_EQ(loop.pacer.mode, PaceMode::Self);
  EXPECT_GT(loop.waits, 2000 / 4);  // a pass after a hitch finds its tick already passed
}

TEST(FramePacer, PassesOfExactlyHalfAPeriodLeaveThePacingToTheDisplay) {
  // Half a period is where a pass counts as held by the display; one tick less is the
  // loop's own work.
  Loop probe;
  ASSERT_EQ(probe.pacer.period % 2, 0);
  const int64_t half = probe.pacer.period / 2;
  struct Case {
    int64_t work;
    PaceMode mode;
  };
  for (const Case c : {Case{half, PaceMode::Display}, Case{half - 1, PaceMode::Self}}) {
    Loop loop;
    loop.work = c.work;
    loop.RunUntil(2 * Freq);
    EXPECT_EQ(loop.pacer.mode, c.mode) << c.work;
    if (c.mode == PaceMode::Display) {
      EXPECT_EQ(loop.waits, 0) << c.work;
    }
  }
  // The same edge while self-paced: a pass of half a period probes, and a probe of half a
  // period hands the pacing back.
  Loop loop;
  loop.RunUntil(Freq);
  ASSERT_EQ(loop.pacer.mode, PaceMode::Self);
  loop.work = half;
  loop.Pass();
  loop.Pass();
  EXPECT_EQ(loop.pacer.mode, PaceMode::Display);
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

}  // namespace

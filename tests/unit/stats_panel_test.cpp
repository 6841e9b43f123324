// The statistics panel's figures and text, and the picture's counts of frames taken and
// never shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "video/picture_stats.h"
#include "video/stats_panel.h"

namespace {

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* p = text;; p++) {
    if (*p == '\n' || *p == '\0') {
      lines.push_back(line);
      line.clear();
      if (*p == '\0') break;
    } else {
      line += *p;
    }
  }
  return lines;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

constexpr int64_t S = 1000000;

}  // namespace

TEST(StatsPanel, FiguresOfTheSecondAndSinceTheLinkCameUp) {
  StatsPanel panel;
  StatsCounters c;
  c.linkUps = 1;
  // Counters near their wrap: only differences count.
  c.frames = 0xFFFFFFF0u;
  c.bytesReceived = 0xFFFF0000u;
  c.numberedFrames = 5;
  c.numberAdvance = 10;
  c.phasesCut = 3;
  c.neverShown = 7;
  panel.LinkCameUp(c);
  c.frames += 4;  // before the panel was on
  c.numberedFrames += 2;
  c.numberAdvance += 4;
  c.phasesCut += 1;
  panel.Toggle(c, 10 * S);
  ASSERT_TRUE(panel.On());

  std::vector<std::string> l = Lines(panel.Text(c, 10 * S));
  ASSERT_EQ(l.size(), 7u);
  for (const std::string& line : l) EXPECT_EQ(line.size(), size_t(StatsLineGlyphs)) << line;
  EXPECT_EQ(Trimmed(l[0]), "FPS - ARGB0565  USB - MB/s");
  EXPECT_EQ(Trimmed(l[2]), "refreshes/frame           -     2.00");
  EXPECT_EQ(Trimmed(l[3]), "cut or failed             -        1");
  EXPECT_EQ(Trimmed(l[5]), "delay ms  -");
  EXPECT_EQ(Trimmed(l[6]), "pass/s -  pad/s -  longest - ms");

  // Half a second later nothing changes; a second after the start the second is measured.
  EXPECT_EQ(std::string(panel.Text(c, 10 * S + S / 2)), std::string(panel.Text(c, 10 * S)));
  for (int i = 0; i < 60; i++) panel.NotePass(i == 30 ? 4200 : 1000);
  for (int64_t d : {9000, 3000, 5000, 21000, -1}) panel.NoteDelay(d);
  c.frames += 30;
  c.bytesReceived += 15'667'200;  // 30 frames of 522,240 bytes
  c.numberedFrames += 30;
  c.numberAdvance += 60;
  c.phasesCut += 2;
  c.neverShown += 4;
  c.padCommands += 60;
  c.frameMode = 0x33;
  l = Lines(panel.Text(c, 11 * S));
  EXPECT_EQ(Trimmed(l[0]), "FPS 30.0 ARGB8888  USB 15.67 MB/s");
  EXPECT_EQ(Trimmed(l[2]), "refreshes/frame        2.00     2.00");
  EXPECT_EQ(Trimmed(l[3]), "cut or failed             2        3");
  EXPECT_EQ(Trimmed(l[4]), "never shown               4        4");
  EXPECT_EQ(Trimmed(l[5]), "delay ms  median 9.0  max 21.0");
  EXPECT_EQ(Trimmed(l[6]), "pass/s 60  pad/s 60  longest 4.2 ms");

  // The next second starts from there: no frame, no pass, no delay in it.
  l = Lines(panel.Text(c, 12 * S));
  EXPECT_EQ(Trimmed(l[0]), "FPS 0.0 ARGB8888  USB 0.00 MB/s");
  EXPECT_EQ(Trimmed(l[2]), "refreshes/frame           -     2.00");
  EXPECT_EQ(Trimmed(l[3]), "cut or failed             0        3");
  EXPECT_EQ(Trimmed(l[4]), "never shown               0        4");
  EXPECT_EQ(Trimmed(l[5]), "delay ms  -");
  EXPECT_EQ(Trimmed(l[6]), "pass/s 0  pad/s 0  longest 0.0 ms");

  // A new link counts from its start.
  c.linkUps = 2;
  panel.LinkCameUp(c);
  c.phasesCut += 1;
  l = Lines(panel.Text(c, 13 * S));
  EXPECT_EQ(Trimmed(l[3]), "cut or failed             1        1");
  EXPECT_EQ(Trimmed(l[2]), "refreshes/frame           -        -");

  panel.Toggle(c, 14 * S);
  EXPECT_FALSE(panel.On());
}

TEST(StatsPanel, RecordingLines) {
  struct Case {
    bool movie, sound;
    const char* frames;
    const char* queue;
  };
  const Case cases[] = {
      {true, true, "REC frames 1200  dropped 38", "REC queue 60/60  sound 20.5 s"},
      {true, false, "REC frames 1200  dropped 38", "REC queue 60/60  sound - s"},
      {false, true, "REC frames -", "REC queue -  sound 20.5 s"},
  };
  for (const Case& k : cases) {
    StatsFigures f;
    f.movieRecording = k.movie;
    f.soundRecording = k.sound;
    f.framesWritten = 1200;
    f.framesDropped = 38;
    f.queuedFrames = 60;
    f.queueCapacity = 60;
    f.soundMsWritten = 20533;
    char text[StatsTextBytes];
    ASSERT_EQ(BuildStatsText(f, text, sizeof text), 9);
    const std::vector<std::string> l = Lines(text);
    EXPECT_EQ(Trimmed(l[7]), k.frames);
    EXPECT_EQ(Trimmed(l[8]), k.queue);
  }
}

// Figures of a busy run fit their lines whole.
TEST(StatsPanel, BusyFiguresFitWhole) {
  StatsFigures f;
  f.haveSecond = f.haveDelay = true;
  f.framesPerSecond = 999.9;
  f.frameMode = 0xFFFFFFFFu;  // no frame
  f.usbMegabytesPerSecond = 480.0;
  f.delayMedianMs = f.delayMaxMs = 9999.9;
  f.passesPerSecond = f.padsPerSecond = 1000;
  f.longestPassMs = 999.9;
  f.movieRecording = f.soundRecording = true;
  f.framesWritten = f.framesDropped = 9999999;
  f.queuedFrames = f.queueCapacity = 240;
  f.soundMsWritten = 36000000;
  char text[StatsTextBytes];
  ASSERT_EQ(BuildStatsText(f, text, sizeof text), 9);
  const std::vector<std::string> l = Lines(text);
  EXPECT_EQ(Trimmed(l[0]), "FPS 999.9 UNKNOWN  USB 480.00 MB/s");
  EXPECT_EQ(Trimmed(l[5]), "delay ms  median 9999.9  max 9999.9");
  EXPECT_EQ(Trimmed(l[6]), "pass/s 1000  pad/s 1000  longest 999.9 ms");
  EXPECT_EQ(Trimmed(l[7]), "REC frames 9999999  dropped 9999999");
  EXPECT_EQ(Trimmed(l[8]), "REC queue 240/240  sound 36000.0 s");
}

// Figures too large for their columns are cut at the line's end, never past it.
TEST(StatsPanel, LinesNeverGrowPastTheirWidth) {
  StatsFigures f;
  f.haveSecond = f.haveDelay = true;
  f.framesPerSecond = f.usbMegabytesPerSecond = 1e12;
  f.delayMedianMs = f.delayMaxMs = f.longestPassMs = 1e12;
  f.passesPerSecond = f.padsPerSecond = 1e12;
  f.refreshesSecond = f.refreshesLink = 1e12;
  f.cutSecond = f.cutLink = f.neverShownSecond = f.neverShownLink = 0xFFFFFFFFu;
  f.movieRecording = f.soundRecording = true;
  f.framesWritten = f.framesDropped = f.soundMsWritten = 0xFFFFFFFFu;
  f.queuedFrames = f.queueCapacity = -2147483647;
  char text[StatsTextBytes];
  ASSERT_EQ(BuildStatsText(f, text, sizeof text), 9);
  EXPECT_EQ(std::strlen(text), size_t(9 * StatsLineGlyphs + 8));
  char small[StatsLineGlyphs + 3];
  EXPECT_EQ(BuildStatsText(f, small, sizeof small), 1);  // room for one line only
  EXPECT_EQ(std::strlen(small), size_t(StatsLineGlyphs));
}

// The panel sits at the right edge above the keyboard hint's two lines, below the two F1
// lines at the top right, in both orientations.
TEST(StatsPanel, PlacedClearOfTheOtherTexts) {
  const struct { int32_t width, height; } pictures[] = {{480, 272}, {272, 480}};
  for (const auto& p : pictures) {
    const int32_t x = StatsPanelX(p.width);
    EXPECT_EQ(x + 6 * StatsLineGlyphs + 1, p.width);
    const int32_t y = StatsPanelY(p.height, StatsMaxLines);
    EXPECT_GE(y, 14);
    EXPECT_EQ(y + 7 * StatsMaxLines, p.height - 14);
  }
}

TEST(PictureStats, FramesReplacedBeforeATakeAreNeverShown) {
  PictureStats s;
  s.Taken(1, 100);
  s.Taken(1, 100);  // the same frame again: nothing
  EXPECT_EQ(s.Presented(2100), 2000);
  EXPECT_EQ(s.Presented(3000), -1);  // no new frame since
  s.Taken(4, 5000);  // frames 2 and 3 were replaced unseen
  s.Taken(5, 6000);  // taken, but the pass did not present it: the next one counts
  EXPECT_EQ(s.Presented(7000), 1000);
  EXPECT_EQ(s.taken, 3u);
  EXPECT_EQ(s.neverShown, 2u);
  EXPECT_EQ(s.Presented(8000), -1);
}

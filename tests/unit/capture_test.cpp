#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_names.h"
#include "capture/capture_sink.h"
#include "capture/movie_timeline.h"
#include "capture/screenshot.h"
#include "support/capture_fakes.h"
#include "capture/capture_state.h"

namespace {

const std::string Base = ".\\Capture\\20260105123456";

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_fakes::Reset();
    state = {};
  }
  CaptureStateRecord state = {};
};

// --- the BMP file image ---

TEST_F(Capture, ImageHeaderIsTheExactBmpHeaderAndLeavesThePixels) {
  static uint8_t image[CaptureImageBytes];
  std::memset(image, 0xEE, sizeof image);
  InitCaptureImage(image);
  const uint8_t expected[54] = {
      'B', 'M', 0x36, 0xFA, 0x05, 0x00, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
      40, 0, 0, 0, 0xE0, 0x01, 0, 0, 0x10, 0x01, 0, 0,             // size, 480, 272
      1, 0, 24, 0, 0, 0, 0, 0,                                     // planes, bits, BI_RGB
      0x00, 0xFA, 0x05, 0x00,                                      // 391680 pixel bytes
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(image, expected, sizeof expected));
  EXPECT_EQ(0xEE, image[54]);
  EXPECT_EQ(0xEE, image[CaptureImageBytes - 1]);
}

// --- screenshot names ---

std::string Suffix(int n) {
  char s[8];
  std::snprintf(s, sizeof s, "_%x", unsigned(n));
  return s;
}

TEST_F(Capture, ScreenshotTakesTheFirstFreeSuffixAndReusesTheLast) {
  struct Case { std::vector<int> taken; const char* chosen; };
  std::vector<int> first10, first16, first99, all;
  for (int n = 0; n < 100; n++) {
    if (n < 10) first10.push_back(n);
    if (n < 16) first16.push_back(n);
    if (n < 99) first99.push_back(n);
    all.push_back(n);
  }
  const Case cases[] = {
      {{}, "_0"},       {{0}, "_1"},      {first10, "_a"}, {first16, "_10"},
      {{0, 2}, "_1"},   {first99, "_63"}, {all, "_63"},
  };
  for (const Case& c : cases) {
    capture_fakes::Reset();
    for (int n : c.taken) capture_fakes::files.insert(Base + Suffix(n) + ".bmp");
    char path[CapturePathBytes];
    MakeScreenshotName(path, Base.c_str());
    EXPECT_EQ(Base + c.chosen + ".bmp", path) << c.taken.size() << " taken";
  }
}

TEST_F(Capture, ScreenshotRequestKeepsItsTimeUntilWritten) {
  EXPECT_TRUE(TakeScreenshot(state));
  EXPECT_EQ(1, state.screenshotPending);
  EXPECT_STREQ(".\\Capture\\20260105123456", state.screenshotBase);

  // A second F11 before the file is written changes nothing, even a second later.
  capture_fakes::now.second = 57;
  EXPECT_FALSE(TakeScreenshot(state));
  EXPECT_STREQ(".\\Capture\\20260105123456", state.screenshotBase);
  state.screenshotPending = 0;
  EXPECT_TRUE(TakeScreenshot(state));
  EXPECT_STREQ(".\\Capture\\20260105123457", state.screenshotBase);
}

TEST_F(Capture, BaseNameIsTheLocalTimeInDigits) {
  char base[CapturePathBytes];
  FormatCaptureBase(base, {2026, 12, 31, 23, 59, 7});
  EXPECT_STREQ(".\\Capture\\20261231235907", base);
}

// --- recording base and movie parts ---

TEST_F(Capture, RecordingBaseAvoidsEitherFileOfAnEarlierRecording) {
  struct Case { std::vector<std::string> taken; std::string chosen; };
  std::vector<std::string> ten, all;
  for (int n = 0; n < 100; n++) {
    const std::string b = n ? Base + Suffix(n) : Base;
    if (n < 10) ten.push_back(b + ".avi");
    all.push_back(b + (n % 2 ? ".wav" : ".avi"));
  }
  const Case cases[] = {
      {{}, Base},
      {{Base + ".bmp", Base + "_0.bmp"}, Base},  // screenshots do not count
      {{Base + ".avi"}, Base + "_1"},
      {{Base + ".wav"}, Base + "_1"},
      {{Base + ".avi", Base + "_1.wav"}, Base + "_2"},
      {ten, Base + "_a"},
      {all, Base + "_63"},
  };
  for (const Case& c : cases) {
    capture_fakes::Reset();
    capture_fakes::files.insert(c.taken.begin(), c.taken.end());
    char chosen[CapturePathBytes];
    ChooseRecordingBase(chosen, Base.c_str());
    EXPECT_EQ(c.chosen, chosen) << c.taken.size() << " taken";
  }
}

TEST_F(Capture, MoviePartsAreNumberedFromTwoAndNeverReplaceAFile) {
  char path[CapturePathBytes];
  EXPECT_EQ(1, MoviePartPath(path, Base.c_str(), 1));
  EXPECT_EQ(Base + ".avi", path);
  EXPECT_EQ(2, MoviePartPath(path, Base.c_str(), 2));
  EXPECT_EQ(Base + "_2.avi", path);
  capture_fakes::files = {Base + "_3.avi", Base + "_4.avi"};
  EXPECT_EQ(5, MoviePartPath(path, Base.c_str(), 3));
  EXPECT_EQ(Base + "_5.avi", path);
}

// --- the picture sink: what the captures keep of each pass's picture ---

// The recorder as the sink sees it: what was handed over, and whether a screenshot fits now.
struct FakeRecorder {
  static inline bool screenshotRoom = true;
  static inline std::vector<uint32_t> screenshots;  // the first pixel byte of each
  static inline std::vector<uint32_t> movieFrames;  // their numbers
  static bool HandOverScreenshot(void*, const uint8_t* pixels) {
    if (!screenshotRoom) return false;
    screenshots.push_back(pixels[0]);
    return true;
  }
  static void WriteMovieFrame(void*, const CapturedPicture& p) { movieFrames.push_back(p.frameNumber); }
};

class PictureSinkTest : public Capture {
 protected:
  void SetUp() override {
    Capture::SetUp();
    FakeRecorder::screenshotRoom = true;
    FakeRecorder::screenshots.clear();
    FakeRecorder::movieFrames.clear();
  }
  // One pass as the presenter makes it: asks, and hands over only what was wanted.
  bool Pass(uint32_t number, uint8_t firstByte = 0) {
    pixels[0] = firstByte;
    if (!sink.WantsPicture(number)) return false;
    sink.TakePicture({pixels, number, 0});
    return true;
  }
  CaptureSink sink{state, {nullptr, FakeRecorder::HandOverScreenshot, FakeRecorder::WriteMovieFrame,
                           nullptr}};
  uint8_t pixels[4] = {};
};

TEST_F(PictureSinkTest, WantsNothingWithoutARequest) {
  EXPECT_FALSE(Pass(1));
  EXPECT_FALSE(Pass(2));
  EXPECT_TRUE(FakeRecorder::screenshots.empty());
  EXPECT_TRUE(FakeRecorder::movieFrames.empty());
}

TEST_F(PictureSinkTest, ScreenshotIsTakenOnceAndWaitsForARecorderWithRoom) {
  state.screenshotPending = 1;
  FakeRecorder::screenshotRoom = false;  // the last one is still being written
  EXPECT_TRUE(Pass(10, 0xA1));
  EXPECT_EQ(1, state.screenshotPending);
  EXPECT_TRUE(Pass(11, 0xA2));           // asked again in the next pass
  FakeRecorder::screenshotRoom = true;
  EXPECT_TRUE(Pass(12, 0xA3));
  EXPECT_EQ(0, state.screenshotPending);
  EXPECT_FALSE(Pass(13, 0xA4));          // once taken, no more copies
  EXPECT_EQ(FakeRecorder::screenshots, std::vector<uint32_t>{0xA3});
}

TEST_F(PictureSinkTest, MovieKeepsOneFrameEachStepOfNumbers) {
  struct Case {
    uint32_t step;
    std::vector<uint32_t> numbers, kept;
  };
  const Case cases[] = {
      // the same frame in several passes is kept once
      {1, {100, 100, 101, 101, 102}, {100, 101, 102}},
      // 30 a second of a 60 a second stream; a number off the grid starts the next step
      {2, {100, 101, 102, 103, 105, 106, 107}, {100, 102, 105, 107}},
      {3, {7, 8, 9, 10, 11, 12, 13}, {7, 10, 13}},
      // the count wraps; a PSP that counts again from 0 goes on being recorded
      {2, {0xFFFFFFFE, 0xFFFFFFFF, 0, 1, 2}, {0xFFFFFFFE, 0, 2}},
      {1, {5000, 5001, 3, 4}, {5000, 5001, 3, 4}},
  };
  for (const Case& c : cases) {
    FakeRecorder::movieFrames.clear();
    state.aviRecording = 1;
    sink.MovieStarted(c.step);
    std::vector<uint32_t> wanted;
    for (uint32_t n : c.numbers)
      if (Pass(n)) wanted.push_back(n);
    EXPECT_EQ(FakeRecorder::movieFrames, c.kept) << "step " << c.step;
    EXPECT_EQ(wanted, c.kept) << "step " << c.step;  // copies made only for kept frames
  }
  // A new movie takes its first frame at once, even one number after the last one kept.
  sink.MovieStarted(2);
  FakeRecorder::movieFrames.clear();
  EXPECT_TRUE(Pass(5));
  EXPECT_EQ(FakeRecorder::movieFrames, std::vector<uint32_t>{5});
  // Stopped: nothing more.
  state.aviRecording = 0;
  EXPECT_FALSE(Pass(100));
}

TEST_F(PictureSinkTest, ScreenshotDuringAMovieTakesTheSamePicture) {
  state.aviRecording = 1;
  sink.MovieStarted(2);
  EXPECT_TRUE(Pass(100, 0x11));
  state.screenshotPending = 1;
  EXPECT_TRUE(Pass(101, 0x22));  // wanted for the screenshot, not by the movie
  EXPECT_TRUE(Pass(102, 0x33));
  state.screenshotPending = 1;
  EXPECT_TRUE(Pass(104, 0x44));  // wanted by both: the movie keeps it as well
  EXPECT_FALSE(Pass(105, 0x55));
  EXPECT_EQ(FakeRecorder::screenshots, (std::vector<uint32_t>{0x22, 0x44}));
  EXPECT_EQ(FakeRecorder::movieFrames, (std::vector<uint32_t>{100, 102, 104}));
}

// The movie's frames are converted straight into the queue's room: the sink gives it for the
// frames the movie keeps while the queue has room, and for nothing else (a screenshot alone,
// a frame between two kept ones, a full queue: the video's own buffer then).
TEST_F(PictureSinkTest, MovieRoomOnlyForFramesTheMovieKeeps) {
  static uint8_t room[4];
  static bool full = false;
  CaptureSink roomy{state, {nullptr, FakeRecorder::HandOverScreenshot,
                            FakeRecorder::WriteMovieFrame,
                            [](void*) -> uint8_t* { return full ? nullptr : room; }}};
  state.screenshotPending = 1;
  EXPECT_EQ(roomy.PictureRoom(1), nullptr);  // no movie: the screenshot takes the video's copy
  state.screenshotPending = 0;
  state.aviRecording = 1;
  roomy.MovieStarted(2);
  EXPECT_EQ(roomy.PictureRoom(10), room);
  roomy.TakePicture({room, 10, 0});
  EXPECT_EQ(roomy.PictureRoom(11), nullptr);  // between two kept frames
  full = true;
  EXPECT_EQ(roomy.PictureRoom(12), nullptr);  // kept, but the queue is full
  full = false;
  EXPECT_EQ(roomy.PictureRoom(12), room);
  EXPECT_EQ(FakeRecorder::movieFrames, std::vector<uint32_t>{10});
}

// --- frame positions ---

struct Stored {
  int part;
  uint32_t position;
  bool operator==(const Stored&) const = default;
};

// Feeds frame numbers as the recorder takes them and lists where each stored frame went.
std::vector<Stored> Record(int32_t aviFps, const std::vector<uint32_t>& numbers,
                           uint64_t limit = MoviePartLimitBytes, uint32_t frameBytes = MovieMaxFrameBytes) {
  MovieTimeline t;
  StartMovieTimeline(t, aviFps, limit);
  std::vector<Stored> out;
  int part = 1;
  for (uint32_t n : numbers) {
    const MovieFrameSlot s = NextMovieFrame(t, n);
    if (!s.write) continue;
    if (s.newPart) part++;
    out.push_back({part, s.position});
    MovieFrameWritten(t, frameBytes);
  }
  return out;
}

std::vector<uint32_t> Positions(const std::vector<Stored>& stored) {
  std::vector<uint32_t> p;
  for (const Stored& s : stored) p.push_back(s.position);
  return p;
}

std::vector<uint32_t> Counting(uint32_t from, uint32_t count, uint32_t by = 1) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < count; i++) v.push_back(from + i * by);
  return v;
}

TEST_F(Capture, EveryRateStoresOneFramePerStepAtConsecutivePositions) {
  const uint32_t rates[6] = {60, 30, 20, 15, 12, 10};
  for (int32_t fps = 0; fps <= 5; fps++) {
    const uint32_t step = uint32_t(fps) + 1;
    EXPECT_EQ(step, MovieStep(fps));
    EXPECT_EQ(rates[fps], MovieRate(step));
    // 60 numbers advancing by one: a frame every step numbers, positions 0, 1, 2, ...
    EXPECT_EQ(Counting(0, 60 / step), Positions(Record(fps, Counting(1000, 60))))
        << "aviFps " << fps;
  }
}

TEST_F(Capture, RepeatedAndJumpingNumbersKeepRealTimePositions) {
  struct Case { int32_t fps; std::vector<uint32_t> numbers; std::vector<uint32_t> positions; };
  const Case cases[] = {
      // no new frame in some passes: each number is stored once
      {0, {1000, 1000, 1000, 1001, 1001, 1002}, {0, 1, 2}},
      // a jump by 10 at step 2 leaves four empty positions
      {1, {1000, 1002, 1012, 1014}, {0, 1, 6, 7}},
      // numbers off the step grid land on the position below
      {2, {1001, 1002, 1004, 1005, 1007, 1016}, {0, 1, 2, 5}},
      // the first frame is stored even when its number is below the step
      {5, {0, 3, 6, 12}, {0, 1, 2}},
      // the count wraps past 2^32 without a hitch
      {0, {0xFFFFFFFE, 0xFFFFFFFF, 0, 1}, {0, 1, 2, 3}},
      // the PSP counts again from 0 (a new link): the movie goes on at the next position
      {0, {5000, 5001, 3, 4, 6}, {0, 1, 2, 3, 5}},
      // a jump of more than an hour is taken as the same
      {1, {10, 12, 12 + 60 * 60 * 60 + 2, 12 + 60 * 60 * 60 + 4}, {0, 1, 2, 3}},
      // the movie begins at its first stored frame, however many frames the link handed
      // over since recording was switched on: a file may not begin with empty positions
      {0, {20, 21, 22, 24}, {0, 1, 2, 4}},
      {1, {501, 503, 505, 509}, {0, 1, 2, 4}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.positions, Positions(Record(c.fps, c.numbers))) << "aviFps " << c.fps;
}

TEST_F(Capture, RateOutsideTheListFallsBackToThirty) {
  for (int32_t fps : {-1, 6, 100, INT_MAX, INT_MIN}) {
    EXPECT_EQ(2u, MovieStep(fps)) << fps;
    EXPECT_EQ(Counting(0, 5), Positions(Record(fps, Counting(0, 10)))) << fps;
  }
}

// --- compression options ---

TEST_F(Capture, CompressFlagsFollowPositiveKeyIntervalAndDataRate) {
  struct Case { int32_t lKey, lDataRate; uint32_t flags; };
  const Case cases[] = {{0, 0, 0},  {15, 0, 4},      {0, 300, 2},           {15, 300, 6},
                        {-1, -5, 0}, {INT_MIN, 1, 2}, {1, INT_MIN, 4}, {INT_MAX, INT_MAX, 6}};
  for (const Case& c : cases)
    EXPECT_EQ(c.flags, CompressOptionFlags(c.lKey, c.lDataRate)) << c.lKey << " " << c.lDataRate;
}

// --- going on in a next file ---

constexpr uint64_t FullFrame = MoviePositionBytes + MovieMaxFrameBytes;

TEST_F(Capture, FileThatWouldPassTheLimitGoesOnInTheNextAtPositionZero) {
  const uint64_t threeFrames = MovieFixedBytes + 3 * FullFrame;
  const std::vector<Stored> expected = {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1},
                                        {2, 2}, {3, 0}, {3, 1}};
  EXPECT_EQ(expected, Record(0, Counting(0, 8), threeFrames));
  // At 30 frames per second the same: every stored frame once, none lost at a seam.
  EXPECT_EQ(expected, Record(1, Counting(0, 16), threeFrames));
}

TEST_F(Capture, NextFileBeginsWithItsFirstFrameAtPositionZero) {
  const uint64_t threeFrames = MovieFixedBytes + 3 * FullFrame;
  // 0, 1, 2 fill the first file; 5 comes after two missed frames and opens the next file,
  // whose later frames keep their distance from it.
  EXPECT_EQ((std::vector<Stored>{{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 2}}),
            Record(0, {0, 1, 2, 5, 7}, threeFrames));
  // Empty positions take room too: a long gap ends a file before its frame count does.
  const uint32_t gapRoom = uint32_t((threeFrames - MovieFixedBytes - 2 * FullFrame) / MoviePositionBytes);
  EXPECT_EQ((std::vector<Stored>{{1, 0}, {1, 1}, {2, 0}, {2, 1}}),
            Record(0, {0, 1, 2 + gapRoom, 3 + gapRoom}, threeFrames));
}

TEST_F(Capture, SmallerFramesFillAFileFurther) {
  // Compressed frames of 1000 bytes: the check still leaves room for a full frame.
  const uint64_t limit = MovieFixedBytes + 2 * FullFrame;
  const uint64_t perFrame = MoviePositionBytes + 1000;
  const uint32_t fit = uint32_t((limit - MovieFixedBytes - FullFrame) / perFrame) + 1;
  const std::vector<Stored> stored = Record(0, Counting(0, fit + 2), limit, 1000);
  ASSERT_EQ(fit + 2, stored.size());
  EXPECT_EQ((Stored{1, fit - 1}), stored[fit - 1]);
  EXPECT_EQ((Stored{2, 0}), stored[fit]);
}

TEST_F(Capture, LimitBelowOneFrameStillStoresEveryFrameOnePerFile) {
  EXPECT_EQ((std::vector<Stored>{{1, 0}, {2, 0}, {3, 0}}), Record(0, {0, 1, 2}, 1));
}

TEST_F(Capture, RealLimitKeepsAMinuteAndAHalfOfFullFramesInOneFile) {
  // 60 frames per second of uncompressed pictures: the first file ends before 2^31 bytes.
  const std::vector<Stored> stored = Record(0, Counting(0, 6000));
  uint32_t firstFile = 0;
  while (stored[firstFile].part == 1) firstFile++;
  EXPECT_LT(MovieFixedBytes + firstFile * FullFrame, uint64_t(1) << 31);
  EXPECT_GT(firstFile, 60u * 80);
  EXPECT_EQ((Stored{2, 0}), stored[firstFile]);
}

}  // namespace

// The recorder over a movie-file table of the test's own: F11 and F12 as the user meets them,
// the names it picks beside files already there, a queue the disk does not empty, a report
// that comes after a newer recording began, threads that cannot start, and the start-up
// repairs reaching the notices. The WAV files are real (stdio RIFF calls in a fresh folder).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/recorder.h"
#include "support/sound_fakes.h"
#include "support/temp_dir.h"

namespace {

const std::string Base = ".\\Capture\\20260105123456";
constexpr uint32_t OpenFailCode = 0x80044065;  // as a codec that refuses the format
constexpr uint32_t DiskFullCode = 112;

// What the platform holds and did. Guarded by lock (the recorder's threads and the test).
struct World {
  std::mutex lock;
  std::condition_variable changed;
  std::set<std::string> taken;    // files that exist besides the real ones
  std::vector<std::string> log;   // movie files and screenshots, in order
  int opensToFail = 0;            // the next opens that fail
  bool openHeld = false;          // opens wait while set
  bool writesHeld = false;        // frame writes wait while set
  bool completesHeld = false;     // completing a file waits while set
  int writesBeforeFailure = -1;   // frame writes that succeed before each one fails; -1 never
  bool folderHeld = false;        // asking whether a file exists waits while set
  std::vector<std::string> cutOff;  // movies with their note at start-up
  std::map<std::string, MovieRepairOutcome> outcomes;
  uint32_t nowMs = 1000;
  std::set<std::string> notices;  // every notice line printed (main thread)
  std::vector<int> writtenFirstBytes;  // the first pixel byte of each frame written
} world;

struct FakeMovie {
  std::string path;
};

void Log(const std::string& line) {
  std::lock_guard<std::mutex> hold(world.lock);
  world.log.push_back(line);
  world.changed.notify_all();
}

void Hold(bool World::*gate) {
  std::unique_lock<std::mutex> hold(world.lock);
  world.changed.wait(hold, [&] { return !(world.*gate); });
}

void SetGate(bool World::*gate, bool held) {
  std::lock_guard<std::mutex> hold(world.lock);
  world.*gate = held;
  world.changed.notify_all();
}

void SetCount(int World::*count, int value) {
  std::lock_guard<std::mutex> hold(world.lock);
  world.*count = value;
}

void OpenLibrary() {}
void CloseLibrary() {}

void* OpenMovie(const char* path, const MovieFileFormat& format, MovieOpenFault& fault) {
  Hold(&World::openHeld);
  EXPECT_EQ(format.infoHeader[0], 40);  // the capture image's BITMAPINFOHEADER
  {
    std::lock_guard<std::mutex> hold(world.lock);
    if (world.opensToFail > 0) {
      world.opensToFail--;
      fault = {2, OpenFailCode};
      world.log.push_back(std::string("refused ") + path);
      world.changed.notify_all();
      return nullptr;
    }
    world.taken.insert(path);
  }
  Log(std::string("open ") + path);
  return new FakeMovie{path};
}

uint32_t WriteMovie(void* movie, uint32_t position, const uint8_t* pixels,
                    uint32_t& storedBytes) {
  Hold(&World::writesHeld);
  {
    std::lock_guard<std::mutex> hold(world.lock);
    world.writtenFirstBytes.push_back(pixels[0]);
    if (world.writesBeforeFailure == 0) return DiskFullCode;
    if (world.writesBeforeFailure > 0) world.writesBeforeFailure--;
  }
  storedBytes = CapturePixelBytes;
  Log("write " + static_cast<FakeMovie*>(movie)->path + " " + std::to_string(position));
  return 0;
}

void CompleteMovie(void* movie, const char* path, MovieStreamRate) {
  Hold(&World::completesHeld);
  delete static_cast<FakeMovie*>(movie);
  Log(std::string("complete ") + path);
}

bool UpdateNoteRate(const char*, MovieStreamRate) { return true; }

const MovieFileOps FakeMovieOps = {OpenLibrary, CloseLibrary, OpenMovie, WriteMovie,
                                   CompleteMovie, UpdateNoteRate};

int ListCutOff(char (*paths)[CapturePathBytes], int most) {
  std::lock_guard<std::mutex> hold(world.lock);
  int n = 0;
  for (const std::string& p : world.cutOff)
    if (n < most) std::snprintf(paths[n++], CapturePathBytes, "%s", p.c_str());
  return n;
}

MovieRepairOutcome Repair(const char* path) {
  std::lock_guard<std::mutex> hold(world.lock);
  return world.outcomes[path];
}

const MovieRepairOps FakeRepairs = {ListCutOff, Repair};

bool FileExists(const char* path) {
  Hold(&World::folderHeld);
  {
    std::lock_guard<std::mutex> hold(world.lock);
    if (world.taken.count(path)) return true;
  }
  std::error_code e;
  return std::filesystem::exists(path, e);
}

void ReadTime(LocalTime& t) { t = {2026, 1, 5, 12, 34, 56}; }
bool DiskFull() { return true; }

bool WriteScreenshot(const uint8_t* image, const char* path) {
  {
    std::lock_guard<std::mutex> hold(world.lock);
    world.taken.insert(path);
  }
  char first[8];
  std::snprintf(first, sizeof first, "%02x", image[CaptureHeaderBytes]);
  Log(std::string("screenshot ") + path + " " + first);
  return true;
}

uint32_t NowMs() { return world.nowMs; }
void PrintNotice(int32_t, int32_t, const char* line) { world.notices.insert(line); }

RecorderOps Ops(uint64_t partLimitBytes = MoviePartLimitBytes) {
  return {&FakeMovieOps, &soundfakes::StdioRiffOps, &FakeRepairs, partLimitBytes, FileExists,
          ReadTime, DiskFull, WriteScreenshot, NowMs, PrintNotice};
}

void FailingSpawner(std::thread&, Worker&) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> hold(world.lock);
    world.taken.clear();
    world.log.clear();
    world.opensToFail = 0;
    world.openHeld = world.writesHeld = world.completesHeld = world.folderHeld = false;
    world.writesBeforeFailure = -1;
    world.cutOff.clear();
    world.outcomes.clear();
    world.notices.clear();
    world.writtenFirstBytes.clear();
    soundfakes::fileRoomBytes = -1;
    SettingData = {};
    SettingData.aviEnable = 1;
    SettingData.wavEnable = 1;
    SettingData.aviFps = 0;  // every frame number
  }

  // The recorder's images are larger than a thread's stack.
  std::unique_ptr<Recorder> Make(const RecorderOps& ops) {
    ops_ = ops;
    auto r = std::make_unique<Recorder>(ops_);
    ErrorReason why;
    EXPECT_TRUE(r->Start(why));
    return r;
  }

  // Passes of the main loop until done says so; false with the box a pass asked for.
  template <class Done>
  void PassUntil(Recorder& r, Done done) {
    while (!done()) {
      ErrorReason why;
      if (!r.RecordingPass(why)) boxes.push_back(why);
      std::this_thread::yield();
    }
  }

  // F12, then passes until the recording's names have come and its files are asked for.
  void StartRecording(Recorder& r) {
    ASSERT_EQ(r.ToggleRecording(), RecordingToggle::Starting);
    PassUntil(r, [&] { return r.State().aviRecording || r.State().wavRecording; });
  }

  static std::vector<std::string> Log() {
    std::lock_guard<std::mutex> hold(world.lock);
    return world.log;
  }
  static size_t LogCount(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& line : Log()) n += line.rfind(prefix, 0) == 0;
    return n;
  }

  static void Frame(Recorder& r, uint32_t number) {
    static uint8_t pixels[CapturePixelBytes];
    r.WriteMovieFrame(pixels, number, int64_t(number) * 16683);
  }

  TempWorkDir dir;
  RecorderOps ops_ = {};
  std::vector<ErrorReason> boxes;
};

TEST_F(RecorderTest, F12StartsAndStopsTheFilesOfEachSwitch) {
  struct Case {
    int32_t avi, wav;
    RecordingToggle first;
    bool movie, sound;
  };
  const Case cases[] = {
      {1, 1, RecordingToggle::Starting, true, true},
      {1, 0, RecordingToggle::Starting, true, false},
      {0, 1, RecordingToggle::Starting, false, true},
      {0, 0, RecordingToggle::NothingToRecord, false, false},
  };
  for (const Case& c : cases) {
    SetUp();
    const TempWorkDir caseDir;  // no file of the case before
    SettingData.aviEnable = c.avi;
    SettingData.wavEnable = c.wav;
    auto r = Make(Ops());
    ASSERT_EQ(r->ToggleRecording(), c.first) << c.avi << c.wav;
    PassUntil(*r, [&] { return r->State().aviRecording || r->State().wavRecording ||
                               !r->IsRecording(); });
    EXPECT_EQ(r->State().aviRecording != 0, c.movie);
    EXPECT_EQ(r->State().wavRecording != 0, c.sound);
    for (uint32_t n = 10; n <= 12; n++) Frame(*r, n);
    PassUntil(*r, [&] { return !r->IsRecording() || r->RecordingFilesOpen(); });
    EXPECT_EQ(r->IsRecording(), c.movie || c.sound);
    if (c.movie || c.sound) {
      EXPECT_EQ(r->ToggleRecording(), RecordingToggle::Stopped);
    }
    EXPECT_FALSE(r->IsRecording());
    r->Stop();

    const std::vector<std::string> movie = {
        "open " + Base + ".avi", "write " + Base + ".avi 0", "write " + Base + ".avi 1",
        "write " + Base + ".avi 2", "complete " + Base + ".avi"};
    EXPECT_EQ(Log(), c.movie ? movie : std::vector<std::string>{}) << c.avi << c.wav;
    // The WAV file is finished: at least its 46-byte header, with true sizes.
    const std::string wav = Base + ".wav";
    EXPECT_EQ(std::filesystem::exists(wav), c.sound) << c.avi << c.wav;
    if (c.sound) {
      EXPECT_GE(std::filesystem::file_size(wav), WavHeaderBytes);
    }
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(RecorderTest, F11TakesOnePictureAtATimeUnderTheNextFreeName) {
  world.taken.insert(Base + "_0.bmp");  // a screenshot of this second already there
  auto r = Make(Ops());
  EXPECT_EQ(r->TakeScreenshot(), ScreenshotRequest::Asked);
  EXPECT_EQ(r->TakeScreenshot(), ScreenshotRequest::StillPending);  // one picture per request

  uint8_t pixels[CapturePixelBytes];
  std::fill(std::begin(pixels), std::end(pixels), 0xAB);
  ASSERT_TRUE(r->Sink().WantsPicture(7));
  r->Sink().TakePicture({pixels, 7, 0});
  EXPECT_FALSE(r->Sink().WantsPicture(8));  // handed over: no more pictures for it
  PassUntil(*r, [&] { return !r->State().screenshotWriting; });
  EXPECT_EQ(Log(), std::vector<std::string>{"screenshot " + Base + "_1.bmp ab"});
  char path[CapturePathBytes];
  bool saved = false;
  ASSERT_TRUE(r->TakeScreenshotOutcome(path, saved));  // the notice names the file written
  EXPECT_EQ(path, Base + "_1.bmp");
  EXPECT_TRUE(saved);

  // The next one of the same second takes the next name.
  EXPECT_EQ(r->TakeScreenshot(), ScreenshotRequest::Asked);
  r->Sink().TakePicture({pixels, 9, 0});
  PassUntil(*r, [&] { return !r->State().screenshotWriting; });
  ASSERT_TRUE(r->TakeScreenshotOutcome(path, saved));
  EXPECT_EQ(path, Base + "_2.bmp");
}

// The names of a recording are found off the main thread: F12 and the passes go on while the
// folder does not answer, and a second F12 before the names come drops the start, with no
// file made and nothing of it left for a later recording.
TEST_F(RecorderTest, F12NeverWaitsForTheFolderAndASecondPressBeforeTheNamesCancels) {
  world.taken.insert(Base + ".avi");  // the first free base is "_1"
  auto r = Make(Ops());
  SetGate(&World::folderHeld, true);
  ASSERT_EQ(r->ToggleRecording(), RecordingToggle::Starting);  // would hang if it waited
  EXPECT_TRUE(r->IsRecording());  // the settings stay closed meanwhile
  for (int i = 0; i < 10; i++) {
    ErrorReason why;
    EXPECT_TRUE(r->RecordingPass(why));
  }
  EXPECT_FALSE(r->State().aviRecording || r->State().wavRecording);
  EXPECT_EQ(r->ToggleRecording(), RecordingToggle::Cancelled);
  EXPECT_FALSE(r->IsRecording());
  SetGate(&World::folderHeld, false);
  for (int i = 0; i < 10; i++) {
    ErrorReason why;
    EXPECT_TRUE(r->RecordingPass(why));
  }
  EXPECT_FALSE(r->IsRecording()) << "the cancelled start's names never start it";
  EXPECT_TRUE(Log().empty());
  EXPECT_FALSE(std::filesystem::exists(Base + "_1.wav"));

  // The next F12 records as usual, under its own names.
  StartRecording(*r);
  PassUntil(*r, [&] { return r->RecordingFilesOpen(); });
  ASSERT_EQ(r->ToggleRecording(), RecordingToggle::Stopped);
  r->Stop();
  EXPECT_EQ(Log(), (std::vector<std::string>{"open " + Base + "_1.avi",
                                             "complete " + Base + "_1.avi"}));
  EXPECT_TRUE(std::filesystem::exists(Base + "_1.wav"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(RecorderTest, RecordingAndItsPartsTakeNamesThatAreFree) {
  world.taken.insert(Base + ".wav");      // an earlier recording of this second (sound only)
  world.taken.insert(Base + "_1_2.avi");  // some other file where the second part would go
  // Two frames a file.
  auto r = Make(Ops(MovieFixedBytes + 2 * (MoviePositionBytes + MovieMaxFrameBytes)));
  StartRecording(*r);
  for (uint32_t n = 1; n <= 4; n++) Frame(*r, n);
  ASSERT_EQ(r->ToggleRecording(), RecordingToggle::Stopped);
  r->Stop();
  const std::string b = Base + "_1";
  // The recorder thread's steps in order; the closer completes each file beside them.
  std::vector<std::string> steps;
  std::set<std::string> completed;
  for (const std::string& line : Log()) {
    if (line.rfind("complete ", 0) == 0) completed.insert(line);
    else steps.push_back(line);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "open " + b + ".avi", "write " + b + ".avi 0", "write " + b + ".avi 1",
                       "open " + b + "_3.avi", "write " + b + "_3.avi 0",
                       "write " + b + "_3.avi 1"}));
  EXPECT_EQ(completed, (std::set<std::string>{"complete " + b + ".avi",
                                              "complete " + b + "_3.avi"}));
  EXPECT_TRUE(std::filesystem::exists(b + ".wav"));
}

TEST_F(RecorderTest, FailureOfTheCurrentMovieIsToldAndOneOfAnEarlierRecordingIsNot) {
  auto r = Make(Ops());
  SettingData.wavEnable = 0;

  // The current movie's file would not open: the box once, no "REC", the next F12 tries again.
  SetCount(&World::opensToFail, 1);
  ASSERT_EQ(r->ToggleRecording(), RecordingToggle::Starting);
  PassUntil(*r, [&] { return !boxes.empty(); });
  EXPECT_STREQ(boxes[0].part, "Movie");
  EXPECT_EQ(boxes[0].step, 2);
  EXPECT_EQ(boxes[0].code, OpenFailCode);
  EXPECT_FALSE(r->IsRecording());
  boxes.clear();

  // A movie that fails only after the user has stopped it and started a newer one: its
  // report finds a newer recording, which goes on.
  SetGate(&World::openHeld, true);
  SetCount(&World::opensToFail, 1);
  StartRecording(*r);
  ASSERT_EQ(r->ToggleRecording(), RecordingToggle::Stopped);
  StartRecording(*r);
  SetGate(&World::openHeld, false);
  PassUntil(*r, [&] { return LogCount("open ") == 1; });
  for (int i = 0; i < 3; i++) {
    ErrorReason pass;
    EXPECT_TRUE(r->RecordingPass(pass));
  }
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(r->IsRecording());

  // The newer one's own write failure stops it, and says so until the next F12.
  SetCount(&World::writesBeforeFailure, 0);
  Frame(*r, 1);
  PassUntil(*r, [&] { return !r->IsRecording(); });
  EXPECT_TRUE(world.notices.count("REC stopped: the disk is full"));
  r->Stop();
  EXPECT_EQ(LogCount("complete "), 1u);  // the file that opened, finished with what it holds
}

TEST_F(RecorderTest, FramesThatFindTheQueueFullAreDroppedAndTheirPositionsStayEmpty) {
  SettingData.wavEnable = 0;
  auto r = Make(Ops());
  SetGate(&World::writesHeld, true);  // the disk stands still from the first frame on
  StartRecording(*r);
  for (uint32_t n = 1; n <= 70; n++) Frame(*r, n);
  EXPECT_EQ(r->DroppedMovieFrames(), 10u);  // a second of frames waits, the rest is dropped
  EXPECT_EQ(r->ReadRecorderFigures().queuedFrames, 60);

  SetGate(&World::writesHeld, false);
  PassUntil(*r, [&] { return r->ReadRecorderFigures().queuedFrames == 0; });
  Frame(*r, 71);
  ASSERT_EQ(r->ToggleRecording(), RecordingToggle::Stopped);
  PassUntil(*r, [&] { return world.notices.count("REC ended: 10 frames dropped") > 0; });
  r->Stop();
  const std::vector<std::string> log = Log();
  EXPECT_EQ(LogCount("write "), 61u);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 3], "write " + Base + ".avi 59");
  EXPECT_EQ(log[log.size() - 2], "write " + Base + ".avi 70");  // 60 to 69 stay empty
}

// The video converts each frame the movie keeps straight into the queue's room, which the
// sink gives; a frame made in the video's own buffer (a pass that could not have the room)
// is copied in. Either way the movie gets each frame as it was made, in its own block.
TEST_F(RecorderTest, FramesMadeInTheQueuesRoomAreWrittenAsMade) {
  SettingData.wavEnable = 0;
  auto r = Make(Ops());
  SetGate(&World::writesHeld, true);  // every block stays queued until the end
  StartRecording(*r);
  std::set<const uint8_t*> rooms;
  for (uint32_t n = 1; n <= 3; n++) {
    ASSERT_TRUE(r->Sink().WantsPicture(n));
    uint8_t* room = r->Sink().PictureRoom(n);
    ASSERT_NE(room, nullptr);
    rooms.insert(room);
    std::memset(room, int(0x10 + n), CapturePixelBytes);
    r->Sink().TakePicture({room, n, int64_t(n) * 16683});
  }
  EXPECT_EQ(rooms.size(), 3u);  // a block each
  static uint8_t own[CapturePixelBytes];
  std::memset(own, 0x14, sizeof own);
  r->Sink().TakePicture({own, 4, 4 * 16683});
  SetGate(&World::writesHeld, false);
  PassUntil(*r, [&] { return r->ReadRecorderFigures().queuedFrames == 0; });
  ASSERT_EQ(r->ToggleRecording(), RecordingToggle::Stopped);
  r->Stop();
  std::lock_guard<std::mutex> hold(world.lock);
  EXPECT_EQ(world.writtenFirstBytes, (std::vector<int>{0x11, 0x12, 0x13, 0x14}));
}

TEST_F(RecorderTest, ThreadThatCannotStartFailsTheStartAndSaysWhich) {
  struct Case {
    Worker& (*worker)(Recorder&);
    RecorderThreadStep step;
  };
  const Case cases[] = {
      {[](Recorder& r) -> Worker& { return r.MovieQueue().worker; },
       RecorderThreadStep::MovieRecorder},
      {[](Recorder& r) -> Worker& { return r.Names().worker; }, RecorderThreadStep::Names},
  };
  for (const Case& c : cases) {
    ops_ = Ops();
    auto r = std::make_unique<Recorder>(ops_);
    c.worker(*r).spawner = FailingSpawner;
    ErrorReason why;
    EXPECT_FALSE(r->Start(why));
    EXPECT_STREQ(why.part, "Quovix");
    EXPECT_EQ(why.step, int(c.step));
    EXPECT_EQ(why.code, uint32_t(EAGAIN));
    // Nothing runs: F12 asks for nothing, and the stop has nothing to wait for.
    EXPECT_EQ(r->ToggleRecording(), RecordingToggle::NotStarted);
    EXPECT_FALSE(r->IsRecording());
    r->Stop();
    EXPECT_TRUE(Log().empty());
  }
}

TEST_F(RecorderTest, StartUpRepairsAreToldOnTheNoticeLines) {
  world.cutOff = {".\\Capture\\20261225101010.avi", ".\\Capture\\20261225101010_2.avi",
                  ".\\Capture\\20261225101011.avi"};
  world.outcomes = {{world.cutOff[0], MovieRepairOutcome::Repaired},
                    {world.cutOff[1], MovieRepairOutcome::NotRepairable},
                    {world.cutOff[2], MovieRepairOutcome::Complete}};
  auto r = Make(Ops());
  PassUntil(*r, [&] { return !world.notices.empty(); });
  EXPECT_EQ(world.notices, (std::set<std::string>{
                               "Repaired cut-off movie 20261225101010.avi",
                               "Cannot repair cut-off movie 20261225101010_2.avi"}));
  // Shown for ten seconds, then gone.
  world.notices.clear();
  world.nowMs += NoticeRepairMs + 1;
  ErrorReason why;
  r->RecordingPass(why);
  EXPECT_TRUE(world.notices.empty());
}

// The closer on its own: files are completed in the order handed over, a ninth waits for a
// slot, every file handed over before the stop is complete when it returns, and one handed
// over after it is refused (its owner completes it).
TEST_F(RecorderTest, CloserCompletesEveryFileInOrderAndRefusesOnceStopped) {
  MovieCloser closer;
  ErrorReason why;
  ASSERT_TRUE(closer.Start(FakeMovieOps, why));
  SetGate(&World::completesHeld, true);
  const auto path = [](int i) { return Base + "_" + std::to_string(i) + ".avi"; };
  for (int i = 1; i <= MovieCloser::Slots; i++)
    ASSERT_TRUE(closer.Queue(new FakeMovie{path(i)}, path(i).c_str(), {60, 1}));
  std::thread ninth([&] {
    EXPECT_TRUE(closer.Queue(new FakeMovie{path(9)}, path(9).c_str(), {60, 1}));
  });
  SetGate(&World::completesHeld, false);
  ninth.join();
  closer.Stop();
  std::vector<std::string> expected;
  for (int i = 1; i <= 9; i++) expected.push_back("complete " + path(i));
  EXPECT_EQ(Log(), expected);
  FakeMovie late{path(10)};
  EXPECT_FALSE(closer.Queue(&late, path(10).c_str(), {60, 1}));
}

}  // namespace

// The WAV file written on its own thread: the pump hands buffers over and never waits; when
// the writer stands still longer than the queue holds, the buffers that did not fit come back
// as silence in their place; open and write failures are told to the main thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/wav_recorder.h"
#include "support/sound_fakes.h"
#include "support/temp_dir.h"

namespace {

// The stdio RIFF calls, with every write waiting at a gate the test opens and counted.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = true;
  int32_t writes = 0;
};
Gate gate;

uint32_t GatedWrite(void* file, const void* bytes, uint32_t count) {
  {
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.changed.wait(hold, [] { return gate.open; });
  }
  const uint32_t r = soundfakes::StdioRiffOps.write(file, bytes, count);
  std::lock_guard<std::mutex> hold(gate.lock);
  gate.writes++;
  gate.changed.notify_all();
  return r;
}

const RiffOps GatedOps = {soundfakes::StdioRiffOps.open, soundfakes::StdioRiffOps.createChunk,
                          soundfakes::StdioRiffOps.ascend, GatedWrite,
                          soundfakes::StdioRiffOps.rewriteSizes, soundfakes::StdioRiffOps.close};

void SetGate(bool open) {
  std::lock_guard<std::mutex> hold(gate.lock);
  gate.open = open;
  gate.changed.notify_all();
}

void WaitWrites(int32_t n) {
  std::unique_lock<std::mutex> hold(gate.lock);
  gate.changed.wait(hold, [&] { return gate.writes >= n; });
}

bool DiskFull() { return true; }

std::vector<uint8_t> Block(uint8_t fill) { return std::vector<uint8_t>(SoundBufferBytes, fill); }

class WavRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    soundfakes::fileRoomBytes = -1;
    gate.open = true;
    gate.writes = 0;
  }
  void TearDown() override { soundfakes::fileRoomBytes = -1; }
  TempWorkDir dir;
};

TEST_F(WavRecorderTest, BuffersThatFindTheQueueFullComeBackAsSilenceInTheirPlace) {
  WavWriter writer{&GatedOps};
  WavRecorder r(writer, DiskFull, 4);
  ErrorReason why;
  ASSERT_TRUE(r.Start(why));
  SetGate(false);
  ASSERT_TRUE(r.StartRecording("rec"));  // the writer stands still in its first write
  for (uint8_t b = 1; b <= 10; b++) r.Record(Block(b).data(), SoundBufferBytes);  // 4 fit
  SetGate(true);
  WaitWrites(1 + 4);  // the format, then the four buffers queued
  EXPECT_TRUE(r.FileOpen());
  r.Record(Block(11).data(), SoundBufferBytes);
  r.Record(Block(12).data(), 100);  // not a whole buffer: not recorded
  EXPECT_EQ(r.StopRecording(), 6u * 1000 / 30);
  r.Stop();
  EXPECT_FALSE(r.FileOpen());

  const std::vector<uint8_t> file = TempWorkDir::Read("rec.wav");
  ASSERT_EQ(file.size(), WavHeaderBytes + 11 * SoundBufferBytes);
  const uint8_t expected[11] = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 11};
  for (int i = 0; i < 11; i++) {
    const uint8_t* at = file.data() + WavHeaderBytes + size_t(i) * SoundBufferBytes;
    EXPECT_EQ(std::vector<uint8_t>(at, at + SoundBufferBytes), Block(expected[i])) << i;
  }
  uint32_t dataBytes;
  std::memcpy(&dataBytes, file.data() + WavHeaderBytes - 4, 4);
  EXPECT_EQ(dataBytes, 11 * SoundBufferBytes);  // finished by the stop
}

// The last buffers before the stop were lost: the stop still brings their silence, so the
// file is as long as the recording was.
TEST_F(WavRecorderTest, BuffersLostJustBeforeTheStopStillComeBackAsSilence) {
  WavWriter writer{&GatedOps};
  WavRecorder r(writer, DiskFull, 4);
  ErrorReason why;
  ASSERT_TRUE(r.Start(why));
  SetGate(false);
  ASSERT_TRUE(r.StartRecording("tail"));
  for (uint8_t b = 1; b <= 7; b++) r.Record(Block(b).data(), SoundBufferBytes);  // 4 fit
  EXPECT_EQ(r.StopRecording(), 3u * 1000 / 30);
  SetGate(true);
  r.Stop();
  const std::vector<uint8_t> file = TempWorkDir::Read("tail.wav");
  ASSERT_EQ(file.size(), WavHeaderBytes + 7 * SoundBufferBytes);
  const uint8_t expected[7] = {1, 2, 3, 4, 0, 0, 0};
  for (int i = 0; i < 7; i++) {
    const uint8_t* at = file.data() + WavHeaderBytes + size_t(i) * SoundBufferBytes;
    EXPECT_EQ(std::vector<uint8_t>(at, at + SoundBufferBytes), Block(expected[i])) << i;
  }
}

TEST_F(WavRecorderTest, StopWithBuffersQueuedWritesThemAndFinishesTheFile) {
  WavWriter writer{&GatedOps};
  WavRecorder r(writer, DiskFull, 8);
  ErrorReason why;
  ASSERT_TRUE(r.Start(why));
  SetGate(false);
  ASSERT_TRUE(r.StartRecording("end"));
  for (uint8_t b = 1; b <= 5; b++) r.Record(Block(b).data(), SoundBufferBytes);
  std::thread stopper([&] { r.Stop(); });  // ends the recording, then waits for the writer
  SetGate(true);
  stopper.join();
  const std::vector<uint8_t> file = TempWorkDir::Read("end.wav");
  ASSERT_EQ(file.size(), WavHeaderBytes + 5 * SoundBufferBytes);
  uint32_t riffBytes;
  std::memcpy(&riffBytes, file.data() + 4, 4);
  EXPECT_EQ(riffBytes, file.size() - 8);
  EXPECT_EQ(file.back(), 5);
}

TEST_F(WavRecorderTest, FailuresAreToldToTheMainThreadOnceAndOnlyForTheCurrentRecording) {
  WavWriter writer{&GatedOps};
  WavRecorder r(writer, DiskFull, 8);
  ErrorReason why;
  ASSERT_TRUE(r.Start(why));
  WavReport report;
  // A file that cannot be created.
  ASSERT_TRUE(r.StartRecording("no-such-folder/rec"));
  while (!r.TakeReport(report)) std::this_thread::yield();
  EXPECT_TRUE(report.openFailed);
  EXPECT_FALSE(r.FileOpen());
  EXPECT_FALSE(r.TakeReport(report));

  // A disk that fills up after two buffers.
  soundfakes::fileRoomBytes = long(WavHeaderBytes + 2 * SoundBufferBytes);
  ASSERT_TRUE(r.StartRecording("full"));
  for (uint8_t b = 1; b <= 4; b++) r.Record(Block(b).data(), SoundBufferBytes);
  while (!r.TakeReport(report)) std::this_thread::yield();
  EXPECT_TRUE(report.writeFailed);
  EXPECT_EQ(report.code, soundfakes::DiskFullCode);
  EXPECT_TRUE(report.diskFull);
  r.StopRecording();

  // A report of a recording that has ended since is not the next one's.
  soundfakes::fileRoomBytes = long(WavHeaderBytes);
  ASSERT_TRUE(r.StartRecording("full2"));
  r.Record(Block(1).data(), SoundBufferBytes);
  ASSERT_TRUE(r.StartRecording("later"));  // stops full2 first
  r.Stop();
  EXPECT_FALSE(r.TakeReport(report));
}

}  // namespace

// The sound ring and its state machines against a fake wave device that keeps the device
// contract (buffers come back in queue order; a queued header may not be prepared, queued
// or closed over), and the WAV writer through RIFF chunk calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "capture/sound_machine.h"
#include "capture/wav_file_writer.h"
#include "support/sound_fakes.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t FramesPerBuffer = SoundBufferBytes / 4;
enum Prep { None, ForIn, ForOut };

// The fake device. Capture and PlayDone stand for time passing on the devices.
struct FakeWave {
  SoundMachine* m = nullptr;
  uint32_t openResult[2] = {0, 0};
  int failCall = -1;          // index of the input-queueing call (prepare, add, start) that fails
  uint32_t failResult = 0;
  int queueCalls = 0;
  std::deque<int32_t> inQueue, outQueue;
  Prep prepared[SoundBufferCount] = {};
  uint32_t recorded[SoundBufferCount] = {};
  bool started = false;
  uint32_t nextFrame = 0;
  std::vector<std::string> calls;
  std::vector<std::pair<int32_t, uint32_t>> played;  // buffer index, its first frame number
  std::vector<std::string> prints;
  std::vector<std::string> faults;  // breaches of the device contract

  bool Queued(int32_t i) const {
    return std::count(inQueue.begin(), inQueue.end(), i) + std::count(outQueue.begin(), outQueue.end(), i) > 0;
  }
  // The input device records into up to n queued buffers; short gives a buffer cut off early.
  int Capture(int n, uint32_t bytes = SoundBufferBytes) {
    int done = 0;
    for (; done < n && started && !inQueue.empty(); done++) {
      const int32_t i = inQueue.front();
      inQueue.pop_front();
      for (uint32_t k = 0; k < FramesPerBuffer; k++, nextFrame++) std::memcpy(m->data[i] + 4 * k, &nextFrame, 4);
      recorded[i] = bytes;
      SoundInputFilled(*m, i);
    }
    return done;
  }
  int PlayDone(int n) {
    int done = 0;
    for (; done < n && !outQueue.empty(); done++) {
      const int32_t i = outQueue.front();
      outQueue.pop_front();
      SoundOutputDone(*m, i);
    }
    return done;
  }
};
FakeWave* fake;

const char* SideName(WaveSide s) { return s == WaveSide::In ? "in" : "out"; }
Prep PrepOf(WaveSide s) { return s == WaveSide::In ? ForIn : ForOut; }
void Call(const std::string& c) { fake->calls.push_back(c); }

uint32_t FailingQueueCall() {
  return fake->queueCalls++ == fake->failCall ? fake->failResult : 0;
}

const WaveOps ops = {
    [](void*, WaveSide s) -> uint32_t {
      Call(std::string("open ") + SideName(s));
      const uint32_t r = fake->openResult[int(s)];
      if (r == 0) {
        if (s == WaveSide::In) SoundInputOpened(*fake->m);
        else SoundOutputOpened(*fake->m);
      }
      return r;
    },
    [](void*, WaveSide s, int32_t i) -> uint32_t {
      Call(std::string("prepare ") + SideName(s) + " " + std::to_string(i));
      if (fake->Queued(i) || (fake->prepared[i] != None && fake->prepared[i] != PrepOf(s)))
        fake->faults.push_back("prepare of a busy buffer " + std::to_string(i));
      if (s == WaveSide::In) {
        if (const uint32_t r = FailingQueueCall()) return r;
      }
      fake->prepared[i] = PrepOf(s);
      return 0;
    },
    [](void*, int32_t i) -> uint32_t {
      Call("add " + std::to_string(i));
      if (const uint32_t r = FailingQueueCall()) return r;
      if (fake->Queued(i) || fake->prepared[i] != ForIn)
        fake->faults.push_back("add of a busy or unprepared buffer " + std::to_string(i));
      fake->inQueue.push_back(i);
      return 0;
    },
    [](void*) -> uint32_t {
      Call("start");
      if (const uint32_t r = FailingQueueCall()) return r;
      fake->started = true;
      return 0;
    },
    [](void*) {
      Call("stop");
      fake->started = false;
    },
    [](void*, WaveSide s) {
      Call(std::string("reset ") + SideName(s));
      if (s == WaveSide::In) {
        fake->started = false;
        while (!fake->inQueue.empty()) {  // back as filled, with nothing in them
          const int32_t i = fake->inQueue.front();
          fake->inQueue.pop_front();
          fake->recorded[i] = 0;
          SoundInputFilled(*fake->m, i);
        }
      } else {
        fake->PlayDone(SoundBufferCount);
      }
    },
    [](void*, int32_t i) {
      Call("write " + std::to_string(i));
      if (fake->Queued(i) || fake->prepared[i] != ForOut)
        fake->faults.push_back("write of a busy or unprepared buffer " + std::to_string(i));
      uint32_t first;
      std::memcpy(&first, fake->m->data[i], 4);
      fake->played.emplace_back(i, first);
      fake->outQueue.push_back(i);
    },
    [](void*, WaveSide s, int32_t i) {
      Call(std::string("unprepare ") + SideName(s) + " " + std::to_string(i));
      const auto& q = s == WaveSide::In ? fake->inQueue : fake->outQueue;
      if (std::count(q.begin(), q.end(), i))
        fake->faults.push_back("unprepare of a queued buffer " + std::to_string(i));
      if (fake->prepared[i] == PrepOf(s) && !fake->Queued(i)) fake->prepared[i] = None;
    },
    [](void*, WaveSide s) {
      Call(std::string("close ") + SideName(s));
      const auto& q = s == WaveSide::In ? fake->inQueue : fake->outQueue;
      if (!q.empty()) fake->faults.push_back(std::string("close with queued buffers ") + SideName(s));
      if (s == WaveSide::In) SoundInputClosed(*fake->m);
      else SoundOutputClosed(*fake->m);
    },
    [](void*, int32_t i) -> uint32_t { return fake->recorded[i]; },
    [](void*, int32_t x, int32_t y, const char* line) {
      fake->prints.push_back(std::to_string(x) + "," + std::to_string(y) + " " + line);
    },
};

struct WavFileBytes {
  std::vector<uint8_t> bytes;
  uint32_t Word(size_t at) const { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24; }
  uint16_t Half(size_t at) const { return uint16_t(bytes[at] | bytes[at + 1] << 8); }
  std::string Tag(size_t at) const { return std::string(bytes.begin() + at, bytes.begin() + at + 4); }
};

// Checks the layout of a finished file and returns its sample bytes.
std::vector<uint8_t> ReadWav(const std::string& name) {
  WavFileBytes f{TempWorkDir::Read(name)};
  EXPECT_GE(f.bytes.size(), WavHeaderBytes) << name;
  if (f.bytes.size() < WavHeaderBytes) return {};
  const uint32_t dataBytes = uint32_t(f.bytes.size() - WavHeaderBytes);
  EXPECT_EQ(f.Tag(0), "RIFF");
  EXPECT_EQ(f.Word(4), f.bytes.size() - 8) << name;
  EXPECT_EQ(f.Tag(8), "WAVE");
  EXPECT_EQ(f.Tag(12), "fmt ");
  EXPECT_EQ(f.Word(16), 18u);
  EXPECT_EQ(f.Half(20), 1);
  EXPECT_EQ(f.Half(22), 2);
  EXPECT_EQ(f.Word(24), 44100u);
  EXPECT_EQ(f.Word(28), 176400u);
  EXPECT_EQ(f.Half(32), 4);
  EXPECT_EQ(f.Half(34), 16);
  EXPECT_EQ(f.Half(36), 0);
  EXPECT_EQ(f.Tag(38), "data");
  EXPECT_EQ(f.Word(42), dataBytes) << name;
  EXPECT_EQ(dataBytes % SoundBufferBytes, 0u) << name;
  return {f.bytes.begin() + WavHeaderBytes, f.bytes.end()};
}

// The frame numbers of the stored samples, one per stereo frame.
std::vector<uint32_t> Frames(const std::vector<uint8_t>& data) {
  std::vector<uint32_t> frames(data.size() / 4);
  if (!frames.empty()) std::memcpy(frames.data(), data.data(), frames.size() * 4);
  return frames;
}

std::vector<uint32_t> Count(uint32_t from, uint32_t n) {
  std::vector<uint32_t> v(n);
  for (uint32_t i = 0; i < n; i++) v[i] = from + i;
  return v;
}

class SoundRing : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_unique<SoundMachine>();
    SoundMachineInit(*m);
    dev.m = m.get();
    fake = &dev;
  }
  void TearDown() override {
    EXPECT_EQ(dev.faults, std::vector<std::string>());
    fake = nullptr;
  }
  void Pump(bool enable = true) { SoundMachinePump(*m, ops, enable, WavWriterSink(wav)); }
  // Pumps until both sides run; returns the passes it took.
  int StartRunning() {
    for (int pass = 1; pass <= 10; pass++) {
      Pump();
      if (m->in.state == InputState::Recording && m->out.state == OutputState::Playing) return pass;
    }
    ADD_FAILURE() << "the sides never ran";
    return 0;
  }
  std::vector<int32_t> InQueue() const { return {dev.inQueue.begin(), dev.inQueue.end()}; }
  std::vector<int32_t> OutQueue() const { return {dev.outQueue.begin(), dev.outQueue.end()}; }
  std::vector<int32_t> PlayedIndexes() const {
    std::vector<int32_t> v;
    for (auto& p : dev.played) v.push_back(p.first);
    return v;
  }
  std::vector<uint32_t> RecordedFrames() {
    WavWriterClose(wav);
    return Frames(ReadWav("rec.wav"));
  }

  TempWorkDir dir;
  std::unique_ptr<SoundMachine> m;
  FakeWave dev;
  WavWriter wav{&soundfakes::StdioRiffOps};
};

TEST_F(SoundRing, StartsWithinFourPassesWithEveryBufferQueuedInOrder) {
  Pump(false);
  EXPECT_TRUE(dev.calls.empty());
  EXPECT_LE(StartRunning(), 4);
  std::vector<std::string> expected = {"open in", "open out"};
  for (int i = 0; i < 8; i++) {
    expected.push_back("prepare in " + std::to_string(i));
    expected.push_back("add " + std::to_string(i));
  }
  expected.push_back("start");
  EXPECT_EQ(dev.calls, expected);
  EXPECT_EQ(InQueue(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(dev.prints.empty());
}

// A recording opened before the devices run begins with the first captured buffer; every
// buffer is recorded and played in capture order, however many complete between passes.
TEST_F(SoundRing, RecordsAndPlaysEveryBufferInCaptureOrder) {
  ASSERT_TRUE(WavWriterOpen(wav, "rec"));
  StartRunning();
  uint32_t buffers = 0;
  for (int pass = 0; pass < 60; pass++) {
    buffers += dev.Capture(pass % 4);  // 0 to 3 buffers complete between passes
    Pump();
    dev.PlayDone(pass % 3 + 1);
  }
  Pump();
  EXPECT_GT(buffers, 80u);
  EXPECT_EQ(RecordedFrames(), Count(0, buffers * FramesPerBuffer));
  ASSERT_EQ(dev.played.size(), buffers);
  for (uint32_t b = 0; b < buffers; b++) {
    EXPECT_EQ(dev.played[b].first, int32_t(b % 8));
    EXPECT_EQ(dev.played[b].second, b * FramesPerBuffer);
  }
}

// Five buffers wait on a slow output; the sixth is recorded but not played, and goes back
// to the input only after the five older ones.
TEST_F(SoundRing, HoldsAtMostFiveOnTheOutputAndRequeuesInRingOrder) {
  ASSERT_TRUE(WavWriterOpen(wav, "rec"));
  StartRunning();
  EXPECT_EQ(dev.Capture(5), 5);
  Pump();
  EXPECT_EQ(OutQueue(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(dev.Capture(1), 1);
  Pump();
  EXPECT_EQ(OutQueue(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(InQueue(), (std::vector<int32_t>{6, 7}));  // 5 is held, released but not requeued

  dev.PlayDone(1);
  Pump();
  EXPECT_EQ(InQueue(), (std::vector<int32_t>{6, 7, 0}));
  dev.PlayDone(4);
  Pump();
  EXPECT_EQ(InQueue(), (std::vector<int32_t>{6, 7, 0, 1, 2, 3, 4, 5}));

  // Back to playing once the output has caught up.
  EXPECT_EQ(dev.Capture(2), 2);
  Pump();
  EXPECT_EQ(PlayedIndexes(), (std::vector<int32_t>{0, 1, 2, 3, 4, 6, 7}));
  EXPECT_EQ(RecordedFrames(), Count(0, 8 * FramesPerBuffer));
}

TEST_F(SoundRing, InputRunsDryWhileTheOutputKeepsItsBuffersAndResumesInOrder) {
  ASSERT_TRUE(WavWriterOpen(wav, "rec"));
  StartRunning();
  int captured = 0;
  for (int pass = 0; pass < 20; pass++) {
    captured += dev.Capture(1);
    Pump();
  }
  EXPECT_EQ(captured, 8);
  EXPECT_TRUE(dev.inQueue.empty());
  EXPECT_EQ(OutQueue(), (std::vector<int32_t>{0, 1, 2, 3, 4}));

  dev.PlayDone(1);
  Pump();
  EXPECT_EQ(InQueue(), (std::vector<int32_t>{0}));
  EXPECT_EQ(dev.Capture(8), 1);
  Pump();
  // Buffer 0 came round again while 1 to 4 still play: five are held, so it is not played.
  EXPECT_EQ(PlayedIndexes(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(RecordedFrames(), Count(0, 9 * FramesPerBuffer));
}

// Clearing the switch closes both devices (input first) within two passes; the buffers that
// the reset returned empty are neither recorded nor played, and the ring restarts at 0.
TEST_F(SoundRing, DisableAndEnableRestartsTheRingAtBufferZero) {
  StartRunning();
  dev.Capture(3);
  Pump();
  dev.PlayDone(2);
  dev.Capture(2);
  Pump();
  ASSERT_EQ(m->fillIndex, 5);

  dev.calls.clear();
  Pump(false);
  EXPECT_TRUE(dev.calls.empty());
  EXPECT_EQ(m->in.state, InputState::Closing);
  EXPECT_EQ(m->out.state, OutputState::Closing);
  Pump(false);
  EXPECT_EQ(m->in.state, InputState::Idle);
  EXPECT_EQ(m->out.state, OutputState::Idle);
  ASSERT_GE(dev.calls.size(), 4u);
  EXPECT_EQ(dev.calls[0], "stop");
  EXPECT_EQ(dev.calls[1], "reset in");
  const auto closeIn = std::find(dev.calls.begin(), dev.calls.end(), "close in");
  const auto resetOut = std::find(dev.calls.begin(), dev.calls.end(), "reset out");
  EXPECT_LT(closeIn, resetOut);
  EXPECT_EQ(dev.calls.back(), "close out");
  for (int i = 0; i < 8; i++) EXPECT_EQ(dev.prepared[i], None) << i;
  Pump(false);

  ASSERT_TRUE(WavWriterOpen(wav, "rec"));
  const size_t playedBefore = dev.played.size();
  const uint32_t firstFrame = dev.nextFrame;
  StartRunning();
  Pump();
  EXPECT_EQ(dev.played.size(), playedBefore);
  EXPECT_EQ(m->fillIndex, 0);
  EXPECT_EQ(InQueue(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  dev.Capture(2);
  Pump();
  ASSERT_EQ(dev.played.size(), playedBefore + 2);
  EXPECT_EQ(dev.played[playedBefore].first, 0);
  EXPECT_EQ(dev.played[playedBefore].second, firstFrame);
  EXPECT_EQ(RecordedFrames(), Count(firstFrame, 2 * FramesPerBuffer));
}

// Reports for headers that are not the ring's, or for a buffer the reporting device does not
// hold, leave the ring in order.
TEST_F(SoundRing, StrayReportsDoNotDisturbTheRing) {
  ASSERT_TRUE(WavWriterOpen(wav, "rec"));
  StartRunning();
  for (int32_t bad : {-1, 8, 1000}) {
    SoundInputFilled(*m, bad);
    SoundOutputDone(*m, bad);
  }
  dev.Capture(1);
  Pump();
  SoundInputFilled(*m, 0);  // buffer 0 is playing
  SoundOutputDone(*m, 3);   // buffer 3 is still with the input
  dev.PlayDone(1);
  Pump();
  dev.Capture(7);
  Pump();
  Pump();
  // Buffer 3 was played and is still on the output; 0 is back with the input, unfilled.
  EXPECT_EQ(OutQueue(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(InQueue(), (std::vector<int32_t>{0}));
  dev.PlayDone(2);
  Pump();
  EXPECT_EQ(InQueue(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(RecordedFrames(), Count(0, 8 * FramesPerBuffer));
}

TEST_F(SoundRing, BufferCutShortCarriesSilenceAfterItsSamples) {
  ASSERT_TRUE(WavWriterOpen(wav, "rec"));
  StartRunning();
  std::memset(m->data[0], 0x55, SoundBufferBytes);  // what an earlier pass left there
  dev.Capture(1, 1000);
  Pump();
  const auto frames = RecordedFrames();
  ASSERT_EQ(frames.size(), FramesPerBuffer);
  EXPECT_EQ(std::vector<uint32_t>(frames.begin(), frames.begin() + 250), Count(0, 250));
  EXPECT_EQ(std::count(frames.begin() + 250, frames.end(), 0u), long(FramesPerBuffer - 250));
}

struct FailureCase {
  const char* name;
  uint32_t openIn, openOut;
  int failCall;  // prepare/add/start call index that fails (-1: none)
  uint32_t result;
  std::vector<std::string> line;
  int inState, outState;  // after the passes with the switch set
};

class SoundFailure : public SoundRing, public ::testing::WithParamInterface<FailureCase> {};

// A failed step leaves its side failed for the run: its line is printed in every pass, even
// with the switch cleared, and no further call is made on that side.
TEST_P(SoundFailure, ShowsItsLineInEveryPass) {
  const FailureCase& c = GetParam();
  dev.openResult[0] = c.openIn;
  dev.openResult[1] = c.openOut;
  dev.failCall = c.failCall;
  dev.failResult = c.result;
  for (int pass = 0; pass < 6; pass++) Pump();
  EXPECT_EQ(int(m->in.state), c.inState);
  EXPECT_EQ(int(m->out.state), c.outState);
  const size_t callsAtFailure = dev.calls.size();
  dev.prints.clear();
  for (int pass = 0; pass < 3; pass++) Pump(pass == 0);
  const std::vector<std::string> threeTimes = {c.line[0], c.line[0], c.line[0]};
  EXPECT_EQ(dev.prints, threeTimes);
  if (c.inState == -1) {
    EXPECT_EQ(dev.calls.size(), callsAtFailure);
  }
  if (c.failCall >= 0) {
    EXPECT_EQ(std::count(dev.calls.begin(), dev.calls.end(), "start"), c.failCall == 16 ? 1 : 0);
    EXPECT_EQ(int(dev.calls.size()), 2 + c.failCall + 1);  // the rest of the queueing is skipped
  }
  dev.inQueue.clear();  // a failed side keeps its buffers to the end of the run
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundFailure, ::testing::Values(
    FailureCase{"NoInputDevice", 2, 0, -1, 0, {"0,0 WaveIn Error1 (0x00000002)"}, -1, 2},
    FailureCase{"NoOutputDevice", 0, 2, -1, 0, {"0,7 WaveOut Error1 (0x00000002)"}, 4, -1},
    FailureCase{"PrepareFails", 0, 0, 4, 0xB, {"0,0 WaveIn Error3 (0x0000000B)"}, -1, 2},
    FailureCase{"AddFails", 0, 0, 7, 0x21, {"0,0 WaveIn Error3 (0x00000021)"}, -1, 2},
    FailureCase{"StartFails", 0, 0, 16, 0xFFFFFFFF, {"0,0 WaveIn Error3 (0xFFFFFFFF)"}, -1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Stop closes what is open, the input first, with the devices' buffers back; nothing after.
TEST_F(SoundRing, StopClosesOpenDevicesAndEndsThePump) {
  const struct {
    const char* name;
    uint32_t openIn, openOut;
    int passes;
    std::vector<std::string> closes;
  } cases[] = {
      {"running", 0, 0, 6, {"close in", "close out"}},
      {"opened only", 0, 0, 2, {"close in", "close out"}},
      {"idle", 0, 0, 0, {}},
      {"no input device", 2, 0, 6, {"close out"}},
      {"no output device", 0, 2, 6, {"close in"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dev = FakeWave{};
    SetUp();
    dev.openResult[0] = c.openIn;
    dev.openResult[1] = c.openOut;
    for (int pass = 0; pass < c.passes; pass++) Pump();
    dev.Capture(2);
    Pump();
    dev.calls.clear();
    SoundMachineStop(*m, ops);
    std::vector<std::string> closes;
    for (auto& call : dev.calls)
      if (call.rfind("close", 0) == 0) closes.push_back(call);
    EXPECT_EQ(closes, c.closes);
    EXPECT_TRUE(dev.inQueue.empty() && dev.outQueue.empty());
    dev.calls.clear();
    dev.prints.clear();
    Pump();
    Pump(false);
    EXPECT_TRUE(dev.calls.empty());
    EXPECT_TRUE(dev.prints.empty());
  }
}

// --- the WAV file ---

class WavFile : public ::testing::Test {
 protected:
  // Appends buffers of consecutive frame numbers.
  void Append(uint32_t buffers) {
    uint8_t block[SoundBufferBytes];
    for (uint32_t b = 0; b < buffers; b++) {
      for (uint32_t k = 0; k < FramesPerBuffer; k++, next++) std::memcpy(block + 4 * k, &next, 4);
      WavWriterAppend(wav, block, sizeof block);
    }
  }
  TempWorkDir dir;
  WavWriter wav{&soundfakes::StdioRiffOps};
  uint32_t next = 0;
};

TEST_F(WavFile, HeaderAndSizesAfterClose) {
  for (uint32_t buffers : {0u, 1u, 300u}) {  // 300 buffers: ten seconds, 1,764,000 bytes
    SCOPED_TRACE(buffers);
    next = 0;
    ASSERT_TRUE(WavWriterOpen(wav, "take"));
    EXPECT_EQ(wav.wavWriting, 1);
    Append(buffers);
    WavWriterClose(wav);
    EXPECT_EQ(wav.wavWriting, 0);
    const auto data = ReadWav("take.wav");
    EXPECT_EQ(data.size(), buffers * SoundBufferBytes);
    EXPECT_EQ(Frames(data), Count(0, buffers * FramesPerBuffer));
  }
  EXPECT_FALSE(std::filesystem::exists("take_2.wav"));
}

struct SplitCase {
  uint32_t limit;
  uint32_t buffers;
  std::vector<uint32_t> perFile;
};

// Before a file would pass its limit it is finished and the next one of the series goes on
// with the following sample; every file is complete on its own.
TEST_F(WavFile, SplitsIntoASeriesWithoutLosingOrRepeatingASample) {
  const SplitCase cases[] = {
      {3 * SoundBufferBytes, 7, {3, 3, 1}},
      {3 * SoundBufferBytes + 100, 7, {3, 3, 1}},
      {3 * SoundBufferBytes, 6, {3, 3}},  // exactly full: no empty file after it
      {100, 2, {1, 1}},                   // a limit below one buffer still keeps every buffer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove(e);
    next = 0;
    wav.dataLimitBytes = c.limit;
    ASSERT_TRUE(WavWriterOpen(wav, "long"));
    Append(c.buffers);
    WavWriterClose(wav);
    std::vector<uint8_t> all;
    for (size_t part = 1; part <= c.perFile.size(); part++) {
      const std::string name = part == 1 ? "long.wav" : "long_" + std::to_string(part) + ".wav";
      const auto data = ReadWav(name);
      EXPECT_EQ(data.size(), c.perFile[part - 1] * SoundBufferBytes) << name;
      all.insert(all.end(), data.begin(), data.end());
    }
    EXPECT_FALSE(std::filesystem::exists("long_" + std::to_string(c.perFile.size() + 1) + ".wav"));
    EXPECT_EQ(Frames(all), Count(0, c.buffers * FramesPerBuffer));
  }
}

TEST_F(WavFile, RealLimitKeepsEveryFileBelowTwoGigabytes) {
  EXPECT_EQ(wav.dataLimitBytes, WavDataLimitBytes);
  EXPECT_EQ(WavDataLimitBytes % SoundBufferBytes, 0u);
  EXPECT_LE(uint64_t(WavHeaderBytes) + WavDataLimitBytes, 0x7FFFFFFFu);
  EXPECT_GT(uint64_t(WavHeaderBytes) + WavDataLimitBytes + SoundBufferBytes, 0x7FFFFFFFu);
}

TEST_F(WavFile, BaseTooLongForAPathMakesNoFile) {
  const std::string base(300, 'a');
  EXPECT_FALSE(WavWriterOpen(wav, base.c_str()));
  EXPECT_EQ(wav.wavWriting, 0);
  Append(2);
  WavWriterClose(wav);
  EXPECT_TRUE(std::filesystem::is_empty("."));
  ASSERT_TRUE(WavWriterOpen(wav, "ok"));  // the next recording works
  Append(1);
  WavWriterClose(wav);
  EXPECT_EQ(ReadWav("ok.wav").size(), SoundBufferBytes);
}

}  // namespace

// A file read while it is still being written (as a crash leaves it) gives sizes that
// cover every whole buffer up to at most WavRefreshBlocks - 1 before its end.
TEST_F(WavFile, SizesFollowTheDataWhileWriting) {
  ASSERT_TRUE(WavWriterOpen(wav, "live"));
  for (uint32_t buffers = 1; buffers <= 3 * WavRefreshBlocks + 2; buffers++) {
    Append(1);
    WavFileBytes f{TempWorkDir::Read("live.wav")};
    ASSERT_EQ(f.bytes.size(), WavHeaderBytes + buffers * SoundBufferBytes);
    const uint32_t sized = f.Word(42);
    EXPECT_EQ(sized % SoundBufferBytes, 0u);
    EXPECT_LE(sized, buffers * SoundBufferBytes);
    EXPECT_GT(sized + WavRefreshBlocks * SoundBufferBytes, buffers * SoundBufferBytes) << buffers;
    EXPECT_EQ(f.Word(4), sized + WavHeaderBytes - 8);
  }
  WavWriterClose(wav);
  EXPECT_EQ(Frames(ReadWav("live.wav")), Count(0, (3 * WavRefreshBlocks + 2) * FramesPerBuffer));
}

// A full disk ends the recording: the file keeps the whole buffers written before the
// failed write, with sizes saying so, and the next recording on a disk with room works.
TEST_F(WavFile, FullDiskFinishesTheFileWithItsWholeBuffers) {
  for (long room : {long(WavHeaderBytes), long(WavHeaderBytes + 5 * SoundBufferBytes),
                    long(WavHeaderBytes + 5 * SoundBufferBytes + 1000)}) {
    SCOPED_TRACE(room);
    next = 0;
    soundfakes::fileRoomBytes = room;
    ASSERT_TRUE(WavWriterOpen(wav, "full"));
    Append(8);
    soundfakes::fileRoomBytes = -1;
    EXPECT_EQ(wav.wavWriting, 0);
    EXPECT_EQ(wav.writeError, soundfakes::DiskFullCode);
    Append(2);  // the pump goes on appending: nothing happens
    WavWriterClose(wav);
    const uint32_t whole = uint32_t(room - WavHeaderBytes) / SoundBufferBytes;
    WavFileBytes f{TempWorkDir::Read("full.wav")};
    EXPECT_EQ(f.Word(42), whole * SoundBufferBytes);
    EXPECT_EQ(f.Word(4), whole * SoundBufferBytes + WavHeaderBytes - 8);
  }
  ASSERT_TRUE(WavWriterOpen(wav, "again"));
  EXPECT_EQ(wav.writeError, 0u);
  next = 0;
  Append(3);
  WavWriterClose(wav);
  EXPECT_EQ(Frames(ReadWav("again.wav")), Count(0, 3 * FramesPerBuffer));
}

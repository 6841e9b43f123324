// The device callbacks on their own threads against the pump on the main thread: every
// buffer recorded once and in order, and no racing access to a buffer or its flags.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/sound_machine.h"
#include "capture/wave_device_worker.h"
#include "capture/wav_file_writer.h"
#include "support/sound_fakes.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t FramesPerBuffer = SoundBufferBytes / 4;
constexpr uint32_t TotalBuffers = 3000;

struct ThreadedWave {
  SoundMachine* m;
  std::mutex lock;  // guards the two queues and started
  std::deque<int32_t> inQueue, outQueue;
  bool started = false;
  uint32_t recorded[SoundBufferCount] = {};  // device thread, then the pump after BUF_FILLED
  std::atomic<int32_t> captured{0};
  std::atomic<int32_t> quit{0};
};
ThreadedWave* wave;

void InputDevice() {
  uint32_t frame = 0;
  while (!wave->quit.load() && wave->captured.load() < int32_t(TotalBuffers)) {
    int32_t i = -1;
    {
      std::lock_guard<std::mutex> g(wave->lock);
      if (wave->started && !wave->inQueue.empty()) {
        i = wave->inQueue.front();
        wave->inQueue.pop_front();
      }
    }
    if (i < 0) {
      std::this_thread::yield();
      continue;
    }
    for (uint32_t k = 0; k < FramesPerBuffer; k++, frame++) std::memcpy(wave->m->data[i] + 4 * k, &frame, 4);
    wave->recorded[i] = SoundBufferBytes;
    wave->captured.fetch_add(1);
    SoundInputFilled(*wave->m, i);
  }
}

void OutputDevice() {
  uint32_t sum = 0;
  while (!wave->quit.load()) {
    int32_t i = -1;
    {
      std::lock_guard<std::mutex> g(wave->lock);
      if (!wave->outQueue.empty()) {
        i = wave->outQueue.front();
        wave->outQueue.pop_front();
      }
    }
    if (i < 0) {
      std::this_thread::yield();
      continue;
    }
    for (uint32_t k = 0; k < SoundBufferBytes; k += 64) sum += wave->m->data[i][k];  // "plays" it
    SoundOutputDone(*wave->m, i);
  }
  (void)sum;
}

const WaveOps ops = {
    [](void*, WaveSide s) -> uint32_t {
      if (s == WaveSide::In) SoundInputOpened(*wave->m);
      else SoundOutputOpened(*wave->m);
      return 0;
    },
    [](void*, WaveSide, int32_t) -> uint32_t { return 0; },
    [](void*, int32_t i) -> uint32_t {
      std::lock_guard<std::mutex> g(wave->lock);
      wave->inQueue.push_back(i);
      return 0;
    },
    [](void*) -> uint32_t {
      std::lock_guard<std::mutex> g(wave->lock);
      wave->started = true;
      return 0;
    },
    [](void*) {},
    [](void*, WaveSide) {},
    [](void*, int32_t i) {
      std::lock_guard<std::mutex> g(wave->lock);
      wave->outQueue.push_back(i);
    },
    [](void*, WaveSide, int32_t) {},
    [](void*, WaveSide) {},
    [](void*, int32_t i) -> uint32_t { return wave->recorded[i]; },
    [](void*, int32_t, int32_t, const char*) {},
};

class SoundThreads : public ::testing::TestWithParam<bool> {};  // with the device worker

TEST_P(SoundThreads, CallbacksAndPumpKeepEveryBufferInOrder) {
  TempWorkDir dir;
  WaveDeviceWorker worker;
  if (GetParam()) {
    ErrorReason why;
    ASSERT_TRUE(worker.Start(why));
  }
  auto m = std::make_unique<SoundMachine>();
  SoundMachineInit(*m);
  ThreadedWave w;
  w.m = m.get();
  wave = &w;
  WavWriter wav{&soundfakes::StdioRiffOps};
  ASSERT_TRUE(WavWriterOpen(wav, "race"));
  std::thread in(InputDevice), out(OutputDevice);
  // Bounded by a deadline far beyond what the devices need (thousands of buffers a second),
  // not by a count of passes: a loaded machine runs fewer passes in the same time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (wav.dataBytes < TotalBuffers * SoundBufferBytes &&
         std::chrono::steady_clock::now() < deadline)
    SoundMachinePump(*m, ops, true, WavWriterSink(wav), GetParam() ? &worker : nullptr);
  SoundMachineStop(*m, ops, GetParam() ? &worker : nullptr);
  w.quit.store(1);
  in.join();
  out.join();
  WavWriterClose(wav);
  const auto bytes = TempWorkDir::Read("race.wav");
  ASSERT_EQ(bytes.size(), WavHeaderBytes + TotalBuffers * SoundBufferBytes);
  bool inOrder = true;
  for (uint32_t f = 0; f < TotalBuffers * FramesPerBuffer && inOrder; f++) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + WavHeaderBytes + 4 * f, 4);
    inOrder = v == f;
  }
  EXPECT_TRUE(inOrder);
  wave = nullptr;
}

INSTANTIATE_TEST_SUITE_P(, SoundThreads, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Worker" : "Pump"; });

// A device whose opens and closes wait at a gate, as the audio system can keep them.
struct SlowDevice {
  std::mutex lock;
  std::condition_variable changed;
  bool shut = false;
  int held = 0;               // calls waiting at the gate
  int opened[2] = {}, closed[2] = {};
  SoundMachine* m = nullptr;
  void Gate() {
    std::unique_lock<std::mutex> hold(lock);
    held++;
    changed.notify_all();
    changed.wait(hold, [&] { return !shut; });
    held--;
  }
} slow;

const WaveOps slowOps = {
    [](void*, WaveSide s) -> uint32_t {
      slow.Gate();
      std::lock_guard<std::mutex> hold(slow.lock);
      slow.opened[int(s)]++;
      if (s == WaveSide::In) SoundInputOpened(*slow.m);
      else SoundOutputOpened(*slow.m);
      return 0;
    },
    [](void*, WaveSide, int32_t) -> uint32_t { return 0; },
    [](void*, int32_t) -> uint32_t { return 0; },
    [](void*) -> uint32_t { return 0; },
    [](void*) {},
    [](void*, WaveSide) { slow.Gate(); },
    [](void*, int32_t) {},
    [](void*, WaveSide, int32_t) {},
    [](void*, WaveSide s) {
      std::lock_guard<std::mutex> hold(slow.lock);
      slow.closed[int(s)]++;
    },
    [](void*, int32_t) -> uint32_t { return 0; },
    [](void*, int32_t, int32_t, const char*) {},
};

TEST(SoundDeviceWorker, ThePumpGoesOnWhileADeviceOpensOrClosesAndStopClosesWhatOpened) {
  auto m = std::make_unique<SoundMachine>();
  SoundMachineInit(*m);
  slow.m = m.get();
  WaveDeviceWorker worker;
  ErrorReason why;
  ASSERT_TRUE(worker.Start(why));
  auto shut = [](bool on) {
    std::lock_guard<std::mutex> hold(slow.lock);
    slow.shut = on;
    slow.changed.notify_all();
  };
  auto waitHeld = [] {
    std::unique_lock<std::mutex> hold(slow.lock);
    slow.changed.wait(hold, [] { return slow.held > 0; });
  };
  auto pumpUntil = [&](bool enable, auto done) {
    for (int i = 0; i < 1000000 && !done(); i++) {
      SoundMachinePump(*m, slowOps, enable, {}, &worker);
      std::this_thread::yield();
    }
    return done();
  };

  // The input's open is held: passes go on, the input waits in Opening.
  shut(true);
  SoundMachinePump(*m, slowOps, true, {}, &worker);  // Idle -> Opening
  SoundMachinePump(*m, slowOps, true, {}, &worker);  // the open posted
  waitHeld();
  for (int i = 0; i < 100; i++) SoundMachinePump(*m, slowOps, true, {}, &worker);
  EXPECT_EQ(m->in.state, InputState::Opening);
  shut(false);
  EXPECT_TRUE(pumpUntil(true, [&] {
    return m->in.state == InputState::Recording && m->out.state == OutputState::Playing;
  }));

  // Sound switched off: the input's close is held at its reset, and passes go on.
  shut(true);
  SoundMachinePump(*m, slowOps, false, {}, &worker);  // Recording -> Closing
  SoundMachinePump(*m, slowOps, false, {}, &worker);  // the close posted
  waitHeld();
  for (int i = 0; i < 100; i++) SoundMachinePump(*m, slowOps, false, {}, &worker);
  EXPECT_EQ(m->in.state, InputState::Closing);
  EXPECT_TRUE(m->in.deviceOpen);
  shut(false);
  EXPECT_TRUE(pumpUntil(false, [&] {
    return m->in.state == InputState::Idle && m->out.state == OutputState::Idle;
  }));
  EXPECT_FALSE(m->in.deviceOpen || m->out.deviceOpen);

  // On again, and the program ends while the input's open is under way: Stop lets it end,
  // then closes the device it opened.
  shut(true);
  SoundMachinePump(*m, slowOps, true, {}, &worker);
  SoundMachinePump(*m, slowOps, true, {}, &worker);
  waitHeld();
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shut(false);
  });
  SoundMachineStop(*m, slowOps, &worker);
  release.join();
  std::lock_guard<std::mutex> hold(slow.lock);
  EXPECT_EQ(slow.opened[0], 2);
  EXPECT_EQ(slow.closed[0], 2) << "the input opened at the end is closed too";
  EXPECT_EQ(slow.opened[1], slow.closed[1]);
}

}  // namespace

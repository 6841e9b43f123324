// What the link benchmarks share: the link thread's own CPU clock, wire words, and the wait
// for a frame number to reach the frame mailbox.
#pragma once
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <benchmark/benchmark.h>

#include "link/link_packets.h"
#include "link/link_thread.h"
#include "psp_sim/psp_sim.h"
#include "settings/setting_data.h"

// The link of the benchmarks, as the program's App holds one.
inline Link benchLink;

inline double ThreadCpuSeconds(pthread_t thread) {
  clockid_t clock;
  pthread_getcpuclockid(thread, &clock);
  timespec ts;
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> v;
  for (uint32_t w : words)
    for (int b = 0; b < 4; b++) v.push_back(uint8_t(w >> (8 * b)));
  return v;
}

// Busy-waits (the benchmark measures the link thread's clock, not this one's) for at most 30 s.
inline bool WaitForFrame(uint32_t number) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (benchLink.mailbox.Number() != number)
    if (std::chrono::steady_clock::now() > deadline) return false;
  return true;
}

// Starts the link thread on api, then per iteration queues FramesPerRun frames of mode
// (made beforehand) while the clock is stopped and takes the link thread's CPU time for
// their intake (threadCpu reads it).
inline void MeasureLinkIntake(benchmark::State& state, const UsbApi& api, uint32_t mode,
                              int framesPerRun, double (*threadCpu)()) {
  SetDefaultSettings();
  benchLink.Reset();
  PspSimConfigure("fps 0\nlog_frames off");
  benchLink.Start(api);
  PspSimWaitUntil([](const PspSimCounters& c) { return c.linked && c.settingsCommands > 0; },
                  10000);
  std::vector<std::vector<uint8_t>> frames;
  for (int j = 0; j < framesPerRun; j++) frames.push_back(PspSimFrameData(mode, uint32_t(j + 1)));
  uint32_t number = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = threadCpu();
    for (int j = 0; j < framesPerRun; j++) {
      std::vector<uint8_t> data = frames[size_t(j)];
      WriteWordLe(data.data() + 12, ++number);
      PspSimInjectPacket(Words({LinkMagicBulk, 1, uint32_t(data.size())}));
      PspSimInjectStream(data);
      bytes += data.size();
    }
    if (!WaitForFrame(number)) state.SkipWithError("frames did not arrive");
    state.SetIterationTime(threadCpu() - before);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(bytes));
  benchLink.Stop();
}

// The floor beside the intake: the same frames (header and pixels of bytesPerPixel each)
// copied once with memcpy.
inline void MeasureMemcpyOfFrames(benchmark::State& state, size_t bytesPerPixel, int frames) {
  const size_t frameBytes = 16 + size_t(PspSimWidth) * PspSimHeight * bytesPerPixel;
  std::vector<uint8_t> source(frameBytes * size_t(frames), 0x5A);
  std::vector<uint8_t> dest(frameBytes);
  for (auto _ : state) {
    for (int j = 0; j < frames; j++) {
      std::memcpy(dest.data(), source.data() + frameBytes * size_t(j), frameBytes);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes) * frames);
}

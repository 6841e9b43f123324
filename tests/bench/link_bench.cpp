// The receive path: CPU time of the link thread to take in 60 frames from the simulated PSP
// (reads in pieces, the hand-off copy under frameLock), beside memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "link_bench_support.h"
#include "link/link_packets.h"
#include "link/link_thread.h"
#include "psp_sim/psp_sim.h"
#include "common/message_box.h"
#include "settings/setting_data.h"

// Texts from the PSP are not part of this measurement (the overlay's own function is used
// where it is linked in).
__attribute__((weak)) void DebugFontPrint(int, int, const char*, ...) {}
// The settings module refers to the platform's message box; no box is shown here.
__attribute__((weak)) void ShowMessageBox(const char*) {}
__attribute__((weak)) bool ReplaceSettingFile(const char*, const char*) { return false; }

namespace {

constexpr int FramesPerRun = 60;

std::atomic<bool> threadKnown{false};
pthread_t linkPthread;

int SpyRead(usb_dev_handle* h, int ep, char* b, int n, int t) {
  if (!threadKnown.load(std::memory_order_relaxed)) {
    linkPthread = pthread_self();
    threadKnown.store(true);
  }
  return PspSimUsbApi().usb_bulk_read(h, ep, b, n, t);
}

const UsbApi& Api() {
  static const UsbApi api = [] {
    UsbApi a = PspSimUsbApi();
    a.usb_bulk_read = SpyRead;
    return a;
  }();
  return api;
}

double LinkThreadCpuSeconds() { return ThreadCpuSeconds(linkPthread); }

// Frames are made by the simulator beforehand and queued while the clock is stopped; the
// link thread's own CPU clock measures their intake.
void BM_LinkTakesIn60Frames(benchmark::State& state) {
  const uint32_t mode = uint32_t(state.range(0)) << 4 | uint32_t(state.range(0));
  MeasureLinkIntake(state, Api(), mode, FramesPerRun, LinkThreadCpuSeconds);
  PspSimReset();
}
BENCHMARK(BM_LinkTakesIn60Frames)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same bytes copied once with memcpy.
void BM_MemcpyOf60Frames(benchmark::State& state) {
  MeasureMemcpyOfFrames(state, state.range(0) == 3 ? 4 : 2, FramesPerRun);
}
BENCHMARK(BM_MemcpyOf60Frames)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

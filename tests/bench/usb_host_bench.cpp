// 60 frames of 8888 taken in by the link thread through the host-side libusb0.dll
// (src/usb_host on the simulated PSP's libusb-1.0 face) beside the same frames through the
// simulated PSP's own libusb 0.1 table (what the Windows-side libusb0.dll exports): the link
// thread's CPU time, and memcpy of the same bytes as the floor. Both paths deliver into the
// link's buffer with the simulator's one copy; the library adds no copy of its own.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/message_box.h"
#include "link_bench_support.h"
#include "link/link_packets.h"
#include "link/link_thread.h"
#include "psp_sim/psp_sim.h"
#include "settings/setting_data.h"
#include "usb_host/usb_host.h"

__attribute__((weak)) void DebugFontPrint(int, int, const char*, ...) {}
__attribute__((weak)) void ShowMessageBox(const char*) {}
__attribute__((weak)) bool ReplaceSettingFile(const char*, const char*) { return false; }

namespace {

constexpr int FramesPerRun = 60;
constexpr uint32_t Mode8888 = 0x33;

std::atomic<bool> threadKnown{false};
pthread_t linkPthread;
int (*innerRead)(usb_dev_handle*, int, char*, int, int) = nullptr;

int SpyRead(usb_dev_handle* h, int ep, char* b, int n, int t) {
  if (!threadKnown.load(std::memory_order_relaxed)) {
    linkPthread = pthread_self();
    threadKnown.store(true);
  }
  return innerRead(h, ep, b, n, t);
}

UsbApi WindowsSideApi() {
  UsbApi a = PspSimUsbApi();
  innerRead = a.usb_bulk_read;
  a.usb_bulk_read = SpyRead;
  return a;
}

UsbApi HostLibraryApi() {
  UsbApi a = {UsbHostInit,           UsbHostFindBusses,       UsbHostFindDevices,
              UsbHostGetBusses,      UsbHostOpen,             UsbHostClose,
              UsbHostSetConfiguration, UsbHostClaimInterface, UsbHostReleaseInterface,
              UsbHostReset,          UsbHostBulkWrite,        UsbHostBulkRead};
  innerRead = a.usb_bulk_read;
  a.usb_bulk_read = SpyRead;
  return a;
}

double LinkThreadCpuSeconds() { return ThreadCpuSeconds(linkPthread); }

// Frames are queued while the clock is stopped; the link thread's CPU clock measures their
// intake. Arg 0: the simulated PSP's libusb 0.1 table; arg 1: the host-side library.
void BM_LinkTakesIn60FramesOf8888(benchmark::State& state) {
  const bool host = state.range(0) == 1;
  static UsbApi api;
  api = host ? HostLibraryApi() : WindowsSideApi();
  threadKnown.store(false);
  MeasureLinkIntake(state, api, Mode8888, FramesPerRun, LinkThreadCpuSeconds);
  if (host) UsbHostShutdown();
  PspSimReset();
}
BENCHMARK(BM_LinkTakesIn60FramesOf8888)->ArgName("host_library")->Arg(0)->Arg(1)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MemcpyOf60FramesOf8888(benchmark::State& state) {
  MeasureMemcpyOfFrames(state, 4, FramesPerRun);
}
BENCHMARK(BM_MemcpyOf60FramesOf8888)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

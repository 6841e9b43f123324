// The exported libusb 0.1 functions of the simulated PSP's libusb0.dll (plain C names, cdecl,
// listed in libusb0.def). The scenario is read once, at the first call of any of them.
#include <windows.h>

#include <cstdlib>
#include <mutex>

#include "psp_sim/psp_sim.h"

namespace {
std::once_flag configured;

// QUOVIX_PSP_SEARCH_MS: each usb_find_busses takes that long on the calling thread, busy, as
// libusb-win32's own does (it tries to open 255 device names; about 20 ms under Wine).
int64_t searchTicks = 0;
int64_t ticksPerSecond = 1;

void SpendSearchTime() {
  if (searchTicks <= 0) return;
  LARGE_INTEGER start, now;
  QueryPerformanceCounter(&start);
  do QueryPerformanceCounter(&now);
  while (now.QuadPart - start.QuadPart < searchTicks);
}

using PreciseTimeFn = void(WINAPI*)(FILETIME*);
PreciseTimeFn preciseTime = nullptr;

// Microseconds since 1970 from the precise system time (100 ns units since 1601).
int64_t WallClockUs() {
  FILETIME ft;
  preciseTime(&ft);
  const int64_t t = int64_t(uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
  return (t - 116444736000000000LL) / 10;
}

void Configure() {
  preciseTime = reinterpret_cast<PreciseTimeFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
  if (preciseTime) PspSimSetWallClock(WallClockUs);
  LARGE_INTEGER f;
  if (QueryPerformanceFrequency(&f)) ticksPerSecond = f.QuadPart;
  char ms[16] = {};
  if (GetEnvironmentVariableA("QUOVIX_PSP_SEARCH_MS", ms, sizeof ms) > 0)
    searchTicks = std::atoi(ms) * ticksPerSecond / 1000;
  PspSimConfigureFromEnvironment();
}

const UsbApi& Api() {
  std::call_once(configured, Configure);
  return PspSimUsbApi();
}
}  // namespace

extern "C" {
void usb_init(void) { Api().usb_init(); }
int usb_find_busses(void) {
  const UsbApi& api = Api();
  SpendSearchTime();
  return api.usb_find_busses();
}
int usb_find_devices(void) { return Api().usb_find_devices(); }
usb_bus* usb_get_busses(void) { return Api().usb_get_busses(); }
usb_dev_handle* usb_open(usb_device* dev) { return Api().usb_open(dev); }
int usb_close(usb_dev_handle* dev) { return Api().usb_close(dev); }
int usb_set_configuration(usb_dev_handle* dev, int configuration) {
  return Api().usb_set_configuration(dev, configuration);
}
int usb_claim_interface(usb_dev_handle* dev, int interface) {
  return Api().usb_claim_interface(dev, interface);
}
int usb_release_interface(usb_dev_handle* dev, int interface) {
  return Api().usb_release_interface(dev, interface);
}
int usb_reset(usb_dev_handle* dev) { return Api().usb_reset(dev); }
int usb_bulk_write(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  return Api().usb_bulk_write(dev, ep, bytes, size, timeout);
}
int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  return Api().usb_bulk_read(dev, ep, bytes, size, timeout);
}
}

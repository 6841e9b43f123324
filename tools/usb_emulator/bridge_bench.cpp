// The cost of the USB path through the host-side libusb0.dll (src/usb_host) on the host's
// real libusb-1.0, against the PSP emulated at the kernel interface. Run under the emulator:
//
//   QUOVIX_PSP_SCENARIO=S build/usb_emulator/usb_emulator -- build/usb_emulator/bridge_bench [SECONDS]
//
// with S holding e.g. "fps 60", "format 3" and "log_frames off". It links as the link thread
// does (probe, hello, reply, settings), then for SECONDS reads what the PSP sends as the link
// thread reads it (512-byte packets, data phases in 64 KiB pieces) and writes one pad command
// per frame, as the main loop does once a pass. It prints the wall time per transfer of each
// kind, this thread's CPU time per second (what the link thread spends in the library, libusb
// and the emulation's preload), and the emulator's own CPU time per second (the engine making
// the frames and serving the ioctls: the emulation's cost, which a real PSP does not add).
// Built 32-bit beside the emulator; a benchmark, run by hand (docs/development.md).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "usb_host/usb_host.h"

namespace {

using Clock = std::chrono::steady_clock;

char buffer[1 << 20];

int Write(usb_dev_handle* h, int ep, std::initializer_list<uint32_t> words) {
  char b[64];
  int n = 0;
  for (uint32_t w : words) {
    std::memcpy(b + n, &w, 4);
    n += 4;
  }
  return UsbHostBulkWrite(h, ep, b, n, 10000);
}

double ThreadCpuSeconds() {
  rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; i++) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Kind {
  const char* name;
  int64_t count = 0;
  double seconds = 0;
  void Add(Clock::time_point since) {
    count++;
    seconds += std::chrono::duration<double>(Clock::now() - since).count();
  }
  void Print() const {
    if (count)
      std::printf("  %-28s %8lld transfers, %8.3f ms each\n", name, (long long)count,
                  1000 * seconds / double(count));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  UsbHostInit();
  UsbHostFindBusses();
  UsbHostFindDevices();
  usb_device* psp = nullptr;
  for (usb_bus* b = UsbHostGetBusses(); b; b = b->next)
    for (usb_device* d = b->devices; d; d = d->next)
      if (d->descriptor.idVendor == 0x054C && d->descriptor.idProduct == 0x01C9) psp = d;
  usb_dev_handle* h = psp ? UsbHostOpen(psp) : nullptr;
  if (!h || UsbHostSetConfiguration(h, 1) != 0 || UsbHostClaimInterface(h, 0) != 0) {
    std::fprintf(stderr, "bridge_bench: no PSP to take (%s)\n", UsbHostStrError());
    return 1;
  }
  if (Write(h, 2, {0x782F0812}) != 4 || UsbHostBulkRead(h, 0x81, buffer, 512, 1000) != 12 ||
      Write(h, 2, {0x782F0812, 0x8FFC0000, 0}) != 12 ||
      Write(h, 3, {0x782F0813, 4, 0x909ACCEF, 1, 0x10010001, 0x00004058}) != 24) {
    std::fprintf(stderr, "bridge_bench: the hello exchange failed\n");
    return 1;
  }
  Kind packets{"packet reads (512 bytes)"}, pieces{"data phase pieces (64 KiB)"},
      lastPieces{"last pieces (shorter)"}, pads{"pad writes (24 bytes)"};
  int64_t frames = 0, waits = 0;
  const pid_t emulator = getppid();
  const double cpu0 = ThreadCpuSeconds(), emulatorCpu0 = ProcessCpuSeconds(emulator);
  const Clock::time_point start = Clock::now(), end = start + std::chrono::duration_cast<
      Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < end) {
    Clock::time_point t = Clock::now();
    const int r = UsbHostBulkRead(h, 0x81, buffer, 512, 1000);
    if (r == UsbTimedOut) {
      waits++;
      continue;
    }
    packets.Add(t);
    if (r < 12) break;
    uint32_t magic, size;
    std::memcpy(&magic, buffer, 4);
    std::memcpy(&size, buffer + 8, 4);
    if (magic != 0x782F0814 || size > sizeof buffer) continue;
    for (uint32_t done = 0; done < size;) {
      const int piece = int(std::min<uint32_t>(size - done, 65536));
      t = Clock::now();
      if (UsbHostBulkRead(h, 0x81, buffer + done, piece, 10000) != piece) break;
      (piece == 65536 ? pieces : lastPieces).Add(t);
      done += uint32_t(piece);
    }
    frames++;
    t = Clock::now();
    Write(h, 3, {0x782F0813, 4, 0x909ACCEF, 2, 0, 0x00800080});
    pads.Add(t);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = ThreadCpuSeconds() - cpu0;
  const double emulatorCpu = ProcessCpuSeconds(emulator) - emulatorCpu0;
  std::printf("%lld frames in %.2f s (%.1f a second), %lld reads that waited for the PSP\n",
              (long long)frames, wall, double(frames) / wall, (long long)waits);
  packets.Print();
  pieces.Print();
  lastPieces.Print();
  pads.Print();
  std::printf("  link-like thread CPU: %.1f ms a second (%.1f %% of a core)\n",
              1000 * cpu / wall, 100 * cpu / wall);
  std::printf("  emulator process CPU: %.1f ms a second (%.1f %% of a core)\n",
              1000 * emulatorCpu / wall, 100 * emulatorCpu / wall);
  UsbHostReleaseInterface(h, 0);
  UsbHostReset(h);
  UsbHostClose(h);
  return 0;
}

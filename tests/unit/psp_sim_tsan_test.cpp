// The simulated PSP used from several threads at once, as the program uses it: a link thread
// that searches, links and reads frames, a main thread that writes pad and settings commands,
// and a test thread that unplugs and replugs the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstring>
#include <thread>
#include <vector>

#include "psp_sim/psp_sim.h"

namespace {

const UsbApi& U = PspSimUsbApi();

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> v;
  for (uint32_t w : words)
    for (int b = 0; b < 4; b++) v.push_back(uint8_t(w >> (8 * b)));
  return v;
}
uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::atomic<usb_dev_handle*> shared{nullptr};  // the link thread's handle, for the writer
std::atomic<int32_t> stop{0};
std::atomic<int32_t> framesRead{0};
std::mutex sendLock;  // as the program's: writes never race with the drop of the handle

void LinkThread() {
  static uint8_t packet[512];
  static std::vector<uint8_t> data(1 << 20);
  U.usb_init();
  while (!stop.load()) {
    U.usb_find_busses();
    U.usb_find_devices();
    usb_dev_handle* h = nullptr;
    for (usb_bus* b = U.usb_get_busses(); b && !h; b = b->next)
      for (usb_device* d = b->devices; d && !h; d = d->next)
        if (d->descriptor.idVendor == PspVendor && d->descriptor.idProduct == PspProduct) {
          h = U.usb_open(d);
          if (h && (U.usb_set_configuration(h, 1) != 0 || U.usb_claim_interface(h, 0) != 0)) {
            U.usb_close(h);
            h = nullptr;
          }
        }
    if (!h) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    std::vector<uint8_t> probe = Words({0x782F0812});
    bool up = U.usb_bulk_write(h, 2, reinterpret_cast<char*>(probe.data()), 4, 1000) == 4;
    if (up) shared.store(h);
    while (up && !stop.load()) {
      const int r = U.usb_bulk_read(h, 0x81, reinterpret_cast<char*>(packet), 512, 100);
      if (r == UsbTimedOut) continue;
      if (r < 4) break;
      const uint32_t magic = Word(packet);
      if (magic == 0x782F0812 && r >= 12) {
        std::vector<uint8_t> reply = Words({0x782F0812, 0x8FFC0000, 0});
        std::vector<uint8_t> settings = Words({0x782F0813, 4, 0x909ACCEF, 1, 0x10010001, 0});
        std::lock_guard<std::mutex> lock(sendLock);
        U.usb_bulk_write(h, 2, reinterpret_cast<char*>(reply.data()), 12, 1000);
        U.usb_bulk_write(h, 3, reinterpret_cast<char*>(settings.data()), 24, 1000);
      } else if (magic == 0x782F0814 && r >= 12) {
        const uint32_t n = std::min<uint32_t>(Word(packet + 8), uint32_t(data.size()));
        uint32_t done = 0;
        while (done < n) {
          const int ask = int(std::min<uint32_t>(n - done, 65536));
          if (U.usb_bulk_read(h, 0x81, reinterpret_cast<char*>(data.data() + done), ask, 1000) != ask) break;
          done += uint32_t(ask);
        }
        if (done == n) framesRead.fetch_add(1);
      }
    }
    {
      std::lock_guard<std::mutex> lock(sendLock);
      shared.store(nullptr);
      U.usb_release_interface(h, 0);
      U.usb_reset(h);
      U.usb_close(h);
    }
  }
}

TEST(PspSimThreads, LinkReaderPadWriterAndUnplugsRunTogether) {
  PspSimConfigure("fps 500\ntext at_frame 5 \"T\"\n");
  stop.store(0);
  std::thread link(LinkThread);
  std::thread writer([] {
    std::vector<uint8_t> pad = Words({0x782F0813, 4, 0x909ACCEF, 2, 0, 0x00800080});
    while (!stop.load()) {
      {
        std::lock_guard<std::mutex> lock(sendLock);
        if (usb_dev_handle* h = shared.load())
          U.usb_bulk_write(h, 3, reinterpret_cast<char*>(pad.data()), 24, 1000);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Each round is unplugged only once the writer's pad commands have reached the PSP in it as
  // well as the reader's frames: how soon the writer thread gets the processor after the link
  // comes up depends on the load, and a round cut after a few frames alone may have none.
  for (int round = 0; round < 3; round++) {
    const int32_t before = framesRead.load();
    const int64_t padsBefore = PspSimGetCounters().padCommands;
    ASSERT_TRUE(PspSimWaitUntil(
        [&](const PspSimCounters& c) {
          return framesRead.load() >= before + 5 && c.padCommands > padsBefore;
        },
        10000))
        << "round " << round;
    PspSimUnplug();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PspSimReplug();
  }
  stop.store(1);
  link.join();
  writer.join();
  const PspSimCounters c = PspSimGetCounters();
  EXPECT_GE(c.connection, 3);
  EXPECT_GE(c.helloProbes, 3);
  EXPECT_GE(c.padCommands, 3);
  EXPECT_EQ(c.openHandles, 0);
  EXPECT_EQ(c.textsSent, 1);
  PspSimReset();
}

}  // namespace

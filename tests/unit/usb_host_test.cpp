// The host-side libusb0.dll's translation (src/usb_host) on the simulated PSP's libusb-1.0
// face: the layouts, the result codes, the bus and device lists across unplug and replug,
// transfers with their time-outs and errors, the permission line, and calls from two threads.
#include <gtest/gtest.h>

#include <libusb-1.0/libusb.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "psp_sim/libusb1_sim.h"
#include "psp_sim/psp_sim.h"
#include "usb_host/usb_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes v;
  for (uint32_t w : words)
    for (int b = 0; b < 4; b++) v.push_back(uint8_t(w >> (8 * b)));
  return v;
}
uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::vector<std::string> lines;
void KeepLine(const char* line) { lines.emplace_back(line); }

class UsbHost : public ::testing::Test {
 protected:
  void SetUp() override { lines.clear(); }
  void TearDown() override {
    UsbHostShutdown();
    PspSimReset();
  }
  void Start(const std::string& scenario) {
    ASSERT_TRUE(PspSimConfigure(scenario));
    UsbHostSetLineSink(KeepLine);
    UsbHostInit();
  }
  static usb_device* FindPsp() {
    UsbHostFindBusses();
    UsbHostFindDevices();
    for (usb_bus* b = UsbHostGetBusses(); b; b = b->next)
      for (usb_device* d = b->devices; d; d = d->next)
        if (d->descriptor.idVendor == PspVendor && d->descriptor.idProduct == PspProduct) return d;
    return nullptr;
  }
  static int Write(usb_dev_handle* h, int ep, Bytes b) {
    return UsbHostBulkWrite(h, ep, reinterpret_cast<char*>(b.data()), int(b.size()), 1000);
  }
  static int Read(usb_dev_handle* h, Bytes* into, int size, int timeoutMs) {
    into->assign(size_t(size), 0);
    return UsbHostBulkRead(h, 0x81, reinterpret_cast<char*>(into->data()), size, timeoutMs);
  }
  // Opens, configures and claims the PSP, then does the hello exchange with transfer on.
  static usb_dev_handle* Link() {
    usb_device* d = FindPsp();
    if (!d) return nullptr;
    usb_dev_handle* h = UsbHostOpen(d);
    if (!h || UsbHostSetConfiguration(h, 1) != 0 || UsbHostClaimInterface(h, 0) != 0)
      return nullptr;
    Bytes b;
    if (Write(h, 2, Words({0x782F0812})) != 4 || Read(h, &b, 512, 1000) != 12) return nullptr;
    if (Write(h, 2, Words({0x782F0812, 0x8FFC0000, 0})) != 12) return nullptr;
    if (Write(h, 3, Words({0x782F0813, 4, 0x909ACCEF, 1, 1, 0})) != 24) return nullptr;
    return h;
  }
};

TEST(UsbHostLayout, StructsAreByteBackedAsLibusbWin32LaysThemOut) {
  constexpr size_t P = sizeof(void*);
  EXPECT_EQ(offsetof(usb_device, filename), 2 * P);
  EXPECT_EQ(offsetof(usb_device, bus), 2 * P + 512);
  EXPECT_EQ(offsetof(usb_device, descriptor), 3 * P + 512);
  EXPECT_EQ(offsetof(usb_device, config), 3 * P + 530);
  EXPECT_EQ(offsetof(usb_device, dev), 4 * P + 530);
  EXPECT_EQ(offsetof(usb_device, devnum), 5 * P + 530);
  EXPECT_EQ(offsetof(usb_device, num_children), 5 * P + 531);
  EXPECT_EQ(offsetof(usb_device, children), 5 * P + 532);
  EXPECT_EQ(sizeof(usb_device), 6 * P + 532);
  EXPECT_EQ(offsetof(usb_bus, dirname), 2 * P);
  EXPECT_EQ(offsetof(usb_bus, devices), 2 * P + 512);
  EXPECT_EQ(offsetof(usb_bus, location), 3 * P + 512);
  EXPECT_EQ(offsetof(usb_bus, root_dev), 3 * P + 516);
  EXPECT_EQ(sizeof(usb_bus), 4 * P + 516);
  EXPECT_EQ(offsetof(usb_device_descriptor, idVendor), 8u);
  EXPECT_EQ(offsetof(usb_device_descriptor, idProduct), 10u);
}

// libusb-win32 knows four negative codes; every other failure is -5, and a transfer that
// cannot be submitted (the device gone) returns 0.
TEST(UsbHostCodes, EveryLibusbResultHasLibusbWin32sCode) {
  const struct {
    int libusb, expected;
  } cases[] = {
      {0, 0},
      {12, 12},
      {LIBUSB_ERROR_IO, -5},
      {LIBUSB_ERROR_INVALID_PARAM, -22},
      {LIBUSB_ERROR_ACCESS, -5},
      {LIBUSB_ERROR_NO_DEVICE, -5},
      {LIBUSB_ERROR_NOT_FOUND, -5},
      {LIBUSB_ERROR_BUSY, -5},
      {LIBUSB_ERROR_TIMEOUT, -116},
      {LIBUSB_ERROR_OVERFLOW, -5},
      {LIBUSB_ERROR_PIPE, -5},
      {LIBUSB_ERROR_INTERRUPTED, -5},
      {LIBUSB_ERROR_NO_MEM, -12},
      {LIBUSB_ERROR_NOT_SUPPORTED, -5},
      {LIBUSB_ERROR_OTHER, -5},
      {-1000, -5},
  };
  for (const auto& c : cases) EXPECT_EQ(UsbHostErrorCode(c.libusb), c.expected) << c.libusb;
}

TEST(UsbHostCodes, TransferResultsAreLibusbWin32s) {
  const struct {
    int libusb, transferred, expected;
  } cases[] = {
      {0, 512, 512},
      {0, 0, 0},
      {LIBUSB_ERROR_TIMEOUT, 0, -116},
      {LIBUSB_ERROR_TIMEOUT, 1016, -116},  // timed out part way: the count is lost
      {LIBUSB_ERROR_NO_DEVICE, 0, 0},      // the PSP gone: not submitted
      {LIBUSB_ERROR_NO_DEVICE, 100, 0},    // gone part way: the same
      {LIBUSB_ERROR_PIPE, 0, -5},          // a stall
      {LIBUSB_ERROR_OVERFLOW, 512, -5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UsbHostTransferResult(c.libusb, c.transferred), c.expected)
        << c.libusb << " " << c.transferred;
}

TEST(UsbHostCodes, TheAccessLineNamesThePspAndWhatToInstall) {
  char line[400];
  const int n = UsbHostAccessLine(line, sizeof line, 0x054C, 0x01C9, 1, 7);
  EXPECT_EQ(std::string(line),
            "libusb0: the PSP (USB 054C:01C9, bus 001 device 007) is plugged in but this user "
            "may not open it: install Quovix's udev rule with \"sudo sh "
            "scripts/install-udev-rule\" (README, On Linux), then plug the PSP in again.");
  EXPECT_EQ(n, int(std::string(line).size()));
  char small[10];
  EXPECT_EQ(UsbHostAccessLine(small, sizeof small, 0x054C, 0x01C9, 1, 7), 9);
  EXPECT_EQ(std::string(small), "libusb0: ");
}

TEST_F(UsbHost, ListsEveryBusAndDeviceInOrderWithTheirDescriptors) {
  Start("");
  EXPECT_EQ(UsbHostFindBusses(), 2);
  EXPECT_EQ(UsbHostFindDevices(), 4);
  EXPECT_EQ(UsbHostFindBusses(), 0);
  EXPECT_EQ(UsbHostFindDevices(), 0);
  std::vector<std::string> seen;
  usb_bus* prevBus = nullptr;
  for (usb_bus* b = UsbHostGetBusses(); b; b = b->next) {
    EXPECT_EQ(b->prev, prevBus);
    prevBus = b;
    usb_device* prev = nullptr;
    for (usb_device* d = b->devices; d; d = d->next) {
      EXPECT_EQ(d->bus, b);
      EXPECT_EQ(d->prev, prev);
      prev = d;
      char name[1100];
      std::snprintf(name, sizeof name, "%s/%s %04X:%04X", b->dirname, d->filename,
                    d->descriptor.idVendor, d->descriptor.idProduct);
      seen.push_back(name);
      EXPECT_EQ(d->descriptor.bLength, 18);
      EXPECT_EQ(d->descriptor.bNumConfigurations, 1);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"001/001 046D:C077", "001/002 054C:0268",
                                            "002/003 1234:01C9", "002/004 054C:01C9"}));
}

TEST_F(UsbHost, AnUnpluggedPspLeavesTheNextListAndComesBackAsANewDevice) {
  Start("");
  usb_device* before = FindPsp();
  ASSERT_NE(before, nullptr);
  PspSimUnplug();
  EXPECT_EQ(UsbHostFindBusses(), 0);
  EXPECT_EQ(UsbHostFindDevices(), 1);
  EXPECT_EQ(FindPsp(), nullptr);
  // The record the program may still hold stays readable, and does not open.
  EXPECT_EQ(before->descriptor.idProduct, PspProduct);
  EXPECT_EQ(UsbHostOpen(before), nullptr);
  PspSimReplug();
  usb_device* after = FindPsp();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(UsbHostOpen(before), nullptr);
  usb_dev_handle* h = UsbHostOpen(after);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(UsbHostClose(h), 0);
}

TEST_F(UsbHost, FramesArriveInThePiecesAskedStraightIntoTheCallersBuffer) {
  Start("fps 60\nformat 3\n");
  usb_dev_handle* h = Link();
  ASSERT_NE(h, nullptr);
  Bytes header;
  ASSERT_EQ(Read(h, &header, 512, 2000), 12);
  ASSERT_EQ(Word(header.data()), 0x782F0814u);
  const uint32_t n = Word(header.data() + 8);
  EXPECT_EQ(n, 16u + 480 * 272 * 4);
  Bytes data(n);
  uint32_t done = 0;
  while (done < n) {
    const int piece = int(std::min<uint32_t>(n - done, 65536));
    ASSERT_EQ(UsbHostBulkRead(h, 0x81, reinterpret_cast<char*>(data.data() + done), piece, 1000),
              piece);
    EXPECT_EQ(pspSimLibusb1LastBuffer.load(), data.data() + done);
    done += uint32_t(piece);
  }
  EXPECT_EQ(data, PspSimFrameData(0x33, 1, 0));
  EXPECT_EQ(UsbHostReleaseInterface(h, 0), 0);
  EXPECT_EQ(UsbHostReset(h), 0);
  EXPECT_EQ(UsbHostClose(h), 0);
  EXPECT_EQ(UsbHostClose(h), UsbErrInvalid);
  // A handle that is not open cannot submit a transfer: 0, as from libusb-win32.
  EXPECT_EQ(UsbHostBulkRead(h, 0x81, reinterpret_cast<char*>(data.data()), 4, 10), 0);
}

// What libusb-win32 checks before any I/O: the direction bit of the endpoint, a
// configuration before the claim, a claim before a transfer; and usb_reset leaves the handle
// useless (the device re-enumerates).
TEST_F(UsbHost, CallsRefusedAsLibusbWin32RefusesThem) {
  Start("fps 0\n");
  usb_dev_handle* h = UsbHostOpen(FindPsp());
  ASSERT_NE(h, nullptr);
  char b[512];
  EXPECT_EQ(UsbHostClaimInterface(h, 0), UsbErrInvalid);  // no configuration yet
  ASSERT_EQ(UsbHostSetConfiguration(h, 1), 0);
  EXPECT_EQ(UsbHostSetConfiguration(h, 1), 0);  // already set: no I/O
  EXPECT_EQ(UsbHostBulkWrite(h, 2, b, 4, 100), 0);  // not claimed
  ASSERT_EQ(UsbHostClaimInterface(h, 0), 0);
  EXPECT_EQ(UsbHostBulkRead(h, 0x01, b, 512, 100), UsbErrInvalid);   // read on an OUT number
  EXPECT_EQ(UsbHostBulkWrite(h, 0x82, b, 4, 100), UsbErrInvalid);    // write on an IN number
  EXPECT_EQ(PspSimGetCounters().writes + PspSimGetCounters().reads, 0);
  EXPECT_EQ(Write(h, 2, Words({0x782F0812})), 4);
  EXPECT_EQ(UsbHostReset(h), 0);
  EXPECT_EQ(UsbHostBulkRead(h, 0x81, b, 512, 100), 0);
  EXPECT_EQ(Write(h, 2, Words({0x782F0812})), 0);
  EXPECT_EQ(UsbHostClaimInterface(h, 0), UsbErrIo);
  EXPECT_EQ(UsbHostClose(h), 0);
  // The PSP comes back as a new device that starts over with the hello.
  usb_dev_handle* again = Link();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(UsbHostClose(again), 0);
}

TEST_F(UsbHost, ReadsTimeOutWithMinus116AlsoWhenPartOfTheDataArrived) {
  Start("fps 60\nstall at_frame 0 bytes 1016\n");
  usb_dev_handle* h = Link();
  ASSERT_NE(h, nullptr);
  Bytes b;
  ASSERT_EQ(Read(h, &b, 512, 2000), 12);
  EXPECT_EQ(Read(h, &b, 65536, 200), UsbTimedOut);  // LIBUSB_ERROR_TIMEOUT after 1016 bytes
  EXPECT_EQ(Word(b.data() + 12), 1u);  // the bytes are in the buffer, the count is not given
  EXPECT_EQ(UsbHostClose(h), 0);

  UsbHostShutdown();
  Start("fps 0\n");
  h = Link();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Read(h, &b, 512, 50), UsbTimedOut);
  EXPECT_EQ(std::string(UsbHostStrError()), "timed out");
  EXPECT_EQ(UsbHostClose(h), 0);
}

TEST_F(UsbHost, DeviceErrorsGiveLibusbWin32sResults) {
  const struct {
    const char* fault;
    int expected;
    const char* text;
  } cases[] = {{"read_error at_ms 0 code -32", UsbErrIo, "the endpoint stalled"},
               {"read_error at_ms 0 code -75", UsbErrIo, "the device sent more than was asked"},
               {"read_error at_ms 0", UsbErrIo, "input/output error"},
               {"", 0, "the device was unplugged"}};  // unplugged once linked
  for (const auto& c : cases) {
    Start(std::string("fps 0\n") + c.fault + "\n");
    usb_device* d = FindPsp();
    ASSERT_NE(d, nullptr);
    usb_dev_handle* h = UsbHostOpen(d);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(UsbHostSetConfiguration(h, 1), 0);
    ASSERT_EQ(UsbHostClaimInterface(h, 0), 0);
    ASSERT_EQ(Write(h, 2, Words({0x782F0812})), 4);
    Bytes b;
    ASSERT_EQ(Read(h, &b, 512, 1000), 12);
    ASSERT_EQ(Write(h, 2, Words({0x782F0812, 0x8FFC0000, 0})), 12);
    const bool unplug = c.fault[0] == 0;
    if (unplug) PspSimUnplug();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(h, &b, 512, 1000), c.expected) << c.fault;
    EXPECT_EQ(std::string(UsbHostStrError()), c.text);
    if (unplug) {
      // At once, not after the read's time-out.
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
      EXPECT_EQ(Write(h, 3, Words({0x782F0813, 4, 0x909ACCEF, 2, 0, 0})), 0);
      EXPECT_EQ(UsbHostReset(h), UsbErrIo);
    }
    EXPECT_EQ(UsbHostClose(h), 0);
    UsbHostShutdown();
  }
}

TEST_F(UsbHost, AClaimHeldElsewhereIsAnIoError) {
  Start("claim_fail 1\n");
  usb_dev_handle* h = UsbHostOpen(FindPsp());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(UsbHostSetConfiguration(h, 1), 0);
  EXPECT_EQ(UsbHostClaimInterface(h, 0), UsbErrIo);
  EXPECT_EQ(std::string(UsbHostStrError()), "the interface is claimed by another program");
  EXPECT_EQ(UsbHostClaimInterface(h, 0), 0);
  EXPECT_EQ(UsbHostClose(h), 0);
}

TEST_F(UsbHost, APspThatMayNotBeOpenedIsSaidOncePerPlugIn) {
  Start("open_denied 1000000\n");
  for (int i = 0; i < 50; i++) EXPECT_EQ(UsbHostOpen(FindPsp()), nullptr);
  EXPECT_EQ(std::string(UsbHostStrError()), "permission denied");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],  // whole, to its last word
            "libusb0: the PSP (USB 054C:01C9, bus 002 device 004) is plugged in but this user "
            "may not open it: install Quovix's udev rule with \"sudo sh "
            "scripts/install-udev-rule\" (README, On Linux), then plug the PSP in again.");
  PspSimUnplug();
  PspSimReplug();
  for (int i = 0; i < 5; i++) EXPECT_EQ(UsbHostOpen(FindPsp()), nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("bus 002 device 008"), std::string::npos);
}

TEST_F(UsbHost, PadWritesGoOutWhileAReadWaitsOnAnotherThreadAndCloseWaitsForIt) {
  Start("fps 0\n");
  usb_dev_handle* h = Link();
  ASSERT_NE(h, nullptr);
  std::atomic<int> readResult{1};
  // The read waits 5 s, ample for ten writes on a busy machine; a write queued behind it
  // would only end once it had.
  std::thread reader([&] {
    Bytes b(512);
    readResult.store(UsbHostBulkRead(h, 0x81, reinterpret_cast<char*>(b.data()), 512, 5000));
  });
  ASSERT_TRUE(PspSimWaitUntil([](const PspSimCounters& c) { return c.reads >= 2; }, 5000));
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(Write(h, 3, Words({0x782F0813, 4, 0x909ACCEF, 2, uint32_t(i), 0x800080})), 24);
  EXPECT_EQ(readResult.load(), 1);  // the read is still waiting: the writes did not queue behind it
  EXPECT_EQ(PspSimGetCounters().padCommands, 10);
  EXPECT_EQ(UsbHostClose(h), 0);  // returns once the read has ended at the PSP
  EXPECT_EQ(PspSimGetCounters().readTimeouts, 1);
  reader.join();  // the reader thread stores what the read returned after it
  EXPECT_EQ(readResult.load(), UsbTimedOut);
}

}  // namespace

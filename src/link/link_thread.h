// The link thread: finds the PSP, performs the hello exchange, receives what the PSP sends
// and publishes each frame in the frame mailbox. Portable: every USB call goes
// through a UsbApi table (libusb0.dll in the program, the simulated PSP in tests).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "link/frame_mailbox.h"
#include "link/link_state.h"
#include "link/usb_abi.h"

constexpr uint32_t ReceiveBufferBytes = 1u << 20;  // 1 MiB: the largest data phase taken in
constexpr int PacketBufferBytes = 512;
constexpr uint32_t DataPieceBytes = 65536;         // a data phase is read in pieces of this size
constexpr int PacketTimeoutMs = 1000;  // also how soon an idle link sees a stop
constexpr int ProbeTimeoutMs = 1000;
constexpr int DataTimeoutMs = 10000;   // each piece of a data phase
constexpr int WriteTimeoutMs = 10000;  // the hello reply and every command

extern uint8_t ReceiveBuffer[ReceiveBufferBytes];  // link thread only

// Serialises every write to the PSP (both threads) and the link thread's drop of the device.
extern std::mutex sendLock;
extern usb_dev_handle* usbHandle;  // guarded by sendLock; set by the link thread
extern const UsbApi* linkUsb;      // set before the thread starts, fixed while it runs

// Called by the link thread after each frame hand-off, once the frame is in the mailbox and
// its lock is released, so that a main loop waiting for its next pass can start the pass
// that shows the frame at once; and when the link comes up (linkUp set), so that a loop
// that made its passes far apart without a PSP sends the pad at once. Null (the default)
// calls nothing.
extern std::atomic<void (*)()> frameHandOffHook;

// A search that took no device rests before the next one, longer after each empty walk (each
// walk of a real libusb-win32 tries 255 device names): SearchRestFirstMs, doubling up to
// SearchRestMaxMs, so that a PSP plugged in is taken within a walk, a rest and a walk.
// WakeLinkSearch ends a rest at once (a device arrived; a stop was asked).
constexpr int32_t SearchRestFirstMs = 25;
constexpr int32_t SearchRestMaxMs = 200;

// The time-outs of the link's transfers and the search's rests, fixed for a run of the
// thread. The program runs with these defaults; a harness that plays a PSP which does not
// answer may give shorter ones (or rests that only a wake ends).
struct LinkTimings {
  int32_t packetTimeoutMs = PacketTimeoutMs;
  int32_t probeTimeoutMs = ProbeTimeoutMs;
  int32_t dataTimeoutMs = DataTimeoutMs;
  int32_t writeTimeoutMs = WriteTimeoutMs;
  int32_t searchRestFirstMs = SearchRestFirstMs;
  int32_t searchRestMaxMs = SearchRestMaxMs;
};
// Set by StartLinkThread before the thread starts, fixed while it runs.
extern LinkTimings linkTimings;

// The rest after the n-th empty walk in a row (n >= 1).
int32_t SearchRestMs(int32_t emptyWalks, const LinkTimings& timings = LinkTimings{});
// Any thread; a wake that comes while the thread walks ends the rest that follows.
void WakeLinkSearch();

// The thread body: runs until linkState leaves LinkRunning, then sets LinkStopped.
void LinkThread();

// Makes the link thread. It may throw std::system_error (as std::thread does).
using LinkThreadSpawner = void (*)(std::thread& thread);
extern LinkThreadSpawner linkThreadSpawner;

// linkState = LinkRunning, the command sender and the thread on api, with timings. If either
// thread cannot be made, neither runs, linkState goes back to LinkNotStarted (so a stop does
// not wait for a thread that never ran) and the result is false.
bool StartLinkThread(const UsbApi& api, const LinkTimings& timings = LinkTimings{});

// Asks the thread and the command sender to stop, prints the waiting line once and returns
// when both have ended (joined, no polling). Returns at once when the thread never ran.
void StopLinkThread();

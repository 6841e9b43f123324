// The link: the link thread, which finds the PSP, performs the hello exchange, receives what
// the PSP sends and publishes each frame in the frame mailbox; the command sender, which
// writes the pad state and the settings to the PSP; and the state words the main thread
// reads. Portable: every USB call goes through a UsbApi table (libusb0.dll in the program,
// the simulated PSP in tests).
//
// Threads: Start, Stop, Reset and the commands are the main thread's (the thread that owns
// the link); WakeSearch and the reads of the mailbox and state words are for any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/worker.h"
#include "link/command_sender.h"
#include "link/frame_mailbox.h"
#include "link/link_packets.h"
#include "link/link_stats.h"
#include "link/usb_abi.h"

// The link's stop handshake (Link::state).
enum : int32_t { LinkNotStarted = -1, LinkRunning = 0, LinkStopRequested = 1, LinkStopped = 2 };

constexpr uint32_t ReceiveBufferBytes = FrameSlotBytes;  // the largest data phase taken in
constexpr int PacketBufferBytes = 512;
constexpr uint32_t DataPieceBytes = 65536;         // a data phase is read in pieces of this size
constexpr int PacketTimeoutMs = 1000;  // also how soon an idle link sees a stop
constexpr int ProbeTimeoutMs = 1000;
constexpr int DataTimeoutMs = 10000;   // each piece of a data phase
constexpr int WriteTimeoutMs = 10000;  // the hello reply and every command

// A search that took no device rests before the next one, longer after each empty walk:
// SearchRestFirstMs, doubling up to SearchRestMaxMs. A walk of libusb-win32's libusb0.dll
// tries 255 device names (about 20 ms of CPU), so the long rests keep a program that waits
// for its PSP near 0.5 % of a core; a PSP plugged in is taken at once all the same, because
// Windows tells the main window of the arrival and WakeSearch ends the rest. The rests are
// the fallback where no notice comes: a PSP back after a short absence (a replug, a reset)
// is still taken within a walk, a short rest and a walk. A PSP on the bus that could not be
// taken (another program holds it, or it may not be opened) is tried again at most
// SearchRestSeenMaxMs later: nothing announces its release.
constexpr int32_t SearchRestFirstMs = 25;
constexpr int32_t SearchRestMaxMs = 4000;
constexpr int32_t SearchRestSeenMaxMs = 200;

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
  int32_t searchRestSeenMaxMs = SearchRestSeenMaxMs;
};

// The rest after the n-th empty walk in a row (n >= 1); pspSeen: the last walk found a PSP
// that it could not take.
int32_t SearchRestMs(int32_t emptyWalks, const LinkTimings& timings = LinkTimings{},
                     bool pspSeen = false);

class Link {
 public:
  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // No frame yet, transfer off. Before the link thread runs.
  void Reset();

  // state = LinkRunning, the command sender and the thread on api, with timings. If either
  // thread cannot be made, neither runs, state goes back to LinkNotStarted (so a stop does
  // not wait for a thread that never ran) and the result is false.
  // why: "Quovix Error1" for the link thread, "Quovix Error2" for the command sender, with
  // the system's code.
  bool Start(const UsbApi& api, const LinkTimings& timings, ErrorReason& why);
  bool Start(const UsbApi& api, const LinkTimings& timings = LinkTimings{}) {
    ErrorReason why;
    return Start(api, timings, why);
  }
  // Asks the thread and the command sender to stop, prints the waiting line once and returns
  // when both have ended (joined, no polling). Returns at once when the thread never ran.
  void Stop();
  // Any thread; a wake that comes while the thread walks ends the rest that follows.
  void WakeSearch();

  // The thread body: runs until state leaves LinkRunning, then sets LinkStopped. RunThread
  // is the thread that Start makes (on the api given to Start); a harness without the
  // command sender may run the body on api on the calling thread instead (Run).
  void RunThread();
  void Run(const UsbApi& api);
  static void RunWorker(void* link);

  // Commands to the PSP (commands.cpp). Each posts the command to the command sender and
  // returns at once; nothing is queued while the link is down.
  // A change of the pad state (the button word, the stick's 0-255 axes, 128 the centre), as
  // the input mapped it, from the input's thread the moment it is read: written as soon as
  // the sender is free, coalesced with changes not yet written without losing a press or a
  // release. The program hands it over, so the link knows nothing of input. Any thread.
  void PostPadChange(uint32_t buttons, int32_t analogX, int32_t analogY);
  // Once a main-loop pass: the newest pad state again, so that the PSP has one a refresh.
  // With RepeatPadEvery(hz > 0) the command sender makes the repeats itself, hz a second
  // while the link is up, at most one a pass, and this only says that the loop runs: a
  // pass with nothing to show then wakes no thread. The program does that.
  void SendPadState();
  void RepeatPadEvery(int32_t hz);
  // The settings command from SettingData (published first, for the next hello).
  void SendSettings();
  // F3: screen transfer off or on, and the settings command that says so.
  void ToggleDisplay();
  // The copy of the link's settings that the link thread sends after each hello. The main
  // thread publishes it whenever a setting it holds may have changed (start-up, the
  // settings window); the link thread never reads the setting data itself.
  void PublishOptions(const LinkOptions& options);
  LinkOptions PublishedOptions();  // any thread

  // Whether the link thread holds a device (read under sendLock_).
  bool HoldsDevice();

  // Shared with the main thread.
  FrameMailbox mailbox;  // written by the link thread only (see FrameMailbox)
  // Stop handshake: Start and Stop (main thread) write LinkRunning and LinkStopRequested,
  // the link thread LinkStopped as its last act.
  std::atomic<int32_t> state{LinkNotStarted};
  // 1 from a good hello probe until the link drops; written by the link thread only.
  std::atomic<int32_t> up{0};
  // 1 while screen transfer is on. Two writers, each by an atomic operation: the link thread
  // sets it at a hello, the main thread flips it (F3) with a compare-exchange.
  std::atomic<int32_t> dispOn{0};
  // Called by the link thread after each frame hand-off, once the frame is in the mailbox
  // and its lock is released, so that a main loop waiting for its next pass can start the
  // pass that shows the frame at once; and when the link comes up (up set), so that a loop
  // that made its passes far apart without a PSP sends the pad at once. Null (the default)
  // calls nothing. Set by the main thread at any time.
  struct HandOffHook {
    void (*call)(void* context);
    void* context;
  };
  std::atomic<const HandOffHook*> handOffHook{nullptr};  // the hook outlives its setting
  // What the link has done, for the statistics panel (see LinkStats for who writes what).
  LinkStats stats;
  // The link thread (a test may make its start fail). Made by Start, joined by Stop.
  Worker worker;

 private:
  bool Running() const { return state.load() == LinkRunning; }
  void RestBeforeSearch(int32_t ms);
  usb_dev_handle* TakeDevice(usb_device* device);
  usb_dev_handle* SearchPsp(bool& pspSeen);
  bool Probe(usb_dev_handle* handle);
  void AnswerHello(usb_dev_handle* handle);
  void PrintText(const uint8_t* packet, int bytes);
  void SkipDataPhase(usb_dev_handle* handle, uint32_t size);
  void HandOffFrame(uint32_t filled);
  void FrameHandedOff(uint32_t number);
  void ReceiveFrame(usb_dev_handle* handle, uint32_t size);
  void HandlePacket(usb_dev_handle* handle, const uint8_t* packet, int bytes);
  void ReceiveLoop(usb_dev_handle* handle);
  void Drop(usb_dev_handle* handle);
  static void WriteCommand(void* link, const CommandWords& words);

  const UsbApi* usb_ = nullptr;  // set before the thread starts, fixed while it runs
  LinkTimings timings_;        // set before the thread starts, fixed while it runs
  CommandSender sender_;       // the one writer of commands (its own lock)

  // Serialises every write to the PSP (both threads) and the link thread's drop of the
  // device.
  std::mutex sendLock_;
  usb_dev_handle* usbHandle_ = nullptr;  // guarded by sendLock_; set by the link thread

  std::mutex optionsLock_;
  LinkOptions publishedOptions_;  // guarded by optionsLock_


  // Link thread only.
  alignas(16) uint8_t packetBuffer_[PacketBufferBytes];
  alignas(16) uint8_t discardBuffer_[DataPieceBytes];
  // Bytes written by the latest data phase that was not empty; an empty data phase
  // republishes the frame they hold, when they hold a FrameHeader.
  uint32_t receivedBytes_ = 0;
};

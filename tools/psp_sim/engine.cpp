// The simulated PSP's engine: the bus, the device handles, the plug-in's side of the link,
// the scenario's schedule and the log. One global instance behind one mutex; a read waits
// on a condition variable, bounded by its time-out, for something to deliver.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "psp_sim/psp_sim.h"
#include "psp_sim/scenario.h"

namespace pspsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t MagicHello = 0x782F0812;
constexpr uint32_t MagicAsync = 0x782F0813;
constexpr uint32_t MagicBulk = 0x782F0814;
constexpr uint32_t HelloCode = 0x8FFC0000;
constexpr uint32_t CommandMagic = 0x909ACCEF;
// A read longer than this is still served; BulkRead only counts it in bigReads.
constexpr int MaxPiece = 65536;
constexpr size_t MaxWritesKept = 100000;
constexpr int DeviceCount = 4;
// The PSP has to stay the last entry of Devices: FindDevices counts the DeviceCount - 1 others
// apart from it, and LinkBusses hangs it at the end of the second bus.
constexpr int PspIndex = 3;

// Builds the little-endian word byte by byte, so p needs no alignment. The caller makes sure that
// four bytes are there; BulkWrite tests the length before it calls.
uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutWord(std::vector<uint8_t>* v, uint32_t w) {
  for (int b = 0; b < 4; b++) v->push_back(uint8_t(w >> (8 * b)));
}
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> v;
  for (uint32_t w : words) PutWord(&v, w);
  return v;
}

// The JSON quotes are part of the result: with 0x and eight digits that makes 12 characters, which
// fit the buffer with their zero.
std::string Hex32(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "\"0x%08X\"", v);
  return b;
}
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}
std::string HexBytes(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

FILE* OpenFile(const std::string& path, const char* mode) {
  FILE* f = std::fopen(path.c_str(), mode);
#ifdef _WIN32
  // A Unix path handed in from the host: Wine shows the host's root as drive Z:.
  if (!f && !path.empty() && path[0] == '/') {
    std::string z = "Z:" + path;
    std::replace(z.begin(), z.end(), '/', '\\');
    f = std::fopen(z.c_str(), mode);
  }
#endif
  return f;
}

// One message on its way to the reader, or one phase of it. A generated frame takes two items, a
// header packet and a stream with its data. pos counts the bytes already read, so a value above 0
// marks an item that nothing may be put in front of.
struct Item {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  bool stream = false;        // delivered in the reader's piece sizes; else one packet a read
  bool injected = false;      // put in by a test
  bool continuation = false;  // the data phase of the header before it
  bool stall = false;         // the sender stops at its end: a read asking beyond it times out
  int64_t frameNumber = -1;   // a generated frame's data phase: its number
};

int64_t SystemClockUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
// Atomic because PspSimSetWallClock swaps it without taking the engine's mutex, possibly while a
// read is calling it.
std::atomic<int64_t (*)()> wallClockUs{SystemClockUs};

// connection is the engine's connection number at the time of opening. Once the engine's number
// has moved on, a PSP handle counts as stale even if a PSP is plugged in again. configured must
// come before claimed, and claimed before bulk transfers.
struct Handle {
  bool alive = true;
  int device = 0;
  int connection = 0;
  bool configured = false;
  bool claimed = false;
};

// The way to a link: a probe written on EP 2 leads to HelloDue, the hello going out after its
// delay leads to AwaitReply, and the program's 12-byte reply leads to Linked. RestartPlugin goes
// back to WaitProbe from anywhere. BulkWrite takes a reply in whichever state it comes.
enum class HelloState { WaitProbe, HelloDue, AwaitReply, Linked };

// A fault that waits for the next generated frame, where MaybeFrame applies it and clears it.
// There is room for one, so a second fault fired before that frame replaces the first.
enum class FrameFault { None, Oversize, BigP, POverSent, Cut, Stall };

struct DeviceInfo {
  uint16_t vendor, product;
  int bus;
};
constexpr DeviceInfo Devices[DeviceCount] = {
    {0x046D, 0xC077, 0}, {0x054C, 0x0268, 0}, {0x1234, 0x01C9, 1}, {PspVendor, PspProduct, 1}};

class Engine {
 public:
  // Starts with a default scenario, so the calls work before any test has configured one.
  Engine() { Configure(Scenario(), {}); }
  ~Engine() {
    if (log_) std::fclose(log_);
  }

  // Starts a new run: time 0 is now, and counters, kept writes and schedule begin again. sc_ has
  // to be set before RestartPlugin, which takes the initial transfer state from it. The old log is
  // closed before the new one is opened, as both may have the same path. Errors can be logged only
  // after that.
  void Configure(const Scenario& s, const std::vector<std::string>& errors) {
    std::lock_guard<std::mutex> lock(mu_);
    if (log_) std::fclose(log_);
    log_ = nullptr;
    sc_ = s;
    t0_ = Clock::now();
    // connection_ goes back to 0 below, so an old handle could look current by its number.
    // Clearing alive is what makes Find refuse it, and the notify at the end lets a read blocked
    // on it return.
    for (Handle& h : handles_) h.alive = false;
    counters_ = PspSimCounters();
    writes_.clear();
    bussesFound_ = false;
    pspListed_ = false;
    plugged_ = true;
    replugAtMs_ = -1;
    connection_ = 0;
    probeFail_ = s.probeFail;
    takingCommands_ = true;
    openFail_ = s.openFail;
    configFail_ = s.configFail;
    claimFail_ = s.claimFail;
    openDenied_ = s.openDenied;
    slot_ = 0;
    refreshesStarted_ = false;
    idleUntilMs_ = 0;
    pendingFault_ = FrameFault::None;
    pendingFaultValue_ = 0;
    havePad_ = false;
    RestartPlugin();
    BuildBusses();
    if (s.logSet && !s.logPath.empty()) log_ = OpenFile(s.logPath, "w");
    for (const std::string& e : errors) Log("scenario_error", ",\"error\":" + JsonString(e));
    cv_.notify_all();
  }

  // --- libusb ---
  void Init() {
    std::lock_guard<std::mutex> lock(mu_);
    Log("init", "");
  }
  // Reports two changes, one for each bus, on the first call after a Configure and none after
  // that.
  int FindBusses() {
    std::lock_guard<std::mutex> lock(mu_);
    const int changes = bussesFound_ ? 0 : 2;
    bussesFound_ = true;
    return changes;
  }
  // Returns the number of changes since the last search. The first search with the PSP plugged in
  // gives 3 + 1 = 4, the first one after an unplug gives 1. An unplug and a replug that both fall
  // between two searches give 0, although handles from before are stale by then.
  int FindDevices() {
    std::lock_guard<std::mutex> lock(mu_);
    // Brings a timed replug that has come due into this search.
    Advance(NowMs());
    int changes = 0;
    if (!devicesFound_) changes += DeviceCount - 1;
    devicesFound_ = true;
    if (pspListed_ != plugged_) changes++;
    pspListed_ = plugged_;
    LinkBusses();
    // Only searches that saw a change are logged: the program searches every millisecond
    // while no PSP is taken, and a line for each would cost more than the search itself.
    if (changes) Log("find_devices", ",\"changes\":" + std::to_string(changes));
    return changes;
  }
  usb_bus* GetBusses() {
    std::lock_guard<std::mutex> lock(mu_);
    return bussesFound_ ? &busses_[0] : nullptr;
  }

  // 0 and the handle, or why there is none: PspSimNoDevice (not on the bus), PspSimAccess
  // (open_denied), PspSimIoError (open_fail), PspSimInvalid (not a device of this bus).
  int Open(usb_device* dev, usb_dev_handle** out) {
    std::lock_guard<std::mutex> lock(mu_);
    *out = nullptr;
    int index = -1;
    // The pointer is only compared with the engine's own array. A PSP entry kept from an earlier
    // search is therefore still recognised after an unplug and gets PspSimNoDevice.
    for (int i = 0; i < DeviceCount; i++)
      if (dev == &devices_[i]) index = i;
    if (index < 0) return PspSimInvalid;
    const bool psp = index == PspIndex;
    std::string detail = ",\"device\":" + DeviceName(index);
    // An absent PSP is reported first and uses up neither counter; after that denials go before
    // failures. With open_denied and open_fail both 1, the first open gives PspSimAccess, the
    // second PspSimIoError and the third succeeds.
    if (psp && (!plugged_ || openDenied_ > 0 || openFail_ > 0)) {
      int why = PspSimNoDevice;
      if (plugged_ && openDenied_ > 0) {
        openDenied_--;
        why = PspSimAccess;
      } else if (plugged_) {
        openFail_--;
        why = PspSimIoError;
      }
      Log("open", detail + ",\"result\":-1,\"error\":" + std::to_string(why));
      return why;
    }
    // Growing a deque at its end does not move its elements, so the addresses handed out as
    // handles stay valid.
    handles_.emplace_back();
    Handle& h = handles_.back();
    h.device = index;
    h.connection = connection_;
    counters_.opens++;
    if (!psp) counters_.foreignOpens++;
    counters_.openHandles++;
    Log("open", detail + ",\"result\":0");
    cv_.notify_all();
    *out = reinterpret_cast<usb_dev_handle*>(&h);
    return 0;
  }

  // Works on a stale handle too, so a program can clean up after an unplug. A second close finds
  // nothing alive and gets PspSimInvalid. A claim still held is not counted as a release.
  int Close(usb_dev_handle* dh) {
    std::lock_guard<std::mutex> lock(mu_);
    Handle* h = Find(dh);
    if (!h) return PspSimInvalid;
    h->alive = false;
    counters_.closes++;
    counters_.openHandles--;
    Log("close", ",\"device\":" + DeviceName(h->device) + ",\"result\":0");
    cv_.notify_all();
    return 0;
  }

  int SetConfiguration(usb_dev_handle* dh, int value) {
    std::lock_guard<std::mutex> lock(mu_);
    Handle* h = Find(dh);
    int result = 0;
    if (!h) return PspSimInvalid;
    // A stale handle or a wrong value leaves configFail_ as it is, so the planned failures are
    // spent on requests that would have succeeded.
    if (Stale(*h)) result = PspSimNoDevice;
    else if (value != 1) result = PspSimInvalid;
    else if (h->device == PspIndex && configFail_ > 0) {
      configFail_--;
      result = PspSimIoError;
    }
    if (result == 0) h->configured = true;
    Log("config", ",\"value\":" + std::to_string(value) + ",\"result\":" + std::to_string(result));
    return result;
  }

  // Needs a successful SetConfiguration on the same handle first. claimFail_ is spent only on an
  // otherwise valid claim. A repeated claim succeeds and is counted again.
  int ClaimInterface(usb_dev_handle* dh, int iface) {
    std::lock_guard<std::mutex> lock(mu_);
    Handle* h = Find(dh);
    if (!h) return PspSimInvalid;
    int result = 0;
    if (Stale(*h)) result = PspSimNoDevice;
    else if (iface != 0 || !h->configured) result = PspSimInvalid;
    else if (h->device == PspIndex && claimFail_ > 0) {
      claimFail_--;
      result = PspSimBusy;
    }
    if (result == 0) {
      h->claimed = true;
      counters_.claims++;
    }
    Log("claim", ",\"interface\":" + std::to_string(iface) + ",\"result\":" + std::to_string(result));
    cv_.notify_all();
    return result;
  }

  int ReleaseInterface(usb_dev_handle* dh, int iface) {
    std::lock_guard<std::mutex> lock(mu_);
    Handle* h = Find(dh);
    if (!h) return PspSimInvalid;
    int result = 0;
    if (iface != 0 || !h->claimed) result = PspSimInvalid;
    else if (Stale(*h)) result = PspSimNoDevice;
    // Done whatever the result is: on a stale handle the call returns PspSimNoDevice, yet the
    // claim is dropped and counted, so claims and releases still balance after an unplug.
    if (iface == 0 && h->claimed) {
      h->claimed = false;
      counters_.releases++;
    }
    Log("release",
        ",\"interface\":" + std::to_string(iface) + ",\"result\":" + std::to_string(result));
    return result;
  }

  int Reset(usb_dev_handle* dh) {
    std::lock_guard<std::mutex> lock(mu_);
    Handle* h = Find(dh);
    if (!h) return PspSimInvalid;
    int result = 0;
    if (Stale(*h)) {
      result = PspSimNoDevice;
    } else {
      counters_.resets++;
      // A port reset and cycle: the PSP leaves and comes back as a new device, so this
      // handle (and any other from before) is dead, as after an unplug.
      if (h->device == PspIndex) {
        connection_++;
        RestartPlugin();
      }
    }
    Log("reset", ",\"result\":" + std::to_string(result));
    cv_.notify_all();
    return result;
  }

  int BulkWrite(usb_dev_handle* dh, int ep, const char* bytes, int size, int timeout) {
    // A PSP's endpoints are independent: a write is not held up by a reader that streams
    // frames back to back. The engine has one lock, which std::mutex does not hand over in
    // turn, so the reader that takes it again at once could keep a writer out for seconds
    // on a busy machine; a waiting writer makes the next read wait for it (BulkRead).
    writersWaiting_.fetch_add(1);
    std::unique_lock<std::mutex> lock(mu_);
    writersWaiting_.fetch_sub(1);
    cv_.notify_all();
    Handle* h = Find(dh);
    if (!h) return PspSimInvalid;
    if (h->device != PspIndex) return PspSimIoError;
    double now = NowMs();
    Advance(now);
    counters_.writes++;
    int result = size;
    if (Stale(*h)) result = PspSimNoDevice;
    else if ((ep != 2 && ep != 3) || size < 0 || (!bytes && size > 0)) result = PspSimInvalid;
    else if (!h->claimed) result = PspSimUnclaimed;
    else if (ep == 3 && !takingCommands_ && !WaitForCommandReader(lock, dh, now, timeout, &result))
      counters_.stalledWrites += result == UsbTimedOut ? 1 : 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    const size_t n = (bytes && size > 0) ? size_t(size) : 0;

    PspSimWrite w;
    w.tMs = now;
    w.ep = ep;
    w.kind = "unknown";
    if (n > 0) w.bytes.assign(p, p + std::min<size_t>(n, 1 << 20));
    std::string extra;
    if (ep == 2 && n == 4 && Word(p) == MagicHello) {
      w.kind = "hello_probe";
      if (result >= 0 && probeFail_ > 0) {
        probeFail_--;
        result = PspSimIoError;
      }
      if (result >= 0) {
        counters_.helloProbes++;
        RestartPlugin();
        helloState_ = HelloState::HelloDue;
        helloDueMs_ = now + sc_.helloDelayMs;
      }
    } else if (ep == 2 && n == 12 && Word(p) == MagicHello && Word(p + 4) == HelloCode &&
               Word(p + 8) == 0) {
      w.kind = "hello_reply";
      if (result >= 0) {
        counters_.helloReplies++;
        if (helloState_ != HelloState::Linked) {
          helloState_ = HelloState::Linked;
          if (transferOn_) nextFrameMs_ = now;
        }
      }
    } else if (ep == 3 && n == 24 && Word(p) == MagicAsync && Word(p + 8) == CommandMagic &&
               (Word(p + 12) == 1 || Word(p + 12) == 2)) {
      const bool settings = Word(p + 12) == 1;
      w.kind = settings ? "settings" : "pad";
      w.v1 = Word(p + 16);
      w.v2 = Word(p + 20);
      extra = ",\"channel\":" + std::to_string(Word(p + 4)) + ",\"v1\":" + Hex32(w.v1) +
              ",\"v2\":" + Hex32(w.v2);
      // With log_frame_read, the wall clock of the write too (the input benchmark).
      if (sc_.logFrameRead) extra += ",\"wall_us\":" + std::to_string(wallClockUs.load()());
      if (result >= 0 && settings) {
        counters_.settingsCommands++;
        counters_.lastSettings1 = w.v1;
        counters_.lastSettings2 = w.v2;
        const bool on = (w.v1 & 1) != 0;
        if (on && !transferOn_) nextFrameMs_ = now;
        transferOn_ = on;
      } else if (result >= 0) {
        counters_.padCommands++;
        if (frameTaken_) padsSinceTaken_++;
        counters_.lastPad1 = w.v1;
        counters_.lastPad2 = w.v2;
      }
    }
    if (w.kind == "unknown") {
      if (result >= 0) counters_.unknownWrites++;
      extra = ",\"hex\":\"" + HexBytes(p, std::min<size_t>(n, 64)) + "\"";
    }
    if (result < 0) counters_.writeErrors++;
    w.result = result;
    const bool quietPad = w.kind == "pad" && result >= 0 &&
                          (sc_.logPad == LogPad::Off ||
                           (sc_.logPad == LogPad::Changes && havePad_ && w.v1 == lastPadV1_ &&
                            w.v2 == lastPadV2_));
    if (w.kind == "pad" && result >= 0) {
      havePad_ = true;
      lastPadV1_ = w.v1;
      lastPadV2_ = w.v2;
    }
    if (!quietPad)
      Log(w.kind.c_str(), ",\"ep\":" + std::to_string(ep) + ",\"size\":" + std::to_string(size) +
                              extra + ",\"result\":" + std::to_string(result),
          now);
    if (sc_.keepWrites && writes_.size() < MaxWritesKept) writes_.push_back(std::move(w));
    cv_.notify_all();
    return result;
  }

  // A read that times out after some bytes arrived (a stall) returns UsbTimedOut with their
  // count in *partial; every other result leaves *partial 0.
  void SetTakingCommands(bool take) {
    if (takingCommands_ == take) return;
    takingCommands_ = take;
    Log(take ? "commands_taken" : "commands_stopped", "");
    cv_.notify_all();
  }
  void TakeCommands(bool take) {
    std::lock_guard<std::mutex> lock(mu_);
    SetTakingCommands(take);
  }

  // A write on the command endpoint while the plug-in's command reader is stuck: it waits
  // for its time-out and fails with -116 (false, *result set), unless the reader comes back
  // (true: the write is taken) or the device goes away. The lock is given up meanwhile, so
  // reads go on.
  bool WaitForCommandReader(std::unique_lock<std::mutex>& lock, usb_dev_handle* dh,
                            double& now, int timeout, int* result) {
    // A time-out of 0 or less fails at once here, whereas BulkRead takes it as no limit.
    const double deadline = now + (timeout > 0 ? timeout : 0);
    struct Waiting {  // counted while it waits, whichever way it ends
      int32_t& n;
      explicit Waiting(int32_t& c) : n(c) { n++; }
      ~Waiting() { n--; }
    } waiting(counters_.waitingWrites);
    cv_.notify_all();
    for (;;) {
      // Looked up again on each round, because another thread may have closed the handle or
      // unplugged the PSP while the lock was given up.
      Handle* h = Find(dh);
      if (!h || Stale(*h)) {
        *result = PspSimNoDevice;
        return false;
      }
      if (takingCommands_) return true;
      if (now >= deadline) {
        *result = UsbTimedOut;
        return false;
      }
      const double wake = std::min(deadline, NextWakeMs(now));
      // The cast cuts off fractions of a microsecond; the added one keeps the wait from ending
      // just short of the wanted time.
      cv_.wait_for(lock, std::chrono::microseconds(int64_t((wake - now) * 1000) + 1));
      now = NowMs();
      // May fire a scheduled TakeCommands event, which ends this wait on the next round.
      Advance(now);
    }
  }

  int BulkRead(usb_dev_handle* dh, int ep, char* bytes, int size, int timeout, int* partial) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return writersWaiting_.load() == 0; });  // a writer first
    *partial = 0;
    Handle* h = Find(dh);
    if (!h) return PspSimInvalid;
    if (h->device != PspIndex) return PspSimIoError;
    if (Stale(*h)) return ReadFailed(PspSimNoDevice);
    if (ep != 0x81 || size <= 0 || !bytes) return ReadFailed(PspSimInvalid);
    if (!h->claimed) return ReadFailed(PspSimUnclaimed);
    counters_.reads++;
    if (size > MaxPiece) counters_.bigReads++;
    if (frameDelivered_) {  // the reader is back: it has handed the last frame on
      frameDelivered_ = false;
      frameTaken_ = true;
      padsSinceTaken_ = 0;
    }
    const double start = NowMs();
    const double deadline = timeout > 0 ? start + timeout : -1;
    for (;;) {
      if (MakeAhead(lock)) continue;  // the lock was given up: everything may have changed
      const double now = NowMs();
      Advance(now);
      if (!h->alive) return ReadFailed(PspSimInvalid);  // closed, or the simulator was reset
      if (Stale(*h)) return ReadFailed(PspSimNoDevice);
      if (pendingReadError_ != 0) {
        const int code = pendingReadError_;
        pendingReadError_ = 0;
        return ReadFailed(code);
      }
      if (!queue_.empty()) {
        const Item& it = queue_.front();
        if (!(it.stall && size_t(size) > it.bytes.size() - it.pos)) return Deliver(bytes, size);
        return Stall(lock, *h, bytes, size, deadline, partial);
      }
      if (deadline >= 0 && now >= deadline) {
        counters_.readTimeouts++;
        cv_.notify_all();
        return UsbTimedOut;
      }
      double wake = NextWakeMs(now);
      if (deadline >= 0) wake = std::min(wake, deadline);
      wake = std::min(wake, now + 1000.0);
      cv_.wait_until(lock, t0_ + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double, std::milli>(wake)));
    }
  }

  // --- control ---
  void Unplug(double forMs) {
    std::lock_guard<std::mutex> lock(mu_);
    DoUnplug(forMs);
  }
  void Replug() {
    std::lock_guard<std::mutex> lock(mu_);
    DoReplug();
  }
  // A packet is handed over whole in one read, a stream in pieces of the reader's size. Ownership
  // of the bytes passes to the queue, which a later probe, reset or unplug clears.
  void Inject(std::vector<uint8_t> bytes, bool stream) {
    std::lock_guard<std::mutex> lock(mu_);
    Item it;
    it.bytes = std::move(bytes);
    it.stream = stream;
    it.injected = true;
    // Ahead of generated traffic but behind earlier injections, and never inside a frame.
    auto pos = queue_.begin();
    while (pos != queue_.end() && (pos->pos > 0 || pos->injected || pos->continuation)) ++pos;
    queue_.insert(pos, std::move(it));
    cv_.notify_all();
  }
  void InjectReadError(int code) {
    std::lock_guard<std::mutex> lock(mu_);
    // 0 stands for "no error pending", so a code that is not negative is replaced by
    // PspSimIoError.
    pendingReadError_ = code < 0 ? code : PspSimIoError;
    cv_.notify_all();
  }
  void SendText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    QueueText(std::vector<uint8_t>(text.begin(), text.end()), false, 1);
    cv_.notify_all();
  }
  PspSimCounters Counters() {
    std::lock_guard<std::mutex> lock(mu_);
    return Snapshot();
  }
  std::vector<PspSimWrite> Writes() {
    std::lock_guard<std::mutex> lock(mu_);
    return writes_;
  }
  // The condition runs with mu_ held, so it must not call a PspSim function that locks the engine
  // again. It is tested before the deadline, which means a time-out of 0 still tests once. The
  // wait is cut to 10 ms so that timed events are noticed without a notify.
  bool WaitUntil(const std::function<bool(const PspSimCounters&)>& condition, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mu_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      Advance(NowMs());  // timed events (a replug) come due without a reader too
      if (condition(Snapshot())) return true;
      const auto now = Clock::now();
      if (now >= deadline) return false;
      cv_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(10)));
    }
  }

 private:
  double NowMs() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0_).count();
  }

  // These four fields are not kept up to date in counters_; they are filled in from the live state
  // here, so a snapshot is the place to read them.
  PspSimCounters Snapshot() const {
    PspSimCounters c = counters_;
    c.connection = connection_;
    c.plugged = plugged_;
    c.linked = plugged_ && helloState_ == HelloState::Linked;
    c.transferOn = transferOn_;
    return c;
  }

  static std::string DeviceName(int index) {
    char b[16];
    std::snprintf(b, sizeof b, "\"%04X:%04X\"", Devices[index].vendor, Devices[index].product);
    return b;
  }

  // fields is empty or starts with a comma, as it is pasted in after the kind to form one JSON
  // object per line. A negative time means now. The flush keeps the lines written so far if the
  // program is killed.
  void Log(const char* kind, const std::string& fields, double tMs = -1) {
    if (!log_) return;
    if (tMs < 0) tMs = NowMs();
    std::fprintf(log_, "{\"t_ms\":%.3f,\"kind\":\"%s\"%s}\n", tMs, kind, fields.c_str());
    std::fflush(log_);
  }

  // Compares addresses and never follows dh, so a pointer that did not come from Open is simply
  // not found. Null means unknown or closed; a stale handle is still returned, and the callers
  // test that separately.
  Handle* Find(usb_dev_handle* dh) {
    for (Handle& h : handles_)
      if (reinterpret_cast<usb_dev_handle*>(&h) == dh) return h.alive ? &h : nullptr;
    return nullptr;
  }
  // The other devices never leave the bus, so only a PSP handle can go stale.
  bool Stale(const Handle& h) const {
    return h.device == PspIndex && (!plugged_ || h.connection != connection_);
  }

  int ReadFailed(int code) {
    counters_.readErrors++;
    cv_.notify_all();
    return code;
  }

  // Fills in the buses and descriptors but links no device to a bus. That happens in LinkBusses,
  // so before the first FindDevices the buses appear empty.
  void BuildBusses() {
    std::memset(busses_, 0, sizeof busses_);
    std::memset(devices_, 0, sizeof devices_);
    for (int b = 0; b < 2; b++) {
      std::snprintf(busses_[b].dirname, sizeof busses_[b].dirname, "bus-%d", b);
      busses_[b].location = uint32_t(b + 1);
    }
    busses_[0].next = &busses_[1];
    busses_[1].prev = &busses_[0];
    for (int i = 0; i < DeviceCount; i++) {
      usb_device& d = devices_[i];
      std::snprintf(d.filename, sizeof d.filename, "\\\\.\\libusb0-%04d--0x%04x-0x%04x", i + 1,
                    Devices[i].vendor, Devices[i].product);
      d.bus = &busses_[Devices[i].bus];
      d.descriptor.bLength = 18;
      d.descriptor.bDescriptorType = 1;
      d.descriptor.bcdUSB = 0x0200;
      d.descriptor.bMaxPacketSize0 = 64;
      d.descriptor.idVendor = Devices[i].vendor;
      d.descriptor.idProduct = Devices[i].product;
      d.descriptor.bcdDevice = 0x0100;
      d.descriptor.bNumConfigurations = 1;
      d.devnum = uint8_t(i + 1);
    }
    devicesFound_ = false;
  }

  // The device lists as the last usb_find_devices saw the bus.
  void LinkBusses() {
    busses_[0].devices = &devices_[0];
    devices_[0].prev = nullptr;
    devices_[0].next = &devices_[1];
    devices_[1].prev = &devices_[0];
    devices_[1].next = nullptr;
    busses_[1].devices = &devices_[2];
    devices_[2].prev = nullptr;
    devices_[2].next = pspListed_ ? &devices_[PspIndex] : nullptr;
    devices_[PspIndex].prev = pspListed_ ? &devices_[2] : nullptr;
    devices_[PspIndex].next = nullptr;
  }

  // The plug-in starts over: waits for a probe, nothing queued, transfer as configured.
  void RestartPlugin() {
    // slot_, idleUntilMs_ and pendingFault_ are left as they are: after a new link the frame
    // numbers go on where they stopped, and a fault waiting for a frame still hits the next one.
    queue_.clear();
    helloState_ = HelloState::WaitProbe;
    helloDueMs_ = 0;
    transferOn_ = sc_.transferInitial;
    nextFrameMs_ = 0;
    pendingReadError_ = 0;
    frameDelivered_ = frameTaken_ = false;
  }

  void DoUnplug(double forMs) {
    if (!plugged_) return;
    plugged_ = false;
    // Counting at the unplug makes the open handles stale for good, so DoReplug need not count
    // again.
    connection_++;
    // A negative length leaves the PSP away until a replug is asked for.
    replugAtMs_ = forMs >= 0 ? NowMs() + forMs : -1;
    RestartPlugin();
    std::string detail;
    if (forMs >= 0) detail = ",\"for_ms\":" + std::to_string(int64_t(forMs));
    Log("unplug", detail);
    cv_.notify_all();
  }
  void DoReplug() {
    if (plugged_) return;
    plugged_ = true;
    replugAtMs_ = -1;
    RestartPlugin();
    Log("replug", "");
    cv_.notify_all();
  }

  void Push(std::vector<uint8_t> bytes, bool stream, bool continuation = false,
            int64_t frameNumber = -1) {
    Item it;
    it.bytes = std::move(bytes);
    it.stream = stream;
    it.continuation = continuation;
    it.frameNumber = frameNumber;
    queue_.push_back(std::move(it));
  }

  // An async message is a header of six words, 24 bytes, followed by the text and its closing
  // zero. Without noTerm "AB" gives 27 bytes. Only a message whose fourth word is 1 is counted and
  // logged as a text.
  void QueueText(const std::vector<uint8_t>& text, bool noTerm, uint32_t word3) {
    std::vector<uint8_t> p = Words({MagicAsync, 1, 0, word3, 0, 0});
    p.insert(p.end(), text.begin(), text.end());
    if (!noTerm) p.push_back(0);
    if (word3 == 1) {
      counters_.textsSent++;
      Log("text", ",\"text\":" + JsonString(std::string(text.begin(), text.end())));
    }
    Push(std::move(p), false);
  }

  // The rest of a stalled data phase arrives, then nothing until the read's time-out (at
  // most 10 s without one); an unplug meanwhile ends the read as it would a real one.
  int Stall(std::unique_lock<std::mutex>& lock, const Handle& h, char* bytes, int size,
            double deadline, int* partial) {
    // These bytes are copied and taken off the queue now, so they are in the caller's buffer even
    // if the wait below ends with an error; *partial is set only when it ends by time.
    const int n = Deliver(bytes, size);
    const double end = deadline >= 0 ? deadline : NowMs() + 10000.0;
    Log("fault", ",\"fault\":\"stall " + std::to_string(n) + "\"");
    for (;;) {
      const double now = NowMs();
      if (now >= end) break;
      if (!h.alive) return ReadFailed(PspSimInvalid);
      if (Stale(h)) return ReadFailed(PspSimNoDevice);
      cv_.wait_until(lock, t0_ + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double, std::milli>(end)));
    }
    counters_.readTimeouts++;
    cv_.notify_all();
    *partial = n;
    return UsbTimedOut;
  }

  int Deliver(char* bytes, int size) {
    Item& it = queue_.front();
    const size_t left = it.bytes.size() - it.pos;
    const size_t n = std::min(left, size_t(size));
    if (n > 0) std::memcpy(bytes, it.bytes.data() + it.pos, n);
    it.pos += n;
    if (!it.stream || it.pos >= it.bytes.size()) {
      // The time the last byte of a frame is read, on the wall clock a program outside can
      // compare with its own (the latency benchmark).
      if (it.frameNumber >= 0 && sc_.logFrameRead)
        Log("frame_read", ",\"n\":" + std::to_string(it.frameNumber) + ",\"wall_us\":" +
                              std::to_string(wallClockUs.load()()));
      if (it.frameNumber >= 0) {
        frameDelivered_ = true;
        frameTaken_ = false;
        deliveredMs_ = NowMs();
        spare_ = std::move(it.bytes);  // the next picture is made in it
      }
      queue_.pop_front();
    }
    cv_.notify_all();
    return int(n);
  }

  // A pad count goes before a frame count, and a frame count before a time, when an event has more
  // than one of them.
  bool EventDue(const Event& e, double now) const {
    if (e.atPad) return counters_.padCommands >= e.atPadCount;
    return e.atFrame ? counters_.framesSent >= e.atFrameCount : now >= e.atMs;
  }

  // Fires what has come due and generates the next frame when the queue is idle.
  void Advance(double now) {
    if (!plugged_ && replugAtMs_ >= 0 && now >= replugAtMs_) DoReplug();
    if (!queue_.empty()) return;  // never in the middle of a frame
    const bool linked = plugged_ && helloState_ == HelloState::Linked;
    for (Event& e : sc_.events) {
      if (e.fired || !EventDue(e, now)) continue;
      const bool hello = e.kind == EventKind::BadHello || e.kind == EventKind::ShortHello ||
                         e.kind == EventKind::Hello;
      const bool local = e.kind == EventKind::Unplug || e.kind == EventKind::Idle ||
                         e.kind == EventKind::SetFormat || e.kind == EventKind::SetFlags ||
                         e.kind == EventKind::SetMode || e.kind == EventKind::StopCommands ||
                         e.kind == EventKind::TakeCommands;
      // Local events need no link. Hello events need a probe to have been seen on a plugged PSP,
      // and the rest need a link. An event that cannot fire yet stays unfired and is tried again
      // on later calls, so it is delayed rather than lost.
      if (!local && !(hello ? plugged_ && helloState_ != HelloState::WaitProbe : linked)) continue;
      e.fired = true;
      Fire(e, now);
      if (!plugged_ || !queue_.empty()) return;
    }
    if (helloState_ == HelloState::HelloDue && now >= helloDueMs_) {
      // Moves on even if the scenario holds the hello back; the program then finds nothing to
      // read.
      helloState_ = HelloState::AwaitReply;
      if (sc_.hello) QueueHello(HelloCode, 12);
      return;
    }
    if (linked) MaybeFrame(now);
  }

  // The three words are cut or padded to the wanted length. hellosSent counts just those with the
  // right code and at least 12 bytes, so bad and short hellos stay out of it.
  void QueueHello(uint32_t word1, size_t bytes) {
    std::vector<uint8_t> p = Words({MagicHello, word1, 0});
    p.resize(bytes);
    if (word1 == HelloCode && bytes >= 12) counters_.hellosSent++;
    Log("hello", ",\"word1\":" + Hex32(word1) + ",\"bytes\":" + std::to_string(bytes));
    Push(std::move(p), false);
  }

  // Turns one event into a queued message, a pending fault or a changed setting. Each event is
  // counted as a fault at the start; texts and the format, flags and mode changes take that back.
  // Cases that return instead of breaking write no fault line, for example the unplug, which logs
  // a line of its own.
  void Fire(const Event& e, double now) {
    counters_.faultsFired++;
    std::string detail;
    switch (e.kind) {
      case EventKind::Unplug:
        DoUnplug(e.forMs);
        return;
      case EventKind::ReadError:
        pendingReadError_ = int(e.value);
        detail = "read_error " + std::to_string(e.value);
        break;
      case EventKind::Idle:
        idleUntilMs_ = now + e.forMs;
        detail = "idle " + std::to_string(int64_t(e.forMs));
        break;
      case EventKind::Short: {
        std::vector<uint8_t> p = Words({MagicAsync});
        // Fewer than 4 bytes cut the magic itself; more are filled up with zeros.
        p.resize(size_t(e.value));
        Push(std::move(p), false);
        detail = "short " + std::to_string(e.value);
        break;
      }
      case EventKind::Oversize:
        pendingFault_ = FrameFault::Oversize;
        pendingFaultValue_ = e.value;
        detail = "oversize " + std::to_string(e.value);
        break;
      case EventKind::BigP:
        pendingFault_ = FrameFault::BigP;
        pendingFaultValue_ = e.value;
        detail = "big_p " + std::to_string(e.value);
        break;
      case EventKind::POverSent:
        pendingFault_ = FrameFault::POverSent;
        detail = "p_over_sent";
        break;
      case EventKind::Cut:
      case EventKind::Stall:
        pendingFault_ = e.kind == EventKind::Cut ? FrameFault::Cut : FrameFault::Stall;
        pendingFaultValue_ = e.value;
        detail = (e.kind == EventKind::Cut ? "cut " : "stall ") + std::to_string(e.value);
        break;
      case EventKind::BadHello:
        QueueHello(uint32_t(e.value), 12);
        detail = "bad_hello";
        break;
      case EventKind::ShortHello:
        QueueHello(HelloCode, 11);
        detail = "short_hello";
        break;
      case EventKind::Hello:
        QueueHello(HelloCode, 12);
        detail = "hello";
        break;
      case EventKind::ShortAsync: {
        // Five words and three letters make 23 bytes, one short of the 24-byte header that
        // QueueText builds.
        std::vector<uint8_t> p = Words({MagicAsync, 1, 0, 1, 0});
        p.push_back('A');
        p.push_back('B');
        p.push_back('C');
        Push(std::move(p), false);
        detail = "short_async";
        break;
      }
      case EventKind::AsyncWord3: {
        const char text[] = "NOT A TEXT";
        // Leaves out the literal's own zero, since QueueText adds the closing one.
        QueueText(std::vector<uint8_t>(text, text + sizeof text - 1), false, uint32_t(e.value));
        detail = "async_word3 " + std::to_string(e.value);
        break;
      }
      case EventKind::ShortBulk: {
        std::vector<uint8_t> p = Words({MagicBulk, 1, 16 + 480 * 272 * 2});
        // One byte short of the three-word header, whose last word announces 261136 bytes. No data
        // follows.
        p.resize(11);
        Push(std::move(p), false);
        detail = "short_bulk";
        break;
      }
      case EventKind::EmptyBulk:
        Push(Words({MagicBulk, 1, 0}), false);
        detail = "empty_bulk";
        break;
      case EventKind::Raw:
        Push(e.bytes, false);
        detail = "raw " + HexBytes(e.bytes.data(), std::min<size_t>(e.bytes.size(), 64));
        break;
      case EventKind::Text:
        counters_.faultsFired--;
        QueueText(e.bytes, e.noTerm, 1);
        return;
      case EventKind::SetFormat:
        counters_.faultsFired--;
        // Alters the engine's own copy of the scenario, so the change lasts until the next
        // Configure and shows from the next frame made.
        sc_.hasMode = false;
        sc_.format = uint32_t(e.value);
        sc_.displayFormat = -1;
        return;
      case EventKind::SetFlags:
        counters_.faultsFired--;
        sc_.hasMode = false;
        sc_.flags = uint32_t(e.value);
        return;
      case EventKind::SetMode:
        counters_.faultsFired--;
        sc_.hasMode = true;
        sc_.mode = uint32_t(e.value);
        return;
      case EventKind::StopCommands:
      case EventKind::TakeCommands:
        SetTakingCommands(e.kind == EventKind::TakeCommands);
        return;
    }
    Log("fault", ",\"fault\":" + JsonString(detail));
  }

  // count_refreshes: how long after its refresh a frame may still go out.
  static constexpr double RefreshLateMs = 2;

  double PeriodMs() const { return sc_.fps > 0 ? 1000.0 / sc_.fps : 0; }

  // The skipped slots are the last ones of each group: with gapEvery 10 and gapSkip 3 they are
  // slots 7, 8 and 9 of every ten. A slot is also skipped when its frame number is in the skip
  // list. Either way the slot uses up its number, so the reader sees a jump in the numbering.
  bool SlotSkipped(uint64_t slot) const {
    if (sc_.gapEvery > 0 && slot % sc_.gapEvery >= sc_.gapEvery - sc_.gapSkip) return true;
    const uint32_t n = uint32_t(sc_.startFrame + slot * sc_.step);
    return std::find(sc_.skip.begin(), sc_.skip.end(), n) != sc_.skip.end();
  }

  bool Streaming(double now) const {
    return transferOn_ && sc_.fps > 0 && now >= idleUntilMs_ &&
           (sc_.frameLimit < 0 || counters_.framesSent < sc_.frameLimit);
  }

  // pace_by_pads: the next frame waits for the program to have shown the last one.
  bool HeldByPace(double now) const {
    if (sc_.paceByPads <= 0 || !(frameDelivered_ || frameTaken_)) return false;
    if (now >= deliveredMs_ + sc_.paceMaxMs) return false;
    return !(frameTaken_ && padsSinceTaken_ >= sc_.paceByPads);
  }

  // The slot of the next frame, were it made at time at (what MaybeFrame will choose,
  // unless the scenario changes first); false when none is in sight.
  bool NextSlot(double at, uint64_t* slot) const {
    uint64_t s = slot_;
    if (sc_.countRefreshes && refreshesStarted_) {
      const double period = PeriodMs();
      const uint64_t due = uint64_t(std::floor((at - firstRefreshMs_) / period));
      if (due >= s) s = at - (firstRefreshMs_ + double(due) * period) <= RefreshLateMs ? due : due + 1;
    }
    for (int i = 0; SlotSkipped(s); i++, s++)
      if (i == 64) return false;
    *slot = s;
    return true;
  }

  // A reader's turn while nothing is queued: makes the next frame's pixels with the lock
  // given up, so that a command write never waits for a picture (a PSP's endpoints are
  // independent). True when it made them; MaybeFrame takes them when they are the frame it
  // makes, and makes its own otherwise (the scenario changed the format meanwhile).
  bool MakeAhead(std::unique_lock<std::mutex>& lock) {
    if (making_ || !queue_.empty() || !plugged_ || helloState_ != HelloState::Linked ||
        !transferOn_ || sc_.fps <= 0 ||
        (sc_.frameLimit >= 0 && counters_.framesSent >= sc_.frameLimit))
      return false;
    uint64_t slot = 0;
    const double at = std::max({NowMs(), nextFrameMs_, idleUntilMs_});
    if (!NextSlot(at, &slot)) return false;
    Picture next;
    next.mode = sc_.FrameMode();
    next.number = uint32_t(sc_.startFrame + slot * sc_.step);
    next.index = uint32_t(slot);
    if (ahead_.ready && ahead_.Same(next)) return false;
    next.data = std::move(ahead_.ready ? ahead_.data : spare_);
    ahead_.ready = false;
    making_ = true;
    lock.unlock();
    const Clock::time_point start = Clock::now();
    PspSimFillFrame(next.data, next.mode, next.number, next.index);
    next.genUs =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    next.ready = true;
    lock.lock();
    making_ = false;
    ahead_ = std::move(next);
    cv_.notify_all();  // another reader may wait for the frame
    return true;
  }

  void MaybeFrame(double now) {
    // After an idle the frames start again at their rate, not with a burst of those due.
    if (nextFrameMs_ < idleUntilMs_) nextFrameMs_ = idleUntilMs_;
    // A reader is making the next picture: it makes the frame when it is back (nobody but a
    // reader takes it), rather than a writer making it again under the lock.
    if (making_) return;
    if (!Streaming(now) || now < nextFrameMs_ || HeldByPace(now)) return;
    const double period = PeriodMs();
    if (sc_.countRefreshes) {
      // The refreshes went on while no frame went out. A frame goes out at its refresh: the
      // newest one due, when that was only just now, or else the next one.
      if (!refreshesStarted_) {
        refreshesStarted_ = true;
        firstRefreshMs_ = now - double(slot_) * period;
      }
      const uint64_t due = uint64_t(std::floor((now - firstRefreshMs_) / period));
      if (due >= slot_) {
        slot_ = now - (firstRefreshMs_ + double(due) * period) <= RefreshLateMs ? due : due + 1;
      }
      nextFrameMs_ = firstRefreshMs_ + double(slot_) * period;
      if (now < nextFrameMs_) return;
    }
    while (SlotSkipped(slot_)) {
      slot_++;
      nextFrameMs_ += period;
      if (now < nextFrameMs_) return;
    }
    const uint32_t number = uint32_t(sc_.startFrame + slot_ * sc_.step);
    const uint32_t mode = sc_.FrameMode();
    // The time spent making the picture (by a reader ahead, or here), which a benchmark of
    // the program that loads this library takes out of the program's CPU time.
    int64_t genUs = 0;
    std::vector<uint8_t> data;
    Picture wanted;
    wanted.mode = mode;
    wanted.number = number;
    wanted.index = uint32_t(slot_);
    if (ahead_.ready && ahead_.Same(wanted)) {
      data = std::move(ahead_.data);
      genUs = ahead_.genUs;
      ahead_.ready = false;
    } else {
      const Clock::time_point genStart = Clock::now();
      PspSimFillFrame(data, mode, number, uint32_t(slot_));
      genUs =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - genStart).count();
    }
    const char* fault = nullptr;
    uint32_t announced = 0;  // N of the BulkHeader when it differs from the bytes sent
    switch (pendingFault_) {
      case FrameFault::None:
        break;
      case FrameFault::Oversize:
        data.resize(size_t(pendingFaultValue_));
        fault = "oversize";
        break;
      case FrameFault::BigP: {
        const uint32_t p = uint32_t(pendingFaultValue_);
        for (int b = 0; b < 4; b++) data[8 + b] = uint8_t(p >> (8 * b));
        fault = "big_p";
        break;
      }
      case FrameFault::POverSent:
        data.resize(16 + 1000);
        fault = "p_over_sent";
        break;
      case FrameFault::Cut:
      case FrameFault::Stall:
        announced = uint32_t(data.size());
        data.resize(std::min(data.size(), size_t(pendingFaultValue_)));
        fault = pendingFault_ == FrameFault::Cut ? "cut" : "stall";
        break;
    }
    const bool stall = pendingFault_ == FrameFault::Stall;
    pendingFault_ = FrameFault::None;
    slot_++;
    nextFrameMs_ += period;
    if (nextFrameMs_ < now - period && !sc_.countRefreshes) nextFrameMs_ = now;
    counters_.framesSent++;
    counters_.lastFrameNumber = number;
    if (sc_.logFrames || fault) {
      std::string extra = ",\"n\":" + std::to_string(number) + ",\"mode\":" + Hex32(mode) +
                          ",\"bytes\":" + std::to_string(data.size()) +
                          ",\"gen_us\":" + std::to_string(genUs);
      if (fault) extra += std::string(",\"fault\":\"") + fault + "\"";
      Log("frame", extra, now);
    }
    Push(Words({MagicBulk, 1, announced ? announced : uint32_t(data.size())}), false);
    Push(std::move(data), true, true, number);
    queue_.back().stall = stall;
  }

  // The earliest time at which Advance might have something to do, at most a second away. Events
  // tied to a frame or pad count have no time; the notify of the call that raises the count wakes
  // the waiter. The floor of 0.05 ms keeps a waiter from looping without a pause while an overdue
  // event still waits for its link.
  double NextWakeMs(double now) const {
    double wake = now + 1000.0;
    if (!plugged_ && replugAtMs_ >= 0) wake = std::min(wake, replugAtMs_);
    for (const Event& e : sc_.events)
      if (!e.fired && !e.atFrame && !e.atPad) wake = std::min(wake, std::max(e.atMs, now));
    if (helloState_ == HelloState::HelloDue) wake = std::min(wake, helloDueMs_);
    if (plugged_ && helloState_ == HelloState::Linked && transferOn_ && sc_.fps > 0) {
      double frameWake = std::max(nextFrameMs_, idleUntilMs_);
      // A held frame waits for pad commands (which wake the reader) or its time limit.
      if (HeldByPace(now)) frameWake = std::max(frameWake, deliveredMs_ + sc_.paceMaxMs);
      wake = std::min(wake, frameWake);
    }
    return std::max(wake, now + 0.05);
  }

  std::mutex mu_;
  std::atomic<int32_t> writersWaiting_{0};  // BulkWrite calls waiting for mu_
  std::condition_variable cv_;
  // Everything below is guarded by mu_.
  Scenario sc_;
  Clock::time_point t0_;
  FILE* log_ = nullptr;
  PspSimCounters counters_;
  std::vector<PspSimWrite> writes_;
  std::deque<Handle> handles_;  // never shrinks, so a stale pointer is recognised, not reused
  usb_bus busses_[2];
  usb_device devices_[DeviceCount];
  bool bussesFound_ = false, devicesFound_ = false, pspListed_ = false;
  bool plugged_ = true;
  double replugAtMs_ = -1;
  int connection_ = 0;
  int probeFail_ = 0, openFail_ = 0, configFail_ = 0, claimFail_ = 0, openDenied_ = 0;
  HelloState helloState_ = HelloState::WaitProbe;
  double helloDueMs_ = 0;
  bool transferOn_ = false;
  double nextFrameMs_ = 0;
  double idleUntilMs_ = 0;
  uint64_t slot_ = 0;
  bool refreshesStarted_ = false;  // count_refreshes: slot k is due at firstRefreshMs_ + k periods
  double firstRefreshMs_ = 0;
  // pace_by_pads: the last frame's last byte was read at deliveredMs_ and the program has
  // not come back to read since (frameDelivered_); from its next read on the frame is taken
  // (handed on to the main loop) and the pad commands written since are counted.
  bool frameDelivered_ = false;
  bool frameTaken_ = false;
  double deliveredMs_ = 0;
  int padsSinceTaken_ = 0;
  // The next frame's pixels, made by a reader with the lock given up (MakeAhead) while
  // making_; spare_ is the last frame's buffer, delivered, for the next.
  struct Picture {
    std::vector<uint8_t> data;
    uint32_t mode = 0, number = 0, index = 0;
    int64_t genUs = 0;
    bool ready = false;
    bool Same(const Picture& o) const {
      return mode == o.mode && number == o.number && index == o.index;
    }
  };
  Picture ahead_;
  bool making_ = false;
  std::vector<uint8_t> spare_;
  FrameFault pendingFault_ = FrameFault::None;
  int64_t pendingFaultValue_ = 0;
  int pendingReadError_ = 0;
  bool takingCommands_ = true;  // false: every write on EP 3 waits for its time-out
  bool havePad_ = false;  // for log_pad changes
  uint32_t lastPadV1_ = 0, lastPadV2_ = 0;
  std::deque<Item> queue_;
};

// Never destroyed: at process exit a thread may still be inside a read (a program killed
// mid-link), and its mutex and condition variable must outlive it. The log is flushed per line.
Engine& TheEngine() {
  // Made on first use, which C++ guards against two threads arriving together.
  static Engine* engine = new Engine;
  return *engine;
}

// The engine's own reasons (the device faces other than libusb-win32's).
void SimInit() { TheEngine().Init(); }
int SimFindBusses() { return TheEngine().FindBusses(); }
int SimFindDevices() { return TheEngine().FindDevices(); }
usb_bus* SimGetBusses() { return TheEngine().GetBusses(); }
// Open sets the handle to null before anything can fail, so h has a value on every path and the
// reason is dropped.
usb_dev_handle* SimOpen(usb_device* d) {
  usb_dev_handle* h;
  TheEngine().Open(d, &h);
  return h;
}
int SimClose(usb_dev_handle* h) { return TheEngine().Close(h); }
int SimSetConfiguration(usb_dev_handle* h, int c) { return TheEngine().SetConfiguration(h, c); }
int SimClaimInterface(usb_dev_handle* h, int i) { return TheEngine().ClaimInterface(h, i); }
int SimReleaseInterface(usb_dev_handle* h, int i) { return TheEngine().ReleaseInterface(h, i); }
int SimReset(usb_dev_handle* h) { return TheEngine().Reset(h); }
int SimBulkWrite(usb_dev_handle* h, int ep, char* b, int n, int t) {
  return TheEngine().BulkWrite(h, ep, b, n, t);
}
int SimBulkRead(usb_dev_handle* h, int ep, char* b, int n, int t) {
  int partial;
  return TheEngine().BulkRead(h, ep, b, n, t, &partial);
}

// The entries follow the order of UsbApi's members; a new member there needs its place here and in
// SimApi.
const UsbApi DeviceApi = {SimInit,         SimFindBusses,       SimFindDevices,      SimGetBusses,
                          SimOpen,         SimClose,            SimSetConfiguration, SimClaimInterface,
                          SimReleaseInterface, SimReset,        SimBulkWrite,        SimBulkRead};

// libusb-win32's face.
int Call0(int r) { return PspSimLibusb0Result(r, false); }
int W32Close(usb_dev_handle* h) { return Call0(SimClose(h)); }
int W32SetConfiguration(usb_dev_handle* h, int c) { return Call0(SimSetConfiguration(h, c)); }
int W32ClaimInterface(usb_dev_handle* h, int i) { return Call0(SimClaimInterface(h, i)); }
int W32ReleaseInterface(usb_dev_handle* h, int i) { return Call0(SimReleaseInterface(h, i)); }
int W32Reset(usb_dev_handle* h) { return Call0(SimReset(h)); }
int W32BulkWrite(usb_dev_handle* h, int ep, char* b, int n, int t) {
  return PspSimLibusb0Result(SimBulkWrite(h, ep, b, n, t), true);
}
// libusb-win32 keeps no count for a read that timed out: a stalled read gives -116 alone.
int W32BulkRead(usb_dev_handle* h, int ep, char* b, int n, int t) {
  return PspSimLibusb0Result(SimBulkRead(h, ep, b, n, t), true);
}

const UsbApi SimApi = {SimInit,         SimFindBusses,       SimFindDevices,      SimGetBusses,
                       SimOpen,         W32Close,            W32SetConfiguration, W32ClaimInterface,
                       W32ReleaseInterface, W32Reset,        W32BulkWrite,        W32BulkRead};

}  // namespace
}  // namespace pspsim

using pspsim::TheEngine;

// The scenario is put in force even if parsing reported errors; those are logged, joined one to a
// line in *errors, and make the result false. errors may be null.
bool PspSimConfigure(const std::string& text, std::string* errors) {
  std::vector<std::string> errs;
  pspsim::Scenario s = pspsim::ParseScenario(text, &errs);
  TheEngine().Configure(s, errs);
  if (errors) {
    errors->clear();
    for (const std::string& e : errs) *errors += e + "\n";
  }
  return errs.empty();
}

// Without the variable, or with a file that cannot be read, an empty scenario text is used; in the
// second case the error goes to the log.
void PspSimConfigureFromEnvironment() {
  std::string text;
  std::vector<std::string> errs;
  const char* path = std::getenv("QUOVIX_PSP_SCENARIO");
  if (path && *path) {
    FILE* f = pspsim::OpenFile(path, "rb");
    if (f) {
      char buf[4096];
      size_t n;
      // Stops once about 1 MiB has been read; the test comes after the read, so the block that
      // reaches the limit is read and then left out.
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20))
        text.append(buf, n);
      std::fclose(f);
    } else {
      errs.push_back(std::string("scenario file not readable: ") + path);
    }
  }
  pspsim::Scenario s = pspsim::ParseScenario(text, &errs);
  if (!s.logSet) {
    s.logSet = true;
    s.logPath = "psp_sim.log";
  }
  // PspSimWrites stays empty in this mode, so a long run does not fill memory with copies of its
  // writes.
  s.keepWrites = false;
  TheEngine().Configure(s, errs);
}

void PspSimReset() { PspSimConfigure(""); }

// Null brings the system clock back. The function is called from a read with the engine's mutex
// held, so it must not call into the simulator.
void PspSimSetWallClock(int64_t (*microseconds)()) {
  pspsim::wallClockUs.store(microseconds ? microseconds : pspsim::SystemClockUs);
}

const UsbApi& PspSimUsbApi() { return pspsim::SimApi; }
const UsbApi& PspSimDeviceApi() { return pspsim::DeviceApi; }

// What libusb-win32's libusb0.dll returns in each case: only -22, -116, -12 and -5 are
// negative, and a transfer its driver cannot take (the device gone, no interface claimed)
// returns 0.
int PspSimLibusb0Result(int reason, bool transfer) {
  if (reason >= 0) return reason;
  switch (reason) {
    case UsbTimedOut: return UsbTimedOut;
    case PspSimInvalid: return PspSimInvalid;
    case PspSimNoMemory: return PspSimNoMemory;
    case PspSimNoDevice:
    case PspSimUnclaimed: return transfer ? 0 : PspSimIoError;
    default: return PspSimIoError;
  }
}

int PspSimOpen(usb_device* dev, usb_dev_handle** handle) { return TheEngine().Open(dev, handle); }
// Keeps what the UsbApi faces drop: after a stall *transferred holds the bytes that did arrive. It
// is 0 on every other result, a successful read included, whose count is the return value. The
// pointer must not be null.
int PspSimBulkRead(usb_dev_handle* h, int ep, char* bytes, int size, int timeoutMs,
                   int* transferred) {
  return TheEngine().BulkRead(h, ep, bytes, size, timeoutMs, transferred);
}

// The PSP stays away until PspSimReplug, and the program has to open and link anew after that.
void PspSimUnplug() { TheEngine().Unplug(-1); }
void PspSimReplug() { TheEngine().Replug(); }
void PspSimInjectPacket(const std::vector<uint8_t>& packet) { TheEngine().Inject(packet, false); }
void PspSimInjectStream(const std::vector<uint8_t>& bytes) { TheEngine().Inject(bytes, true); }
void PspSimInjectReadError(int code) { TheEngine().InjectReadError(code); }
void PspSimSendText(const std::string& text) { TheEngine().SendText(text); }
void PspSimTakeCommands(bool take) { TheEngine().TakeCommands(take); }
PspSimCounters PspSimGetCounters() { return TheEngine().Counters(); }
std::vector<PspSimWrite> PspSimWrites() { return TheEngine().Writes(); }
bool PspSimWaitUntil(const std::function<bool(const PspSimCounters&)>& condition, int timeoutMs) {
  return TheEngine().WaitUntil(condition, timeoutMs);
}

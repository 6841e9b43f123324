#include "link/link_thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/overlay_text.h"
#include "link/command_sender.h"
#include "link/commands.h"
#include "link/link_packets.h"
#include "link/link_stats.h"

alignas(64) uint8_t ReceiveBuffer[ReceiveBufferBytes];
std::mutex sendLock;
usb_dev_handle* usbHandle = nullptr;
const UsbApi* linkUsb = nullptr;
std::atomic<void (*)()> frameHandOffHook{nullptr};
LinkTimings linkTimings;

namespace {

// A walk over the library's bus and device lists stops after this many entries, so that a
// damaged (cyclic) list cannot hold the thread.
constexpr int MaxListEntries = 4096;

std::thread linkThread;  // main thread: made by StartLinkThread, joined by StopLinkThread

// Link thread only.
alignas(16) uint8_t packetBuffer[PacketBufferBytes];
alignas(16) uint8_t discardBuffer[DataPieceBytes];
// Bytes at the start of ReceiveBuffer written by the latest data phase; an empty data phase
// republishes them.
uint32_t receivedBytes = 0;

bool Running() { return linkState.load() == LinkRunning; }

// The search's rest and what ends it early.
std::mutex searchRestLock;
std::condition_variable searchRestEnd;
bool searchWoken = false;  // guarded by searchRestLock

void RestBeforeSearch(int32_t ms) {
  std::unique_lock<std::mutex> lock(searchRestLock);
  searchRestEnd.wait_for(lock, std::chrono::milliseconds(ms),
                         [] { return searchWoken || !Running(); });
  searchWoken = false;
}

usb_dev_handle* TakeDevice(usb_device* device) {
  usb_dev_handle* handle = linkUsb->usb_open(device);
  if (!handle) return nullptr;
  if (linkUsb->usb_set_configuration(handle, PspConfiguration) == 0 &&
      linkUsb->usb_claim_interface(handle, PspInterface) == 0)
    return handle;
  linkUsb->usb_close(handle);
  return nullptr;
}

// One walk over every bus and device; the first PSP that opens, configures and claims.
usb_dev_handle* SearchPsp() {
  linkUsb->usb_find_busses();
  linkUsb->usb_find_devices();
  int entries = 0;
  for (usb_bus* bus = linkUsb->usb_get_busses(); bus && entries < MaxListEntries;
       bus = bus->next, entries++) {
    for (usb_device* d = bus->devices; d && entries < MaxListEntries; d = d->next, entries++) {
      if (d->descriptor.idVendor != PspVendorId || d->descriptor.idProduct != PspProductId)
        continue;
      if (usb_dev_handle* handle = TakeDevice(d)) return handle;
    }
  }
  return nullptr;
}

bool Probe(usb_dev_handle* handle) {
  uint8_t probe[HelloProbeBytes];
  WriteWordLe(probe, LinkMagicHello);
  std::lock_guard<std::mutex> lock(sendLock);
  usbHandle = handle;
  return linkUsb->usb_bulk_write(handle, HelloEndpoint, reinterpret_cast<char*>(probe),
                                 HelloProbeBytes, linkTimings.probeTimeoutMs) == HelloProbeBytes;
}

// The reply and the settings command after it are written under one hold of sendLock, so
// that no pad command of the sender comes between them. Neither starts once a stop was
// asked for: the stop waits for one write at most.
void AnswerHello(usb_dev_handle* handle) {
  uint8_t reply[HelloReplyBytes];
  WriteWordLe(reply + 0, LinkMagicHello);
  WriteWordLe(reply + 4, HelloCode);
  WriteWordLe(reply + 8, 0);
  std::lock_guard<std::mutex> lock(sendLock);
  if (!Running()) return;
  const int result = linkUsb->usb_bulk_write(handle, HelloEndpoint, reinterpret_cast<char*>(reply),
                                             HelloReplyBytes, linkTimings.writeTimeoutMs);
  // Answered only when all of it went: libusb-win32 returns 0 for a reply it could not
  // submit (the PSP gone), and a short count is no reply either.
  if (result != HelloReplyBytes) return;
  const LinkOptions options = PublishedLinkOptions();
  if (options.startDispOff == 0) dispOn.store(1);
  if (linkUp.load() == 0 || !Running()) return;
  uint8_t packet[CommandPacketBytes];
  BuildCommandPacket(packet, SettingsCommand, LinkSettingsWord(options, dispOn.load()),
                     SaveAddressWord(options));
  linkUsb->usb_bulk_write(handle, CommandEndpoint, reinterpret_cast<char*>(packet),
                          CommandPacketBytes, linkTimings.writeTimeoutMs);
}

// The text of a text message ends at its first zero byte, at the latest at the end of the
// bytes received.
void PrintText(const uint8_t* packet, int bytes) {
  char text[PacketBufferBytes - TextOffset + 1];
  const int available = bytes - TextOffset;
  int length = 0;
  while (length < available && packet[TextOffset + length] != 0) length++;
  std::memcpy(text, packet + TextOffset, size_t(length));
  text[length] = '\0';
  PrintOverlayText(0, 0, text);
}

// Bytes of one piece that a read result says arrived (a library could report more than it
// was asked for; nothing beyond the piece is ever counted).
uint32_t ArrivedBytes(int result, uint32_t piece) {
  if (result <= 0) return 0;
  return std::min(uint32_t(result), piece);
}

// A data phase larger than ReceiveBuffer cannot be a frame: it is read to its end (so the
// packets that follow are read as packets) into a scratch piece and dropped. ReceiveBuffer
// keeps the previous frame.
void SkipDataPhase(usb_dev_handle* handle, uint32_t size) {
  CountPhaseCut();
  uint32_t done = 0;
  while (done < size && Running()) {
    const uint32_t piece = std::min(size - done, DataPieceBytes);
    const int r = linkUsb->usb_bulk_read(handle, ReceiveEndpoint,
                                         reinterpret_cast<char*>(discardBuffer), int(piece),
                                         linkTimings.dataTimeoutMs);
    CountBytes(r);
    if (r != int(piece)) return;
    done += piece;
  }
}

// Publishes the frame in the first `filled` bytes of ReceiveBuffer in the mailbox. The pixel
// count P of the header is cut to FrameBuffer and to the pixel bytes that arrived; without a
// whole FrameHeader nothing is handed over.
void HandOffFrame(uint32_t filled) {
  if (filled < FrameHeaderBytes) return;
  const uint32_t mode = ReadWordLe(ReceiveBuffer + 4);
  const uint32_t pixels = ReadWordLe(ReceiveBuffer + 8);
  const uint32_t number = ReadWordLe(ReceiveBuffer + 12);
  const uint32_t count = std::min({pixels, FrameBufferBytes, filled - FrameHeaderBytes});
  const int64_t arrivedUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
  frameMailbox.Publish(ReceiveBuffer + FrameHeaderBytes, count, mode, number, arrivedUs);
  CountFrame(number);
  if (void (*hook)() = frameHandOffHook.load()) hook();
}

void ReceiveFrame(usb_dev_handle* handle, uint32_t size) {
  if (size > ReceiveBufferBytes) {
    SkipDataPhase(handle, size);
    return;
  }
  if (size > 0) {
    uint32_t done = 0;
    uint32_t arrived = 0;
    while (done < size) {
      const uint32_t piece = std::min(size - done, DataPieceBytes);
      const int r = linkUsb->usb_bulk_read(handle, ReceiveEndpoint,
                                           reinterpret_cast<char*>(ReceiveBuffer + done),
                                           int(piece), linkTimings.dataTimeoutMs);
      arrived = done + ArrivedBytes(r, piece);
      CountBytes(int(ArrivedBytes(r, piece)));
      if (r != int(piece)) {
        CountPhaseCut();
        break;
      }
      done += piece;
    }
    receivedBytes = arrived;
  }
  HandOffFrame(receivedBytes);
}

void HandlePacket(usb_dev_handle* handle, const uint8_t* packet, int bytes) {
  const uint32_t magic = ReadWordLe(packet);
  if (magic == LinkMagicHello) {
    if (bytes >= HelloCommandBytes && ReadWordLe(packet + 4) == HelloCode) AnswerHello(handle);
  } else if (magic == LinkMagicAsync) {
    if (bytes >= TextOffset && ReadWordLe(packet + 12) == TextMessageKind)
      PrintText(packet, bytes);
  } else if (magic == LinkMagicBulk) {
    if (bytes >= BulkHeaderBytes) ReceiveFrame(handle, ReadWordLe(packet + 8));
  }
}

// Until an error, a packet too short to hold a word, or a stop request. Read time-outs
// while the PSP is idle keep the link.
void ReceiveLoop(usb_dev_handle* handle) {
  for (;;) {
    const int r = linkUsb->usb_bulk_read(handle, ReceiveEndpoint,
                                         reinterpret_cast<char*>(packetBuffer), PacketBufferBytes,
                                         linkTimings.packetTimeoutMs);
    if (r == UsbTimedOut) {
      if (!Running()) return;
      continue;
    }
    // More than was asked for is a broken library or link, like an error.
    if (r < 4 || r > PacketBufferBytes) return;
    CountBytes(r);
    HandlePacket(handle, packetBuffer, r);
    std::this_thread::yield();
    if (!Running()) return;
  }
}

void Drop(usb_dev_handle* handle) {
  std::lock_guard<std::mutex> lock(sendLock);
  linkUp.store(0);
  // The picture of this link goes with it: nothing shows until the next link's first frame.
  frameMailbox.PublishNoFrame();
  commandSender.Discard();  // nothing posted for this link goes to the next one
  linkUsb->usb_release_interface(handle, PspInterface);
  linkUsb->usb_reset(handle);
  linkUsb->usb_close(handle);
  usbHandle = nullptr;
}

void SpawnStdThread(std::thread& thread) { thread = std::thread(LinkThread); }

// The sender's writer: one command packet on the open link, never on a handle that the link
// thread is dropping (it holds sendLock for that) and never after a stop was asked for.
void WriteCommand(const CommandWords& words) {
  uint8_t packet[CommandPacketBytes];
  BuildCommandPacket(packet, words.command, words.first, words.second);
  std::lock_guard<std::mutex> lock(sendLock);
  if (linkUp.load() == 0 || !Running()) return;
  const int written = linkUsb->usb_bulk_write(usbHandle, CommandEndpoint,
                                              reinterpret_cast<char*>(packet),
                                              CommandPacketBytes, linkTimings.writeTimeoutMs);
  if (words.command == PadCommand && written == CommandPacketBytes) CountPadCommand();
}

}  // namespace

LinkThreadSpawner linkThreadSpawner = SpawnStdThread;

int32_t SearchRestMs(int32_t emptyWalks, const LinkTimings& timings) {
  const int32_t most = timings.searchRestMaxMs;
  int32_t ms = timings.searchRestFirstMs;
  for (int32_t n = 1; n < emptyWalks && ms < most; n++) ms = ms > most / 2 ? most : ms * 2;
  return std::min(ms, most);
}

void WakeLinkSearch() {
  {
    std::lock_guard<std::mutex> lock(searchRestLock);
    searchWoken = true;
  }
  searchRestEnd.notify_all();
}

void LinkThread() {
  linkUsb->usb_init();
  receivedBytes = 0;
  {
    std::lock_guard<std::mutex> lock(searchRestLock);
    searchWoken = false;  // a wake from before this run (the last stop) is stale
  }
  int32_t emptyWalks = 0;
  for (;;) {
    usb_dev_handle* handle = SearchPsp();
    if (!handle) {
      if (emptyWalks < 16) emptyWalks++;
      RestBeforeSearch(SearchRestMs(emptyWalks, linkTimings));
      if (!Running()) break;
      continue;
    }
    emptyWalks = 0;
    if (Probe(handle) && Running()) {
      CountLinkUp();
      linkUp.store(1);
      if (void (*hook)() = frameHandOffHook.load()) hook();  // the pad goes out from now on
      ReceiveLoop(handle);
    }
    Drop(handle);
    if (!Running()) break;
  }
  linkState.store(LinkStopped);
}

bool StartLinkThread(const UsbApi& api, const LinkTimings& timings) {
  if (linkThread.joinable()) return false;  // the previous thread was never stopped
  linkUsb = &api;
  linkTimings = timings;
  linkState.store(LinkRunning);
  // Without its sender the link could not send a command: neither runs then.
  if (!commandSender.Start(WriteCommand)) {
    linkState.store(LinkNotStarted);
    return false;
  }
  try {
    linkThreadSpawner(linkThread);
  } catch (const std::system_error&) {
    linkState.store(LinkNotStarted);
    commandSender.Stop();
    return false;
  }
  return true;
}

void StopLinkThread() {
  const int32_t state = linkState.load();
  if (state != LinkNotStarted && state != LinkStopped) {
    linkState.store(LinkStopRequested);
    WakeLinkSearch();  // a resting search ends at once
    std::puts("Waiting for usbhostfs exit...");
    std::fflush(stdout);
  }
  // Both end by themselves once they see the request: the sender after the write in
  // progress, the link thread after its read or data piece in progress. They wait out
  // their time-outs side by side, so the stop takes one time-out at worst.
  commandSender.Stop();
  if (linkThread.joinable()) linkThread.join();
}

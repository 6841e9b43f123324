#include "link/link_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/overlay_text.h"
#include "link/command_sender.h"
#include "link/link_packets.h"
#include "link/link_stats.h"

namespace {

// A walk over the library's bus and device lists stops after this many entries, so that a
// damaged (cyclic) list cannot hold the thread.
constexpr int MaxListEntries = 4096;

// Bytes of one piece that a read result says arrived (a library could report more than it
// was asked for; nothing beyond the piece is ever counted).
uint32_t ArrivedBytes(int result, uint32_t piece) {
  if (result <= 0) return 0;
  return std::min(uint32_t(result), piece);
}

}  // namespace

void Link::RunWorker(void* link) { static_cast<Link*>(link)->RunThread(); }

// A wake (a device arrival, a stop) ends the rest at once.
void Link::RestBeforeSearch(int32_t ms) {
  if (Running()) worker.WaitFor(ms);
}

usb_dev_handle* Link::TakeDevice(usb_device* device) {
  usb_dev_handle* handle = usb_->usb_open(device);
  if (!handle) return nullptr;
  if (usb_->usb_set_configuration(handle, PspConfiguration) == 0 &&
      usb_->usb_claim_interface(handle, PspInterface) == 0)
    return handle;
  usb_->usb_close(handle);
  return nullptr;
}

// One walk over every bus and device; the first PSP that opens, configures and claims.
// pspSeen: a PSP was on the bus (whether or not it was taken).
usb_dev_handle* Link::SearchPsp(bool& pspSeen) {
  pspSeen = false;
  usb_->usb_find_busses();
  usb_->usb_find_devices();
  int entries = 0;
  for (usb_bus* bus = usb_->usb_get_busses(); bus && entries < MaxListEntries;
       bus = bus->next, entries++) {
    for (usb_device* d = bus->devices; d && entries < MaxListEntries; d = d->next, entries++) {
      if (d->descriptor.idVendor != PspVendorId || d->descriptor.idProduct != PspProductId)
        continue;
      pspSeen = true;
      if (usb_dev_handle* handle = TakeDevice(d)) return handle;
    }
  }
  return nullptr;
}

bool Link::Probe(usb_dev_handle* handle) {
  uint8_t probe[HelloProbeBytes];
  WriteWordLe(probe, LinkMagicHello);
  std::lock_guard<std::mutex> lock(sendLock_);
  usbHandle_ = handle;
  return usb_->usb_bulk_write(handle, HelloEndpoint, reinterpret_cast<char*>(probe),
                                 HelloProbeBytes, timings_.probeTimeoutMs) == HelloProbeBytes;
}

// The reply and the settings command after it are written under one hold of sendLock_, so
// that no pad command of the sender comes between them. Neither starts once a stop was
// asked for: the stop waits for one write at most.
void Link::AnswerHello(usb_dev_handle* handle) {
  uint8_t reply[HelloReplyBytes];
  WriteWordLe(reply + 0, LinkMagicHello);
  WriteWordLe(reply + 4, HelloCode);
  WriteWordLe(reply + 8, 0);
  std::lock_guard<std::mutex> lock(sendLock_);
  if (!Running()) return;
  const int result = usb_->usb_bulk_write(handle, HelloEndpoint, reinterpret_cast<char*>(reply),
                                             HelloReplyBytes, timings_.writeTimeoutMs);
  // Answered only when all of it went: libusb-win32 returns 0 for a reply it could not
  // submit (the PSP gone), and a short count is no reply either.
  if (result != HelloReplyBytes) return;
  const LinkOptions options = PublishedOptions();
  if (options.startDispOff == 0) dispOn.store(1);
  if (up.load() == 0 || !Running()) return;
  uint8_t packet[CommandPacketBytes];
  BuildCommandPacket(packet, SettingsCommand, LinkSettingsWord(options, dispOn.load()),
                     SaveAddressWord(options));
  usb_->usb_bulk_write(handle, CommandEndpoint, reinterpret_cast<char*>(packet),
                          CommandPacketBytes, timings_.writeTimeoutMs);
}

// The text of a text message ends at its first zero byte, at the latest at the end of the
// bytes received.
void Link::PrintText(const uint8_t* packet, int bytes) {
  char text[PacketBufferBytes - TextOffset + 1];
  const int available = bytes - TextOffset;
  int length = 0;
  while (length < available && packet[TextOffset + length] != 0) length++;
  std::memcpy(text, packet + TextOffset, size_t(length));
  text[length] = '\0';
  PrintOverlayRow(OverlayRow::Psp, text);
}

// A data phase larger than a mailbox buffer cannot be a frame: it is read to its end (so the
// packets that follow are read as packets) into a scratch piece and dropped. The mailbox
// keeps the previous frame.
void Link::SkipDataPhase(usb_dev_handle* handle, uint32_t size) {
  CountPhaseCut(stats);
  uint32_t done = 0;
  while (done < size && Running()) {
    const uint32_t piece = std::min(size - done, DataPieceBytes);
    const int r = usb_->usb_bulk_read(handle, ReceiveEndpoint,
                                      reinterpret_cast<char*>(discardBuffer_), int(piece),
                                      timings_.dataTimeoutMs);
    CountBytes(stats, r);
    if (r != int(piece)) return;
    done += piece;
  }
}

static int64_t SteadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Publishes the data phase of `filled` bytes in the mailbox's fill buffer. The pixel count P
// of the header is cut to FrameBuffer and to the pixel bytes that arrived; without a whole
// FrameHeader nothing is handed over.
void Link::HandOffFrame(uint32_t filled) {
  if (filled < FrameHeaderBytes) return;
  const uint8_t* phase = mailbox.FillBuffer();
  const uint32_t mode = ReadWordLe(phase + 4);
  const uint32_t pixels = ReadWordLe(phase + 8);
  const uint32_t number = ReadWordLe(phase + 12);
  const uint32_t count = std::min({pixels, FrameBufferBytes, filled - FrameHeaderBytes});
  mailbox.PublishFilled(mode, number, count, SteadyNowUs());
  FrameHandedOff(number);
}

void Link::FrameHandedOff(uint32_t number) {
  CountFrame(stats, number);
  if (const HandOffHook* hook = handOffHook.load()) hook->call(hook->context);
}

// The data phase is read straight into the mailbox's fill buffer. An empty one republishes
// the data phase before it (with the pixels it left).
void Link::ReceiveFrame(usb_dev_handle* handle, uint32_t size) {
  if (size > ReceiveBufferBytes) {
    SkipDataPhase(handle, size);
    return;
  }
  if (size == 0) {
    if (receivedBytes_ >= FrameHeaderBytes && mailbox.Republish(SteadyNowUs()))
      FrameHandedOff(mailbox.Number());
    return;
  }
  uint8_t* const buffer = mailbox.FillBuffer();
  uint32_t done = 0;
  uint32_t arrived = 0;
  while (done < size) {
    const uint32_t piece = std::min(size - done, DataPieceBytes);
    const int r = usb_->usb_bulk_read(handle, ReceiveEndpoint,
                                      reinterpret_cast<char*>(buffer + done), int(piece),
                                      timings_.dataTimeoutMs);
    arrived = done + ArrivedBytes(r, piece);
    CountBytes(stats, int(ArrivedBytes(r, piece)));
    if (r != int(piece)) {
      CountPhaseCut(stats);
      break;
    }
    done += piece;
  }
  receivedBytes_ = arrived;
  HandOffFrame(receivedBytes_);
}

void Link::HandlePacket(usb_dev_handle* handle, const uint8_t* packet, int bytes) {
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
void Link::ReceiveLoop(usb_dev_handle* handle) {
  for (;;) {
    const int r = usb_->usb_bulk_read(handle, ReceiveEndpoint,
                                         reinterpret_cast<char*>(packetBuffer_), PacketBufferBytes,
                                         timings_.packetTimeoutMs);
    if (r == UsbTimedOut) {
      if (!Running()) return;
      continue;
    }
    // More than was asked for is a broken library or link, like an error.
    if (r < 4 || r > PacketBufferBytes) return;
    CountBytes(stats, r);
    HandlePacket(handle, packetBuffer_, r);
    std::this_thread::yield();
    if (!Running()) return;
  }
}

void Link::Drop(usb_dev_handle* handle) {
  std::lock_guard<std::mutex> lock(sendLock_);
  up.store(0);
  // The picture of this link goes with it: nothing shows until the next link's first frame.
  mailbox.PublishNoFrame();
  sender_.SetRepeating(false);
  sender_.Discard();  // nothing posted for this link goes to the next one
  usb_->usb_release_interface(handle, PspInterface);
  usb_->usb_reset(handle);
  usb_->usb_close(handle);
  usbHandle_ = nullptr;
}

// The sender's writer: one command packet on the open link, never on a handle that the link
// thread is dropping (it holds sendLock_ for that) and never after a stop was asked for.
void Link::WriteCommand(void* context, const CommandWords& words) {
  Link& link = *static_cast<Link*>(context);
  uint8_t packet[CommandPacketBytes];
  BuildCommandPacket(packet, words.command, words.first, words.second);
  std::lock_guard<std::mutex> lock(link.sendLock_);
  if (link.up.load() == 0 || !link.Running()) return;
  const int written = link.usb_->usb_bulk_write(link.usbHandle_, CommandEndpoint,
                                                reinterpret_cast<char*>(packet),
                                                CommandPacketBytes, link.timings_.writeTimeoutMs);
  if (words.command == PadCommand && written == CommandPacketBytes) CountPadCommand(link.stats);
}

int32_t SearchRestMs(int32_t emptyWalks, const LinkTimings& timings, bool pspSeen) {
  const int32_t most = pspSeen ? std::min(timings.searchRestMaxMs, timings.searchRestSeenMaxMs)
                               : timings.searchRestMaxMs;
  int32_t ms = timings.searchRestFirstMs;
  for (int32_t n = 1; n < emptyWalks && ms < most; n++) ms = ms > most / 2 ? most : ms * 2;
  return std::min(ms, most);
}

void Link::WakeSearch() { worker.Wake(); }

void Link::Run(const UsbApi& api) {
  usb_ = &api;
  RunThread();
}

void Link::RunThread() {
  usb_->usb_init();
  receivedBytes_ = 0;
  int32_t emptyWalks = 0;
  for (;;) {
    bool pspSeen = false;
    usb_dev_handle* handle = SearchPsp(pspSeen);
    if (!handle) {
      if (emptyWalks < 16) emptyWalks++;
      RestBeforeSearch(SearchRestMs(emptyWalks, timings_, pspSeen));
      if (!Running()) break;
      continue;
    }
    emptyWalks = 0;
    if (Probe(handle) && Running()) {
      CountLinkUp(stats);
      up.store(1);
      sender_.SetRepeating(true);
      // The pad goes out from now on: a loop that made its passes far apart starts one.
      if (const HandOffHook* hook = handOffHook.load()) hook->call(hook->context);
      ReceiveLoop(handle);
    }
    Drop(handle);
    if (!Running()) break;
  }
  state.store(LinkStopped);
}

bool Link::Start(const UsbApi& api, const LinkTimings& timings, ErrorReason& why) {
  if (worker.Started()) {  // the previous thread was never stopped
    why = {"Quovix", 1, 0};
    return false;
  }
  usb_ = &api;
  timings_ = timings;
  state.store(LinkRunning);
  // Without its sender the link could not send a command: neither runs then.
  if (!sender_.Start(WriteCommand, this, why)) {
    state.store(LinkNotStarted);
    why.step = 2;
    return false;
  }
  if (!worker.Start(RunWorker, this, why)) {
    state.store(LinkNotStarted);
    sender_.Stop();
    why.step = 1;
    return false;
  }
  return true;
}

void Link::Stop() {
  const int32_t now = state.load();
  if (now != LinkNotStarted && now != LinkStopped) {
    state.store(LinkStopRequested);
    WakeSearch();  // a resting search ends at once
    std::puts("Waiting for usbhostfs exit...");
    std::fflush(stdout);
  }
  // Both end by themselves once they see the request: the sender after the write in
  // progress, the link thread after its read or data piece in progress. They wait out
  // their time-outs side by side, so the stop takes one time-out at worst.
  sender_.Stop();
  worker.Stop();
}

void Link::Reset() {
  mailbox.Reset();
  dispOn.store(0);
}

bool Link::HoldsDevice() {
  std::lock_guard<std::mutex> lock(sendLock_);
  return usbHandle_ != nullptr;
}

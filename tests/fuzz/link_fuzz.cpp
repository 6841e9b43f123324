// Arbitrary read results for the link thread: the receive loop, the data phases and the
// frame hand-off run over a USB table whose every read is taken from the input. Each read
// takes one control byte; what a read returns:
//   0: the time-out result        1: an error (the link drops and is found again)
//   2: a bulk header with N from the next 4 bytes
//   3: a hello command             4: a text message header
//   other: a result from the next 3 bytes (possibly more than asked), bytes from the input.
// When the input ends, the stop is requested and the thread runs to its end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/link_packets.h"
#include "link/link_thread.h"
#include "settings/setting_data.h"

namespace {

Link fuzzLink;  // driven on the fuzzer's thread, without the command sender
const uint8_t* input;
size_t left;

usb_device_descriptor PspDescriptor() {
  usb_device_descriptor d = {};
  d.bLength = 18;
  d.idVendor = PspVendorId;
  d.idProduct = PspProductId;
  return d;
}
usb_device device = {nullptr, nullptr, "psp", nullptr, PspDescriptor(), nullptr, nullptr, 1, 0, nullptr};
usb_bus bus = {nullptr, nullptr, "bus", &device, 0, nullptr};
char handleToken;
usb_dev_handle* const TheHandle = reinterpret_cast<usb_dev_handle*>(&handleToken);

uint32_t Take(size_t bytes) {
  uint32_t v = 0;
  for (size_t j = 0; j < bytes && left > 0; j++, left--) v |= uint32_t(*input++) << (8 * j);
  return v;
}

int FillWords(char* out, int size, std::initializer_list<uint32_t> words) {
  int n = 0;
  for (uint32_t w : words) {
    if (n + 4 > size) break;
    WriteWordLe(reinterpret_cast<uint8_t*>(out) + n, w);
    n += 4;
  }
  return n;
}

int Read(usb_dev_handle* h, int ep, char* bytes, int size, int) {
  if (h != TheHandle || ep != ReceiveEndpoint || size <= 0 || !bytes) std::abort();
  if (uint32_t(size) > DataPieceBytes) std::abort();  // a read larger than one piece
  if (left == 0) {
    fuzzLink.state.store(LinkStopRequested);
    return UsbTimedOut;
  }
  const uint32_t control = Take(1);
  switch (control) {
    case 0: return UsbTimedOut;
    case 1: return -5;
    case 2: return FillWords(bytes, size, {LinkMagicBulk, 1, Take(4)});
    case 3: return FillWords(bytes, size, {LinkMagicHello, HelloCode, 0});
    case 4: {
      const int n = FillWords(bytes, size, {LinkMagicAsync, 1, 0, TextMessageKind, 0, 0});
      const size_t text = std::min(left, size_t(size - n));
      std::memcpy(bytes + n, input, text);
      input += text;
      left -= text;
      return n + int(text);
    }
    default: {
      const int result = int(Take(3) % uint32_t(size + 64));
      const size_t copied = std::min({left, size_t(size), size_t(result)});
      std::memcpy(bytes, input, copied);
      input += copied;
      left -= copied;
      return result;
    }
  }
}

int Write(usb_dev_handle* h, int, char* bytes, int size, int) {
  if (h != TheHandle || !bytes) std::abort();
  return size;
}

void Init() {}
int Zero() { return 0; }
usb_bus* Busses() { return &bus; }
usb_dev_handle* Open(usb_device* d) { return d == &device ? TheHandle : nullptr; }
int HandleCall(usb_dev_handle* h) { return h == TheHandle ? 0 : -22; }
int HandleIntCall(usb_dev_handle* h, int) { return h == TheHandle ? 0 : -22; }

const UsbApi FuzzApi = {Init,          Zero,          Zero,       Busses, Open,  HandleCall,
                        HandleIntCall, HandleIntCall, HandleIntCall, HandleCall, Write, Read};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    SetDefaultSettings();
    fuzzLink.PublishOptions(LinkOptionsOf(SettingData));
    fuzzLink.Reset();
    return true;
  }();
  (void)once;
  input = data;
  left = size;
  fuzzLink.state.store(LinkRunning);
  fuzzLink.Run(FuzzApi);  // on this thread: returns when the input has run out
  if (fuzzLink.state.load() != LinkStopped || fuzzLink.up.load() != 0 || fuzzLink.HoldsDevice())
    std::abort();
  return 0;
}

#include "usb_host/usb_host.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

// The records quovix.exe walks, at libusb-win32's offsets in the 32-bit library.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(usb_device, filename) == 8 && offsetof(usb_device, bus) == 520 &&
              offsetof(usb_device, descriptor) == 524 && offsetof(usb_device, config) == 542 &&
              offsetof(usb_device, devnum) == 550 && offsetof(usb_device, children) == 552 &&
              sizeof(usb_device) == 556);
static_assert(offsetof(usb_bus, dirname) == 8 && offsetof(usb_bus, devices) == 520 &&
              offsetof(usb_bus, location) == 524 && offsetof(usb_bus, root_dev) == 528 &&
              sizeof(usb_bus) == 532);
#endif

namespace {

constexpr uint16_t PspVendorId = 0x054C;
constexpr uint16_t PspProductId = 0x01C9;
constexpr int LineBytes = 400;

// One device the program has been shown. Records are never freed or reused, so a pointer
// the program keeps from an earlier walk stays readable; a device that left the bus is
// unlinked and refuses to open.
struct DeviceRecord {
  usb_device dev{};                 // what the program sees
  libusb_device* host = nullptr;    // referenced while listed
  uint8_t busNumber = 0;
  bool listed = false;
  bool seen = false;                // in the listing being merged
  bool accessReported = false;      // the permission line was written for this plug-in
};

struct BusRecord {
  usb_bus bus{};
  bool listed = false;
  bool seen = false;
};

// One open device. Closed records are reused by later opens.
struct HandleRecord {
  libusb_device_handle* host = nullptr;
  bool open = false;
  bool closing = false;  // usb_close waits for the calls in progress, and no new one starts
  int calls = 0;         // calls in progress on host
  int configuration = 0;  // set through this handle (a claim needs one)
  bool claimed = false;   // interface claimed through this handle (a transfer needs one)
  bool reset = false;     // usb_reset was called: the device re-enumerates, the handle is dead
};

// Everything below is guarded by listLock, and touched by any thread that calls in.
std::mutex listLock;
std::condition_variable callsDone;
bool started = false;
libusb_context* context = nullptr;
int debugLevel = -1;  // usb_set_debug before usb_init: applied at usb_init
std::deque<DeviceRecord> devices;
std::deque<BusRecord> busses;
BusRecord* busByNumber[256] = {};
usb_bus* busList = nullptr;
std::deque<HandleRecord> handles;
int pendingBusChanges = 0, pendingDeviceChanges = 0;
UsbHostLineSink lineSink = nullptr;

// What went wrong in the newest failing call, for usb_strerror: libusb-win32's four codes
// say little, so the text is taken from libusb-1.0's result where there is one.
std::atomic<const char*> lastError{"no error"};

const char* HostText(int libusbResult) {
  switch (libusbResult) {
    case LIBUSB_ERROR_TIMEOUT: return "timed out";
    case LIBUSB_ERROR_INVALID_PARAM: return "invalid argument or handle";
    case LIBUSB_ERROR_NO_MEM: return "out of memory";
    case LIBUSB_ERROR_ACCESS: return "permission denied";
    case LIBUSB_ERROR_BUSY: return "the interface is claimed by another program";
    case LIBUSB_ERROR_NO_DEVICE: return "the device was unplugged";
    case LIBUSB_ERROR_NOT_FOUND: return "the device is not there any more";
    case LIBUSB_ERROR_PIPE: return "the endpoint stalled";
    case LIBUSB_ERROR_OVERFLOW: return "the device sent more than was asked";
    default: return "input/output error";
  }
}

void WriteLine(const char* line) {
  if (lineSink) {
    lineSink(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}

// An error of this library's own.
int Note(int result) {
  if (result == UsbErrInvalid) lastError.store("invalid argument or handle");
  else if (result == UsbErrIo) lastError.store("input/output error");
  return result;
}
// result, made from libusb-1.0's libusbResult.
int NoteHost(int libusbResult, int result) {
  if (libusbResult < 0) lastError.store(HostText(libusbResult));
  return result;
}

int LogLevel(int level) {
  if (level <= 0) return LIBUSB_LOG_LEVEL_NONE;
  if (level == 1) return LIBUSB_LOG_LEVEL_ERROR;
  if (level == 2) return LIBUSB_LOG_LEVEL_WARNING;
  if (level == 3) return LIBUSB_LOG_LEVEL_INFO;
  return LIBUSB_LOG_LEVEL_DEBUG;
}

void FillRecord(DeviceRecord& r, libusb_device* d, const libusb_device_descriptor& desc) {
  usb_device& u = r.dev;
  u.descriptor.bLength = desc.bLength;
  u.descriptor.bDescriptorType = desc.bDescriptorType;
  u.descriptor.bcdUSB = desc.bcdUSB;
  u.descriptor.bDeviceClass = desc.bDeviceClass;
  u.descriptor.bDeviceSubClass = desc.bDeviceSubClass;
  u.descriptor.bDeviceProtocol = desc.bDeviceProtocol;
  u.descriptor.bMaxPacketSize0 = desc.bMaxPacketSize0;
  u.descriptor.idVendor = desc.idVendor;
  u.descriptor.idProduct = desc.idProduct;
  u.descriptor.bcdDevice = desc.bcdDevice;
  u.descriptor.iManufacturer = desc.iManufacturer;
  u.descriptor.iProduct = desc.iProduct;
  u.descriptor.iSerialNumber = desc.iSerialNumber;
  u.descriptor.bNumConfigurations = desc.bNumConfigurations;
  // The configuration descriptors are not read: quovix.exe does not look at them.
  u.config = nullptr;
  u.dev = nullptr;
  u.devnum = libusb_get_device_address(d);
  u.num_children = 0;
  u.children = nullptr;
  std::snprintf(u.filename, sizeof u.filename, "%03u", unsigned(u.devnum));
  r.busNumber = libusb_get_bus_number(d);
  r.host = libusb_ref_device(d);
  r.listed = true;
}

BusRecord& Bus(uint8_t number) {
  if (!busByNumber[number]) {
    busses.emplace_back();
    BusRecord& b = busses.back();
    std::snprintf(b.bus.dirname, sizeof b.bus.dirname, "%03u", unsigned(number));
    b.bus.location = number;
    busByNumber[number] = &b;
  }
  return *busByNumber[number];
}

// Links the listed busses in bus-number order, each with its listed devices in address order.
void Relink() {
  std::vector<DeviceRecord*> order;
  for (DeviceRecord& r : devices)
    if (r.listed) order.push_back(&r);
  std::sort(order.begin(), order.end(), [](const DeviceRecord* a, const DeviceRecord* b) {
    return a->busNumber != b->busNumber ? a->busNumber < b->busNumber
                                        : a->dev.devnum < b->dev.devnum;
  });
  busList = nullptr;
  usb_bus* lastBus = nullptr;
  for (int n = 0; n < 256; n++) {
    BusRecord* b = busByNumber[n];
    if (!b || !b->listed) continue;
    b->bus.prev = lastBus;
    b->bus.next = nullptr;
    b->bus.devices = nullptr;
    b->bus.root_dev = nullptr;
    if (lastBus) lastBus->next = &b->bus;
    else busList = &b->bus;
    lastBus = &b->bus;
  }
  usb_device* prev = nullptr;
  for (DeviceRecord* r : order) {
    usb_bus* bus = &busByNumber[r->busNumber]->bus;
    r->dev.bus = bus;
    if (!bus->devices) prev = nullptr;
    r->dev.prev = prev;
    r->dev.next = nullptr;
    if (prev) prev->next = &r->dev;
    else bus->devices = &r->dev;
    prev = &r->dev;
  }
}

// Merges libusb-1.0's current listing into the records; the changes are counted for the
// next usb_find_busses and usb_find_devices. Holds listLock.
void Rebuild() {
  if (!context) return;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(context, &list);
  if (n < 0) {
    NoteHost(int(n), 0);
    return;
  }
  for (DeviceRecord& r : devices) r.seen = false;
  int deviceChanges = 0, busChanges = 0;
  for (ssize_t i = 0; i < n; i++) {
    DeviceRecord* found = nullptr;
    for (DeviceRecord& r : devices)
      if (r.listed && r.host == list[i]) found = &r;
    if (!found) {
      libusb_device_descriptor desc;
      if (libusb_get_device_descriptor(list[i], &desc) != 0) continue;
      devices.emplace_back();
      found = &devices.back();
      FillRecord(*found, list[i], desc);
      deviceChanges++;
    }
    found->seen = true;
  }
  libusb_free_device_list(list, 1);  // the records hold references of their own
  for (DeviceRecord& r : devices) {
    if (!r.listed || r.seen) continue;
    libusb_unref_device(r.host);
    r.host = nullptr;
    r.listed = false;
    r.dev.next = r.dev.prev = nullptr;
    deviceChanges++;
  }
  for (BusRecord& b : busses) b.seen = false;
  for (DeviceRecord& r : devices)
    if (r.listed) Bus(r.busNumber).seen = true;
  for (BusRecord& b : busses) {
    if (b.seen != b.listed) busChanges++;
    b.listed = b.seen;
  }
  if (deviceChanges || busChanges) Relink();
  pendingDeviceChanges += deviceChanges;
  pendingBusChanges += busChanges;
}

DeviceRecord* FindDevice(const usb_device* dev) {
  for (DeviceRecord& r : devices)
    if (&r.dev == dev) return &r;
  return nullptr;
}

HandleRecord* FindHandle(usb_dev_handle* dev) {
  for (HandleRecord& h : handles)
    if (reinterpret_cast<usb_dev_handle*>(&h) == dev) return &h;
  return nullptr;
}

// A call on an open handle: counted so that usb_close waits for it.
class Call {
 public:
  explicit Call(usb_dev_handle* dev) {
    std::lock_guard<std::mutex> lock(listLock);
    record_ = FindHandle(dev);
    if (!record_ || !record_->open || record_->closing) {
      record_ = nullptr;
      return;
    }
    record_->calls++;
  }
  ~Call() {
    if (!record_) return;
    std::lock_guard<std::mutex> lock(listLock);
    if (--record_->calls == 0) callsDone.notify_all();
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  libusb_device_handle* host() const { return record_ ? record_->host : nullptr; }
  // The handle's own state, read and changed under listLock.
  template <typename F>
  auto With(F f) const {
    std::lock_guard<std::mutex> lock(listLock);
    return f(*record_);
  }

 private:
  HandleRecord* record_ = nullptr;
};

// Whether dev is a handle this library ever gave out (open or closed since).
bool KnownHandle(usb_dev_handle* dev) {
  std::lock_guard<std::mutex> lock(listLock);
  return FindHandle(dev) != nullptr;
}

// A PSP unplugged before or during a transfer: libusb-1.0 ends it with
// LIBUSB_ERROR_NO_DEVICE (the kernel fails the pending request) and the caller gets 0 at
// once, as from libusb-win32, whose driver fails every request after a surprise removal.
// Every transfer is bounded by its time-out besides; the link then drops the device and
// searches again.
int Transfer(usb_dev_handle* dev, unsigned char ep, char* bytes, int size, int timeout) {
  if (size < 0 || (!bytes && size > 0)) return Note(UsbErrInvalid);
  Call call(dev);
  if (!call.host()) return KnownHandle(dev) ? 0 : Note(UsbErrInvalid);
  if (!call.With([](const HandleRecord& h) { return h.claimed && !h.reset; })) return 0;
  int transferred = 0;
  // libusb 0.1 and libusb-1.0 both take 0 as "no time-out"; a negative one is taken as 0.
  const unsigned int timeoutMs = timeout > 0 ? unsigned(timeout) : 0u;
  const int r = libusb_bulk_transfer(call.host(), ep, reinterpret_cast<unsigned char*>(bytes),
                                     size, &transferred, timeoutMs);
  return NoteHost(r, UsbHostTransferResult(r, transferred));
}

}  // namespace

int UsbHostErrorCode(int r) {
  if (r >= 0) return r;
  switch (r) {
    case LIBUSB_ERROR_TIMEOUT: return UsbTimedOut;
    case LIBUSB_ERROR_INVALID_PARAM: return UsbErrInvalid;
    case LIBUSB_ERROR_NO_MEM: return UsbErrNoMemory;
    // A stall (LIBUSB_ERROR_PIPE), a busy interface, no permission, a vanished device, an
    // overflow, anything else: libusb-win32 has no number of their own for them.
    default: return UsbErrIo;
  }
}

// A time-out ends with -116 even when part of the data arrived: libusb-win32 keeps no count
// (the bytes may be in the buffer). The link takes it as a piece that did not come.
int UsbHostTransferResult(int r, int transferred) {
  if (r == 0) return std::max(transferred, 0);
  if (r == LIBUSB_ERROR_NO_DEVICE) return 0;
  return UsbHostErrorCode(r);
}

int UsbHostAccessLine(char* buffer, int bufferBytes, uint16_t vendor, uint16_t product,
                      uint8_t bus, uint8_t address) {
  if (!buffer || bufferBytes <= 0) return 0;
  int n;
  if (vendor == PspVendorId && product == PspProductId)
    n = std::snprintf(buffer, size_t(bufferBytes),
                      "libusb0: the PSP (USB %04X:%04X, bus %03u device %03u) is plugged in but "
                      "this user may not open it: install Quovix's udev rule with "
                      "\"sudo sh scripts/install-udev-rule\" (README, On Linux), then plug the "
                      "PSP in again.",
                      vendor, product, unsigned(bus), unsigned(address));
  else
    n = std::snprintf(buffer, size_t(bufferBytes),
                      "libusb0: USB device %04X:%04X (bus %03u device %03u) may not be opened "
                      "by this user.",
                      vendor, product, unsigned(bus), unsigned(address));
  return std::min(std::max(n, 0), bufferBytes - 1);
}

extern "C" {

void UsbHostInit(void) {
  char line[LineBytes] = "";
  {
    std::lock_guard<std::mutex> lock(listLock);
    if (started) return;
    started = true;
    const int r = libusb_init(&context);
    if (r != 0) {
      context = nullptr;
      std::snprintf(line, sizeof line,
                    "libusb0: USB is not available: libusb-1.0 did not start (error %d).", r);
    } else if (debugLevel >= 0) {
      libusb_set_option(context, LIBUSB_OPTION_LOG_LEVEL, LogLevel(debugLevel));
    }
  }
  if (line[0]) WriteLine(line);
}

int UsbHostFindBusses(void) {
  std::lock_guard<std::mutex> lock(listLock);
  Rebuild();
  const int n = pendingBusChanges;
  pendingBusChanges = 0;
  return n;
}

int UsbHostFindDevices(void) {
  std::lock_guard<std::mutex> lock(listLock);
  Rebuild();
  const int n = pendingDeviceChanges;
  pendingDeviceChanges = 0;
  return n;
}

usb_bus* UsbHostGetBusses(void) {
  std::lock_guard<std::mutex> lock(listLock);
  return busList;
}

usb_dev_handle* UsbHostOpen(usb_device* dev) {
  char line[LineBytes] = "";
  usb_dev_handle* result = nullptr;
  {
    std::lock_guard<std::mutex> lock(listLock);
    DeviceRecord* r = FindDevice(dev);
    if (!r || !r->listed) {
      Note(r ? UsbErrIo : UsbErrInvalid);
      return nullptr;
    }
    libusb_device_handle* host = nullptr;
    const int rc = libusb_open(r->host, &host);
    if (rc != 0) {
      NoteHost(rc, 0);
      // Said once for each time the device is plugged in, not at every search.
      if (rc == LIBUSB_ERROR_ACCESS && !r->accessReported) {
        r->accessReported = true;
        UsbHostAccessLine(line, sizeof line, r->dev.descriptor.idVendor,
                          r->dev.descriptor.idProduct, r->busNumber, r->dev.devnum);
      }
    } else {
      // A kernel driver bound to the interface is set aside while it is claimed.
      libusb_set_auto_detach_kernel_driver(host, 1);
      HandleRecord* h = nullptr;
      for (HandleRecord& candidate : handles)
        if (!candidate.open) {
          h = &candidate;
          break;
        }
      if (!h) {
        handles.emplace_back();
        h = &handles.back();
      }
      *h = HandleRecord();
      h->host = host;
      h->open = true;
      result = reinterpret_cast<usb_dev_handle*>(h);
    }
  }
  if (line[0]) WriteLine(line);
  return result;
}

int UsbHostClose(usb_dev_handle* dev) {
  std::unique_lock<std::mutex> lock(listLock);
  HandleRecord* h = FindHandle(dev);
  if (!h || !h->open || h->closing) return Note(UsbErrInvalid);
  h->closing = true;
  callsDone.wait(lock, [h] { return h->calls == 0; });
  libusb_close(h->host);
  h->host = nullptr;
  h->open = false;
  h->closing = false;
  return 0;
}

// Setting the configuration that is already active does no I/O (libusb-1.0 would make it a
// light reset of the device).
int UsbHostSetConfiguration(usb_dev_handle* dev, int configuration) {
  Call call(dev);
  if (!call.host()) return Note(UsbErrInvalid);
  if (call.With([](const HandleRecord& h) { return h.reset; })) return Note(UsbErrIo);
  int active = -1;
  int r = 0;
  if (libusb_get_configuration(call.host(), &active) != 0 || active != configuration)
    r = libusb_set_configuration(call.host(), configuration);
  if (r == 0) call.With([configuration](HandleRecord& h) { return h.configuration = configuration; });
  return NoteHost(r, UsbHostErrorCode(r));
}

int UsbHostClaimInterface(usb_dev_handle* dev, int interface) {
  Call call(dev);
  if (!call.host()) return Note(UsbErrInvalid);
  const int state = call.With([](const HandleRecord& h) {
    return h.reset ? UsbErrIo : h.configuration == 0 ? UsbErrInvalid : 0;
  });
  if (state != 0) return Note(state);
  const int r = libusb_claim_interface(call.host(), interface);
  if (r == 0) call.With([](HandleRecord& h) { return h.claimed = true; });
  return NoteHost(r, UsbHostErrorCode(r));
}

int UsbHostReleaseInterface(usb_dev_handle* dev, int interface) {
  Call call(dev);
  if (!call.host()) return Note(UsbErrInvalid);
  call.With([](HandleRecord& h) { return h.claimed = false; });
  const int r = libusb_release_interface(call.host(), interface);
  return NoteHost(r, UsbHostErrorCode(r));
}

// libusb-win32 resets and cycles the port: the device leaves and comes back, and the handle
// is useless afterwards. libusb-1.0 resets in place where it can; the handle is made as
// useless all the same, so that the caller closes it and searches, as it must on Windows.
int UsbHostReset(usb_dev_handle* dev) {
  Call call(dev);
  if (!call.host()) return Note(UsbErrInvalid);
  if (call.With([](HandleRecord& h) { return std::exchange(h.reset, true); }))
    return Note(UsbErrIo);
  const int r = libusb_reset_device(call.host());
  return NoteHost(r, UsbHostErrorCode(r));
}

// libusb 0.1 takes the endpoint with its direction bit, and libusb-win32 refuses one that
// does not match the call.
int UsbHostBulkWrite(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  if (ep & 0x80) return Note(UsbErrInvalid);
  return Transfer(dev, static_cast<unsigned char>(ep), bytes, size, timeout);
}

int UsbHostBulkRead(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  if (!(ep & 0x80)) return Note(UsbErrInvalid);
  return Transfer(dev, static_cast<unsigned char>(ep), bytes, size, timeout);
}

char* UsbHostStrError(void) {
  // libusb 0.1 declares char*; the text is never written.
  return const_cast<char*>(lastError.load());
}

void UsbHostSetDebug(int level) {
  std::lock_guard<std::mutex> lock(listLock);
  debugLevel = level;
  if (context) libusb_set_option(context, LIBUSB_OPTION_LOG_LEVEL, LogLevel(level));
}

}  // extern "C"

void UsbHostSetLineSink(UsbHostLineSink sink) {
  std::lock_guard<std::mutex> lock(listLock);
  lineSink = sink;
}

void UsbHostShutdown() {
  std::lock_guard<std::mutex> lock(listLock);
  for (HandleRecord& h : handles)
    if (h.open) libusb_close(h.host);
  handles.clear();
  for (DeviceRecord& r : devices)
    if (r.host) libusb_unref_device(r.host);
  devices.clear();
  busses.clear();
  std::fill(std::begin(busByNumber), std::end(busByNumber), nullptr);
  busList = nullptr;
  pendingBusChanges = pendingDeviceChanges = 0;
  if (context) libusb_exit(context);
  context = nullptr;
  started = false;
  debugLevel = -1;
  lastError.store("no error");
}

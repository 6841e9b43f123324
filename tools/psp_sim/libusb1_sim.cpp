// The simulated PSP behind the part of the libusb-1.0 API that the host-side libusb0.dll
// (src/usb_host) uses, with libusb-1.0's documented results:
//   - libusb_get_device_list lists the simulated bus as the last usb_find_devices saw it; a
//     replugged PSP is a new libusb_device (a new address), and a device from before an
//     unplug gives LIBUSB_ERROR_NO_DEVICE when opened;
//   - libusb_open: LIBUSB_ERROR_ACCESS for `open_denied`, LIBUSB_ERROR_NO_DEVICE when gone,
//     LIBUSB_ERROR_IO for `open_fail`;
//   - libusb_get_configuration: 0 (unconfigured) until libusb_set_configuration on the handle;
//   - libusb_claim_interface: LIBUSB_ERROR_BUSY for `claim_fail` (another program holds it);
//   - libusb_bulk_transfer: 0 with the count; a read that waited in vain:
//     LIBUSB_ERROR_TIMEOUT with count 0, and a `stall` LIBUSB_ERROR_TIMEOUT with the bytes
//     that arrived; after an unplug or a reset LIBUSB_ERROR_NO_DEVICE; an injected
//     `read_error code C` by its errno: -32 LIBUSB_ERROR_PIPE, -75 LIBUSB_ERROR_OVERFLOW,
//     -19 NO_DEVICE, -16 BUSY, -13 ACCESS, -22 INVALID_PARAM, anything else LIBUSB_ERROR_IO.
// The stand-in shows what the emulated device at the kernel interface (tools/usb_emulator)
// cannot: the caller's buffer reaching libusb-1.0 untouched, and the host library's code
// run in-process under the sanitizers.
// Built twice: into the native unit tests, and (with PSPSIM_LIBUSB1_FROM_ENVIRONMENT) as a
// 32-bit libusb-1.0.so.0 that the system tests put first on LD_LIBRARY_PATH, configured at
// the first libusb_init from QUOVIX_PSP_SCENARIO as the Windows-side DLL is.
#include <libusb-1.0/libusb.h>

#include <cstdarg>
#include <mutex>
#include <vector>

#include "psp_sim/libusb1_sim.h"
#include "psp_sim/psp_sim.h"

// The library's own structs; the API passes only pointers to them.
struct libusb_context {
  int unused = 0;
};
struct libusb_device {
  usb_device* device = nullptr;  // the engine's record
  int connection = 0;            // the PSP's generation when listed
  uint8_t bus = 0, address = 0;
  int refs = 1;
};
struct libusb_device_handle {
  usb_dev_handle* handle = nullptr;
  libusb_device* device = nullptr;
  int configuration = 0;  // set by libusb_set_configuration
};

std::atomic<const unsigned char*> pspSimLibusb1LastBuffer{nullptr};

namespace {

std::mutex simLock;  // guards `listed` and every device's refs
std::vector<libusb_device*> listed;  // devices of the newest listing, each holding a ref
libusb_context theContext;

bool IsPsp(const usb_device* d) {
  return d->descriptor.idVendor == PspVendor && d->descriptor.idProduct == PspProduct;
}

void Unref(libusb_device* d) {
  if (--d->refs == 0) delete d;
}

int FromErrno(int code) {
  switch (code) {
    case PspSimNoDevice: return LIBUSB_ERROR_NO_DEVICE;
    case PspSimStall: return LIBUSB_ERROR_PIPE;
    case -75: return LIBUSB_ERROR_OVERFLOW;
    case PspSimBusy: return LIBUSB_ERROR_BUSY;
    case PspSimNoMemory: return LIBUSB_ERROR_NO_MEM;
    case PspSimAccess: return LIBUSB_ERROR_ACCESS;
    case PspSimInvalid: return LIBUSB_ERROR_INVALID_PARAM;
    case UsbTimedOut: return LIBUSB_ERROR_TIMEOUT;
    default: return LIBUSB_ERROR_IO;
  }
}

// A device from before the PSP's latest unplug is gone, even when the PSP is back.
bool Gone(const libusb_device* d) {
  if (!IsPsp(d->device)) return false;
  const PspSimCounters c = PspSimGetCounters();
  return !c.plugged || c.connection != d->connection;
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx) {
#ifdef PSPSIM_LIBUSB1_FROM_ENVIRONMENT
  static std::once_flag configured;
  std::call_once(configured, PspSimConfigureFromEnvironment);
#endif
  PspSimDeviceApi().usb_init();
  if (ctx) *ctx = &theContext;
  return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context*) {
  std::lock_guard<std::mutex> lock(simLock);
  for (libusb_device* d : listed) Unref(d);
  listed.clear();
}

int LIBUSB_CALL libusb_set_option(libusb_context*, enum libusb_option option, ...) {
  return option == LIBUSB_OPTION_LOG_LEVEL ? 0 : LIBUSB_ERROR_NOT_SUPPORTED;
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
  const UsbApi& api = PspSimDeviceApi();
  api.usb_find_busses();
  api.usb_find_devices();
  const int connection = PspSimGetCounters().connection;
  std::lock_guard<std::mutex> lock(simLock);
  std::vector<libusb_device*> now;
  for (usb_bus* b = api.usb_get_busses(); b; b = b->next) {
    for (usb_device* d = b->devices; d; d = d->next) {
      const int generation = IsPsp(d) ? connection : 0;
      libusb_device* found = nullptr;
      for (libusb_device* old : listed)
        if (old->device == d && old->connection == generation) found = old;
      if (found) {
        found->refs++;
      } else {
        found = new libusb_device;
        found->device = d;
        found->connection = generation;
        found->bus = uint8_t(b->location);
        found->address = uint8_t(d->devnum + 4 * generation);
      }
      now.push_back(found);
    }
  }
  for (libusb_device* old : listed) Unref(old);
  listed = now;
  auto** out = new libusb_device*[now.size() + 1];
  for (size_t i = 0; i < now.size(); i++) {
    out[i] = now[i];
    now[i]->refs++;  // the list's own reference
  }
  out[now.size()] = nullptr;
  *list = out;
  return ssize_t(now.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unrefDevices) {
  if (!list) return;
  if (unrefDevices) {
    std::lock_guard<std::mutex> lock(simLock);
    for (libusb_device** d = list; *d; d++) Unref(*d);
  }
  delete[] list;
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev) {
  std::lock_guard<std::mutex> lock(simLock);
  dev->refs++;
  return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device* dev) {
  if (!dev) return;
  std::lock_guard<std::mutex> lock(simLock);
  Unref(dev);
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* dev) { return dev->bus; }
uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* dev) { return dev->address; }

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev,
                                             struct libusb_device_descriptor* desc) {
  const usb_device_descriptor& d = dev->device->descriptor;
  desc->bLength = d.bLength;
  desc->bDescriptorType = d.bDescriptorType;
  desc->bcdUSB = d.bcdUSB;
  desc->bDeviceClass = d.bDeviceClass;
  desc->bDeviceSubClass = d.bDeviceSubClass;
  desc->bDeviceProtocol = d.bDeviceProtocol;
  desc->bMaxPacketSize0 = d.bMaxPacketSize0;
  desc->idVendor = d.idVendor;
  desc->idProduct = d.idProduct;
  desc->bcdDevice = d.bcdDevice;
  desc->iManufacturer = d.iManufacturer;
  desc->iProduct = d.iProduct;
  desc->iSerialNumber = d.iSerialNumber;
  desc->bNumConfigurations = d.bNumConfigurations;
  return 0;
}

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** handle) {
  *handle = nullptr;
  if (Gone(dev)) return LIBUSB_ERROR_NO_DEVICE;
  usb_dev_handle* h = nullptr;
  const int r = PspSimOpen(dev->device, &h);
  if (r != 0 || !h) return r == PspSimAccess ? LIBUSB_ERROR_ACCESS
                        : r == PspSimIoError ? LIBUSB_ERROR_IO
                                             : LIBUSB_ERROR_NO_DEVICE;
  auto* out = new libusb_device_handle;
  out->handle = h;
  out->device = libusb_ref_device(dev);
  *handle = out;
  return 0;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
  if (!handle) return;
  PspSimDeviceApi().usb_close(handle->handle);
  libusb_unref_device(handle->device);
  delete handle;
}

int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) { return 0; }

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle* handle, int* configuration) {
  *configuration = handle->configuration;
  return 0;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle* handle, int configuration) {
  const int r = PspSimDeviceApi().usb_set_configuration(handle->handle, configuration);
  if (r == 0) handle->configuration = configuration;
  return r == 0 ? 0 : FromErrno(r);
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface) {
  const int r = PspSimDeviceApi().usb_claim_interface(handle->handle, interface);
  if (r == PspSimInvalid) return LIBUSB_ERROR_NOT_FOUND;
  return r == 0 ? 0 : FromErrno(r);
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interface) {
  const int r = PspSimDeviceApi().usb_release_interface(handle->handle, interface);
  if (r == PspSimInvalid) return LIBUSB_ERROR_NOT_FOUND;
  return r == 0 ? 0 : FromErrno(r);
}

// After a reset of a device that is gone, libusb-1.0 says the device must be found again.
int LIBUSB_CALL libusb_reset_device(libusb_device_handle* handle) {
  const int r = PspSimDeviceApi().usb_reset(handle->handle);
  return r == 0 ? 0 : r == PspSimNoDevice ? LIBUSB_ERROR_NOT_FOUND : FromErrno(r);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                     unsigned char* data, int length, int* transferred,
                                     unsigned int timeout) {
  *transferred = 0;
  pspSimLibusb1LastBuffer.store(data);
  char* bytes = reinterpret_cast<char*>(data);
  const int timeoutMs = timeout > 0x7FFFFFFFu ? 0x7FFFFFFF : int(timeout);
  if (endpoint & 0x80) {
    int partial = 0;
    const int r = PspSimBulkRead(handle->handle, endpoint, bytes, length, timeoutMs, &partial);
    if (r >= 0) {
      *transferred = r;
      return 0;
    }
    *transferred = partial;
    return FromErrno(r);
  }
  const int r = PspSimDeviceApi().usb_bulk_write(handle->handle, endpoint, bytes, length, timeoutMs);
  if (r >= 0) {
    *transferred = r;
    return 0;
  }
  return FromErrno(r);
}

const char* LIBUSB_CALL libusb_error_name(int code) {
  switch (code) {
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    default: return "LIBUSB_ERROR_OTHER";
  }
}

}  // extern "C"

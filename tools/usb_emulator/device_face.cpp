// The engine behind the emulated device's plain C calls (device_face.h).
#include "usb_emulator/device_face.h"

#include "psp_sim/psp_sim.h"

namespace {
const UsbApi& D() { return PspSimDeviceApi(); }

usb_device* FindPsp() {
  D().usb_find_busses();
  D().usb_find_devices();
  for (usb_bus* b = D().usb_get_busses(); b; b = b->next)
    for (usb_device* d = b->devices; d; d = d->next)
      if (d->descriptor.idVendor == PspVendor && d->descriptor.idProduct == PspProduct) return d;
  return nullptr;
}

usb_dev_handle* H(void* h) { return static_cast<usb_dev_handle*>(h); }
}  // namespace

extern "C" {

void DeviceStart(void) {
  PspSimConfigureFromEnvironment();
  D().usb_init();
}

void* DeviceOpen(int* reason) {
  usb_device* d = FindPsp();
  usb_dev_handle* h = nullptr;
  *reason = d ? PspSimOpen(d, &h) : PspSimNoDevice;
  if (h && D().usb_set_configuration(h, 1) != 0) {
    D().usb_close(h);
    *reason = PspSimNoDevice;
    return nullptr;
  }
  return h;
}

int DeviceClose(void* h) { return D().usb_close(H(h)); }
int DeviceSetConfiguration(void* h, int value) { return D().usb_set_configuration(H(h), value); }
int DeviceClaim(void* h, int iface) { return D().usb_claim_interface(H(h), iface); }
int DeviceRelease(void* h, int iface) { return D().usb_release_interface(H(h), iface); }
int DeviceReset(void* h) { return D().usb_reset(H(h)); }
int DeviceWrite(void* h, int ep, char* bytes, int size) {
  return D().usb_bulk_write(H(h), ep, bytes, size, 0);
}
int DeviceRead(void* h, int ep, char* bytes, int size, int timeoutMs, int* partial) {
  return PspSimBulkRead(H(h), ep, bytes, size, timeoutMs, partial);
}

int DevicePlugged(void) {
  PspSimWaitUntil([](const PspSimCounters&) { return true; }, 0);
  return PspSimGetCounters().plugged ? 1 : 0;
}

}  // extern "C"

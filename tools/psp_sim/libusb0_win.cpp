// The exported libusb 0.1 functions of the simulated PSP's libusb0.dll (plain C names, cdecl,
// listed in libusb0.def). The scenario is read once, at the first call of any of them.
#include <mutex>

#include "psp_sim/psp_sim.h"

namespace {
std::once_flag configured;

const UsbApi& Api() {
  std::call_once(configured, PspSimConfigureFromEnvironment);
  return PspSimUsbApi();
}
}  // namespace

extern "C" {
void usb_init(void) { Api().usb_init(); }
int usb_find_busses(void) { return Api().usb_find_busses(); }
int usb_find_devices(void) { return Api().usb_find_devices(); }
usb_bus* usb_get_busses(void) { return Api().usb_get_busses(); }
usb_dev_handle* usb_open(usb_device* dev) { return Api().usb_open(dev); }
int usb_close(usb_dev_handle* dev) { return Api().usb_close(dev); }
int usb_set_configuration(usb_dev_handle* dev, int configuration) {
  return Api().usb_set_configuration(dev, configuration);
}
int usb_claim_interface(usb_dev_handle* dev, int interface) {
  return Api().usb_claim_interface(dev, interface);
}
int usb_release_interface(usb_dev_handle* dev, int interface) {
  return Api().usb_release_interface(dev, interface);
}
int usb_reset(usb_dev_handle* dev) { return Api().usb_reset(dev); }
int usb_bulk_write(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  return Api().usb_bulk_write(dev, ep, bytes, size, timeout);
}
int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  return Api().usb_bulk_read(dev, ep, bytes, size, timeout);
}
}

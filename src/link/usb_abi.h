// The libusb 0.1 interface as libusb-win32's libusb0.dll exports it: plain C, cdecl,
// undecorated names; every struct byte-packed; LIBUSB_PATH_MAX 512; a read that times out
// returns -ETIMEDOUT, with ETIMEDOUT numbered 116.
#pragma once
#include <cstdint>

constexpr int UsbPathMax = 512;
constexpr int UsbTimedOut = -116;

#pragma pack(push, 1)
struct usb_device_descriptor {
  uint8_t bLength;
  uint8_t bDescriptorType;
  uint16_t bcdUSB;
  uint8_t bDeviceClass;
  uint8_t bDeviceSubClass;
  uint8_t bDeviceProtocol;
  uint8_t bMaxPacketSize0;
  uint16_t idVendor;
  uint16_t idProduct;
  uint16_t bcdDevice;
  uint8_t iManufacturer;
  uint8_t iProduct;
  uint8_t iSerialNumber;
  uint8_t bNumConfigurations;
};
static_assert(sizeof(usb_device_descriptor) == 18);

struct usb_bus;
struct usb_config_descriptor;

struct usb_device {
  usb_device* next;
  usb_device* prev;
  char filename[UsbPathMax];
  usb_bus* bus;
  usb_device_descriptor descriptor;
  usb_config_descriptor* config;
  void* dev;
  uint8_t devnum;
  uint8_t num_children;
  usb_device** children;
};

struct usb_bus {
  usb_bus* next;
  usb_bus* prev;
  char dirname[UsbPathMax];
  usb_device* devices;
  uint32_t location;
  usb_device* root_dev;
};
#pragma pack(pop)

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(usb_device) == 4 + 4 + 512 + 4 + 18 + 4 + 4 + 1 + 1 + 4);
static_assert(sizeof(usb_bus) == 4 + 4 + 512 + 4 + 4 + 4);
#endif

struct usb_dev_handle;  // opaque

// The functions the link uses, as one table: loaded from libusb0.dll in the program, or
// bound to the in-process simulated PSP in native tests.
struct UsbApi {
  void (*usb_init)();
  int (*usb_find_busses)();
  int (*usb_find_devices)();
  usb_bus* (*usb_get_busses)();
  usb_dev_handle* (*usb_open)(usb_device* dev);
  int (*usb_close)(usb_dev_handle* dev);
  int (*usb_set_configuration)(usb_dev_handle* dev, int configuration);
  int (*usb_claim_interface)(usb_dev_handle* dev, int number);
  int (*usb_release_interface)(usb_dev_handle* dev, int number);
  int (*usb_reset)(usb_dev_handle* dev);
  int (*usb_bulk_write)(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout);
  int (*usb_bulk_read)(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout);
};

// The exported names, in the table's order (for GetProcAddress and the simulator's .def).
constexpr const char* UsbApiNames[] = {
    "usb_init",          "usb_find_busses",       "usb_find_devices",      "usb_get_busses",
    "usb_open",          "usb_close",             "usb_set_configuration", "usb_claim_interface",
    "usb_release_interface", "usb_reset",         "usb_bulk_write",        "usb_bulk_read"};

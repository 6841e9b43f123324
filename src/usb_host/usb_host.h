// libusb0.dll for Wine, built on the host's libusb-1.0: the libusb 0.1 functions that
// quovix.exe loads, with libusb-win32's layouts (link/usb_abi.h) and result codes, so that
// the same Windows program reaches a real USB device on Linux.
//
// Portable: calls only libusb-1.0 and the C++ library. libusb0.exports, the export table,
// makes them a Wine builtin DLL under libusb-win32's names, cdecl; the native unit tests
// call them directly against the simulated PSP's libusb-1.0.
//
// Threads: any function may be called from any thread. One lock guards the bus and device
// lists and the handle table; transfers run outside it, so a read waiting for its time-out on
// one thread never holds up a write on another.
#pragma once
#include <cstdint>

#include "link/usb_abi.h"

// The results libusb-win32's libusb0.dll gives, and so these functions: only four negative
// codes exist, and a transfer that cannot be submitted returns 0.
//   0 from a transfer: the device is gone (unplugged, or reset: usb_reset cycles the port and
//     leaves the handle useless), the handle is not open, or no interface is claimed;
//   -116 a time-out, also when part of the data arrived (the count is lost);
//   -22 an invalid argument, handle or request (also an endpoint whose direction bit does
//     not match the call, or a claim before usb_set_configuration);
//   -12 no memory;
//   -5 everything else: a stalled endpoint, an interface busy in another program, no
//     permission, a call on a vanished device, a device that sent more than was asked.
constexpr int UsbErrIo = -5;
constexpr int UsbErrNoMemory = -12;
constexpr int UsbErrInvalid = -22;
static_assert(UsbTimedOut == -116);

// libusb-win32's code for a libusb-1.0 result of a call other than a transfer (0 and
// positive values pass unchanged).
int UsbHostErrorCode(int libusbResult);
// The result of a bulk transfer as libusb-win32 gives it, from libusb_bulk_transfer's result
// and the bytes it moved.
int UsbHostTransferResult(int libusbResult, int transferred);

// The line written once per plugged-in device that is on the bus but may not be opened.
// Returns its length (without the terminating zero), cut to the buffer.
int UsbHostAccessLine(char* buffer, int bufferBytes, uint16_t vendor, uint16_t product,
                      uint8_t bus, uint8_t address);

extern "C" {
void UsbHostInit(void);
int UsbHostFindBusses(void);
int UsbHostFindDevices(void);
usb_bus* UsbHostGetBusses(void);
usb_dev_handle* UsbHostOpen(usb_device* dev);
int UsbHostClose(usb_dev_handle* dev);
int UsbHostSetConfiguration(usb_dev_handle* dev, int configuration);
int UsbHostClaimInterface(usb_dev_handle* dev, int interface);
int UsbHostReleaseInterface(usb_dev_handle* dev, int interface);
int UsbHostReset(usb_dev_handle* dev);
int UsbHostBulkWrite(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout);
int UsbHostBulkRead(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout);
char* UsbHostStrError(void);
void UsbHostSetDebug(int level);
}

// For tests: where the access line goes (stderr by default).
using UsbHostLineSink = void (*)(const char* line);
void UsbHostSetLineSink(UsbHostLineSink sink);
// For tests: closes every handle, forgets every list record and ends the libusb session, as
// at the end of a process. Call while no other thread is inside a UsbHost function.
void UsbHostShutdown();

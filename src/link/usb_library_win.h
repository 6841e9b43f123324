// libusb0.dll, loaded at run time: the table of the functions the link calls.
#pragma once
#include <windows.h>

#include "link/usb_abi.h"

// Why the library cannot be used; the program then runs without the PSP link.
struct UsbLibraryFault {
  enum class Kind { None, NotFound, NoFunction } kind = Kind::None;
  const char* function = nullptr;  // NoFunction: the first one missing
};
// The message for a fault: "libusb0.dll was not found. ..." or "... has no function ...".
void FormatUsbLibraryFault(const UsbLibraryFault& fault, char* out, int outBytes);

class UsbLibrary {
 public:
  // Loads the library and binds every function the link calls; on failure nothing stays
  // loaded and fault says why.
  bool Load(UsbLibraryFault& fault);
  void Unload();  // after the link thread has ended
  const UsbApi& Api() const { return api_; }

 private:
  HMODULE module_ = nullptr;
  UsbApi api_ = {};
};

// The platform side of the link: libusb0.dll loaded at run time.
#include "link/usb_library_win.h"

#include <cstdio>

namespace {

// Loads libusb0.dll and fills a UsbApi table from its exports. A failure is returned as a fault,
// which FormatUsbLibraryFault turns into text for the caller. The table's pointers are good only
// until Unload.
constexpr char UsbLibraryName[] = "libusb0.dll";
constexpr char WithoutLinkText[] =
    "Install the libusb-win32 driver for the PSP. Quovix runs without the PSP link.";

// Only the first name not found is kept in missing, so one check after all the binds is enough.
template <typename F>
bool Bind(HMODULE module, F& slot, const char* name, const char*& missing) {
  slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!slot && !missing) missing = name;
  return slot != nullptr;
}

}  // namespace

// Text longer than outBytes, terminating zero included, is cut short.
void FormatUsbLibraryFault(const UsbLibraryFault& fault, char* out, int outBytes) {
  if (fault.kind == UsbLibraryFault::Kind::NotFound)
    std::snprintf(out, size_t(outBytes), "%s was not found. %s", UsbLibraryName,
                  WithoutLinkText);
  else
    std::snprintf(out, size_t(outBytes), "%s has no function %s. %s", UsbLibraryName,
                  fault.function ? fault.function : "", WithoutLinkText);
}

// All or nothing; fault is written only on failure.
bool UsbLibrary::Load(UsbLibraryFault& fault) {
  module_ = LoadLibraryA(UsbLibraryName);
  if (!module_) {
    fault = {UsbLibraryFault::Kind::NotFound, nullptr};
    return false;
  }
  const char* missing = nullptr;
  // The indices must follow the order of UsbApiNames: Bind's cast hides a mismatched signature
  // from the compiler.
  const char* const* n = UsbApiNames;
  Bind(module_, api_.usb_init, n[0], missing);
  Bind(module_, api_.usb_find_busses, n[1], missing);
  Bind(module_, api_.usb_find_devices, n[2], missing);
  Bind(module_, api_.usb_get_busses, n[3], missing);
  Bind(module_, api_.usb_open, n[4], missing);
  Bind(module_, api_.usb_close, n[5], missing);
  Bind(module_, api_.usb_set_configuration, n[6], missing);
  Bind(module_, api_.usb_claim_interface, n[7], missing);
  Bind(module_, api_.usb_release_interface, n[8], missing);
  Bind(module_, api_.usb_reset, n[9], missing);
  Bind(module_, api_.usb_bulk_write, n[10], missing);
  Bind(module_, api_.usb_bulk_read, n[11], missing);
  static_assert(sizeof UsbApiNames / sizeof UsbApiNames[0] == 12);
  if (!missing) return true;
  // missing points to a literal in UsbApiNames, so it outlives the unload.
  fault = {UsbLibraryFault::Kind::NoFunction, missing};
  Unload();
  return false;
}

// Harmless when nothing is loaded.
void UsbLibrary::Unload() {
  if (module_) {
    FreeLibrary(module_);
    module_ = nullptr;
  }
  api_ = {};
}

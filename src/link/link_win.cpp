// The platform side of the link: libusb0.dll loaded at run time, and the start and stop of
// the portable link thread and its command sender.
#include <windows.h>

#include <cstdio>

#include "common/message_box.h"
#include "link/commands.h"
#include "link/link_state.h"
#include "link/link_thread.h"
#include "link/link_win.h"
#include "link/usb_abi.h"
#include "settings/setting_data.h"

namespace {

// Binds the USB functions the link calls to a DLL found at run time, all or nothing. Load fills
// the table slot by slot; if a name is absent it unloads the module again and reports that name,
// which FormatUsbLibraryFault turns into one line of text. The table's pointers lead into the
// loaded module, so they hold only until Unload.
constexpr char UsbLibraryName[] = "libusb0.dll";
constexpr char WithoutLinkText[] =
    "Install the libusb-win32 driver for the PSP. Quovix runs without the PSP link.";

HMODULE usbLibrary = nullptr;
UsbApi usbApi = {};

template <typename F>
bool Bind(F& slot, const char* name, const char*& missing) {
  slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(usbLibrary, name)));
  if (!slot && !missing) missing = name;
  return slot != nullptr;
}

// Loads the library and every function the link calls. On failure the user is told once
// what is missing, and the program goes on without the link.
bool LoadUsbLibrary() {
  usbLibrary = LoadLibraryA(UsbLibraryName);
  if (!usbLibrary) {
    char text[256];
    std::snprintf(text, sizeof text, "%s was not found. %s", UsbLibraryName, WithoutLinkText);
    ShowMessageBox(text);
    return false;
  }
  const char* missing = nullptr;
  const char* const* n = UsbApiNames;
  Bind(usbApi.usb_init, n[0], missing);
  Bind(usbApi.usb_find_busses, n[1], missing);
  Bind(usbApi.usb_find_devices, n[2], missing);
  Bind(usbApi.usb_get_busses, n[3], missing);
  Bind(usbApi.usb_open, n[4], missing);
  Bind(usbApi.usb_close, n[5], missing);
  Bind(usbApi.usb_set_configuration, n[6], missing);
  Bind(usbApi.usb_claim_interface, n[7], missing);
  Bind(usbApi.usb_release_interface, n[8], missing);
  Bind(usbApi.usb_reset, n[9], missing);
  Bind(usbApi.usb_bulk_write, n[10], missing);
  Bind(usbApi.usb_bulk_read, n[11], missing);
  static_assert(sizeof UsbApiNames / sizeof UsbApiNames[0] == 12);
  if (!missing) return true;
  char text[256];
  std::snprintf(text, sizeof text, "%s has no function %s. %s", UsbLibraryName, missing,
                WithoutLinkText);
  ShowMessageBox(text);
  FreeLibrary(usbLibrary);
  usbLibrary = nullptr;
  usbApi = {};
  return false;
}

}  // namespace

bool LinkStart() {
  ResetFrameState();
  PublishLinkOptions(LinkOptionsOf(SettingData));
  // Without the library the window still works: the picture stays "WAITING".
  if (!LoadUsbLibrary()) return true;
  // A thread that cannot be made leaves the link down; the window still works.
  StartLinkThread(usbApi);
  return true;
}

void LinkStop() {
  StopLinkThread();
  if (usbLibrary) {
    FreeLibrary(usbLibrary);
    usbLibrary = nullptr;
  }
}

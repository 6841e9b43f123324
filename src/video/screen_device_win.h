// Owner of Direct3D 9 for the whole run: the interface and one windowed device.
#pragma once
#include <windows.h>
#include <d3d9.h>

#include <cstdint>

#include "common/message_box.h"
#include "video/device_recovery.h"

class ScreenDevice {
 public:
  // Creates the interface and the device on the window (its client area is the picture
  // size at this moment). On failure nothing is left and why says which step failed
  // ("Direct3D Error%d (0x%08X)").
  bool Init(HWND window, ErrorReason& why);
  IDirect3DDevice9* GetDevice() const { return device_; }
  // Releases what exists; safe after any partial start-up.
  void Release();

  // True when this pass may draw and present. While the device is lost it makes the calls
  // the recovery asks for (TestCooperativeLevel, Reset) and is true again from the pass in
  // which the device came back; with a device that is fine it calls nothing.
  bool Ready();
  // While not ready, drawing calls must not be made (DrawPicture and DebugFontDraw skip).
  bool Drawing() const { return recovery_.Drawing(); }
  // The result of a Present: a lost device starts the recovery.
  void PresentDone(HRESULT result) { recovery_.PresentDone(uint32_t(result)); }
  // True once, in the pass in which the recovery was given up (the device cannot be given
  // back); code is the result that decided it, for the message the program shows.
  bool TakeGiveUpNotice(uint32_t& code) { return recovery_.TakeGiveUpNotice(code); }
  // A back buffer of width x height from now on (the window moved to a monitor of another
  // DPI): the device is reset to it. A reset that fails leaves it to the recovery, which
  // resets to the new size. False when the device could not take it in this call.
  bool ResizeBackBuffer(uint32_t width, uint32_t height);
  uint32_t BackWidth() const { return resetParameters_.BackBufferWidth; }
  uint32_t BackHeight() const { return resetParameters_.BackBufferHeight; }
  // Counts the device's successful resets, so that owners of its contents can tell.
  uint32_t ResetCount() const { return resets_; }

 private:
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  // What the device was created with, the back-buffer size made explicit: a Reset with a
  // zero size would take the client area of the moment (full screen, a resized window).
  D3DPRESENT_PARAMETERS resetParameters_ = {};
  DeviceRecovery recovery_;
  uint32_t resets_ = 0;
};

// Draws the picture texture as one quad turned by the rotation (its low two bits) over the
// whole back buffer, inside the scene, with source-alpha blending over the cleared back
// buffer. A back buffer larger than the picture (a display above 96 DPI) takes it scaled
// once, here, with the device's point sampling.
void DrawPicture(ScreenDevice& screen, IDirect3DTexture9* texture, int32_t rotation);

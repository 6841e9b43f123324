// Owner of Direct3D 9 for the whole run: the interface and one windowed device.
#pragma once
#include <windows.h>
#include <d3d9.h>

#include <cstdint>

class ScreenDevice {
 public:
  // Creates the interface and the device on the window (its client area is the picture
  // size at this moment). Shows "Direct3D Error%d (0x%08X)" and returns false on failure.
  bool Init(HWND window);
  IDirect3DDevice9* GetDevice() const { return device_; }
  // Releases what exists; safe after any partial start-up.
  void Release();

 private:
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

extern ScreenDevice screenDevice;

// Draws PictureTexture as one quad turned by the rotation (its low two bits), inside the
// scene, with source-alpha blending over the cleared back buffer.
void DrawPicture(ScreenDevice& screen, int32_t rotation);

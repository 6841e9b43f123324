// Until the USB link lands: no link, nothing sent.
#include "link/commands.h"
#include "link/link_win.h"

bool LinkStart() { return true; }
void LinkStop() {}
void SetPadButtons(uint32_t) {}
void SetPadAnalog(int32_t, int32_t) {}
void SendPadState() {}
void SendLinkSettings() {}
void ToggleDisplay() {}

#include "link/picture_texture_win.h"
IDirect3DTexture9* PictureTexture = nullptr;

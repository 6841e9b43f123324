// The 512 x 512 ARGB picture texture: created by PictureStart, filled by UpdatePicture,
// drawn by DrawPicture, released by PictureRelease. Main thread only.
#pragma once
#include <d3d9.h>

extern IDirect3DTexture9* PictureTexture;

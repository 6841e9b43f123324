// The 512 x 512 ARGB picture texture: created by LinkStart, filled by UpdatePicture, drawn
// by DrawPicture, released by LinkStop. Main thread only.
#pragma once
#include <d3d9.h>

extern IDirect3DTexture9* PictureTexture;

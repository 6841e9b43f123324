// The pre-transformed, textured vertex of every quad drawn: the picture and the overlay text.
#pragma once
#include <cstdint>

struct QuadVertex {
  float x, y;  // back-buffer pixel position
  float z;     // always 0
  float rhw;   // always 1
  float u, v;  // texture coordinates
};
static_assert(sizeof(QuadVertex) == 24, "the vertex stride is 24 bytes");

constexpr uint32_t QuadVertexFormat = 0x104;  // D3DFVF_XYZRHW | D3DFVF_TEX1

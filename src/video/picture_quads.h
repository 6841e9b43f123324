// The picture quad for each of the four rotations and the index list of one quad.
#pragma once
#include <cstdint>

#include "video/quad_vertex.h"

// Vertices in the order picture top-left, top-right, bottom-left, bottom-right.
extern const QuadVertex PictureQuads[4][4];
// Triangles (top-left, top-right, bottom-left) and (bottom-right, bottom-left, top-right):
// clockwise on screen in every rotation, so the default culling keeps both.
extern const uint16_t QuadIndices[6];

// The quad of a rotation. Only the low two bits count, the same rule as the picture size
// (which looks at bit 0), so an out-of-range rotation never leaves the table.
const QuadVertex* PictureQuadFor(int32_t rotation);

// The quad of a rotation over a back buffer of width x height pixels (the picture at the
// display's DPI): the same corners and texture coordinates, the positions stretched from the
// picture's own size, still half a pixel up and left.
void ScaledPictureQuad(int32_t rotation, int32_t width, int32_t height, QuadVertex out[4]);

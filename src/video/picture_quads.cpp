#include "video/picture_quads.h"

namespace {
// The 480 x 272 picture in the top-left corner of the 512 x 512 texture.
constexpr float U1 = 480.0f / 512.0f;  // 0.9375
constexpr float V1 = 272.0f / 512.0f;  // 0.53125
}  // namespace

const QuadVertex PictureQuads[4][4] = {
    // 0: upright
    {{0, 0, 0, 1, 0, 0}, {480, 0, 0, 1, U1, 0}, {0, 272, 0, 1, 0, V1}, {480, 272, 0, 1, U1, V1}},
    // 1: a quarter turn clockwise; the picture's top edge runs down the right side
    {{272, 0, 0, 1, 0, 0}, {272, 480, 0, 1, U1, 0}, {0, 0, 0, 1, 0, V1}, {0, 480, 0, 1, U1, V1}},
    // 2: a half turn
    {{480, 272, 0, 1, 0, 0}, {0, 272, 0, 1, U1, 0}, {480, 0, 0, 1, 0, V1}, {0, 0, 0, 1, U1, V1}},
    // 3: three quarters; the picture's top edge runs up the left side
    {{0, 480, 0, 1, 0, 0}, {0, 0, 0, 1, U1, 0}, {272, 480, 0, 1, 0, V1}, {272, 0, 0, 1, U1, V1}},
};

const uint16_t QuadIndices[6] = {0, 1, 2, 3, 2, 1};

const QuadVertex* PictureQuadFor(int32_t rotation) { return PictureQuads[rotation & 3]; }

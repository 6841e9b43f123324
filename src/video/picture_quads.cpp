#include "video/picture_quads.h"

namespace {
// The 480 x 272 picture in the top-left corner of the 512 x 512 texture.
constexpr float U1 = 480.0f / 512.0f;  // 0.9375
constexpr float V1 = 272.0f / 512.0f;  // 0.53125

// Direct3D 9 samples a pixel at its integer coordinate. A quad on whole pixels would sample
// every texel on its edge, where rounding picks either neighbour (and, along a reversed
// axis, always the wrong one); half a pixel up and left puts each pixel on a texel centre,
// so every rotation shows exactly one texel per pixel.
constexpr float P(int pixel) { return float(pixel) - 0.5f; }
}  // namespace

// Vertices: picture top-left, top-right, bottom-left, bottom-right (x, y, z, rhw, u, v).
const QuadVertex PictureQuads[4][4] = {
    // 0: upright
    {{P(0), P(0), 0, 1, 0, 0},
     {P(480), P(0), 0, 1, U1, 0},
     {P(0), P(272), 0, 1, 0, V1},
     {P(480), P(272), 0, 1, U1, V1}},
    // 1: a quarter turn clockwise; the picture's top edge runs down the right side
    {{P(272), P(0), 0, 1, 0, 0},
     {P(272), P(480), 0, 1, U1, 0},
     {P(0), P(0), 0, 1, 0, V1},
     {P(0), P(480), 0, 1, U1, V1}},
    // 2: a half turn
    {{P(480), P(272), 0, 1, 0, 0},
     {P(0), P(272), 0, 1, U1, 0},
     {P(480), P(0), 0, 1, 0, V1},
     {P(0), P(0), 0, 1, U1, V1}},
    // 3: three quarter turns; the picture's top edge runs up the left side
    {{P(0), P(480), 0, 1, 0, 0},
     {P(0), P(0), 0, 1, U1, 0},
     {P(272), P(480), 0, 1, 0, V1},
     {P(272), P(0), 0, 1, U1, V1}},
};

const uint16_t QuadIndices[6] = {0, 1, 2, 3, 2, 1};

const QuadVertex* PictureQuadFor(int32_t rotation) { return PictureQuads[rotation & 3]; }

void ScaledPictureQuad(int32_t rotation, int32_t width, int32_t height, QuadVertex out[4]) {
  const bool turned = (rotation & 1) != 0;
  const float sx = float(width > 0 ? width : 1) / (turned ? 272.0f : 480.0f);
  const float sy = float(height > 0 ? height : 1) / (turned ? 480.0f : 272.0f);
  const QuadVertex* q = PictureQuadFor(rotation);
  for (int i = 0; i < 4; i++) {
    out[i] = q[i];
    out[i].x = (q[i].x + 0.5f) * sx - 0.5f;
    out[i].y = (q[i].y + 0.5f) * sy - 0.5f;
  }
}

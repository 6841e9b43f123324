#include "video/picture_state.h"

PictureStateRecord PictureState;

void ResetPictureState(int32_t rotation) {
  PictureState = PictureStateRecord{};
  PictureState.rotation = rotation;
}

#include "app/redraw.h"

bool Redraw::Due(const PassChanges& changes) {
  return invalid_ || lastFailed_ || changes.pictureConverted || changes.overlayChanged ||
         changes.resetCount != resetCount_ || passesSinceDraw_ + 1 >= RedrawAtLeastEveryPasses;
}

void Redraw::Presented(bool ok, uint32_t resetCount) {
  invalid_ = false;
  resetCount_ = resetCount;
  lastFailed_ = !ok;
  passesSinceDraw_ = 0;
}

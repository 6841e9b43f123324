/*
 * Holds the one capture record, which a reset zeroes throughout.
 */
#include "capture/capture_state.h"

CaptureStateRecord CaptureState;

void ResetCaptureState() { CaptureState = CaptureStateRecord{}; }

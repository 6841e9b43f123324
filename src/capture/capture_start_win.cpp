// Start and stop of the captures: the requests and the image at start-up; at shutdown the
// movie that still records is closed and every movie file completed, so that nothing
// recorded is left unfinished when the process ends.
#include "capture/capture_state.h"
#include "capture/movie.h"

void CaptureStart() { ResetCaptureState(); }

void CaptureStop() {
  if (CaptureState.aviRecording == 1) CloseMovie();
  FinishMovieFiles();
}

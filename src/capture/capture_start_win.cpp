// Start and stop of the captures: the requests and the recorder threads at
// start-up; at shutdown the recordings that still run are ended, everything handed to the
// recorders written and every movie file completed, so that nothing recorded is left
// unfinished when the process ends.
#include "capture/capture_state.h"
#include "capture/movie.h"

void CaptureStart() {
  ResetCaptureState();
  RecorderStart();  // without its threads, F11 and F12 do nothing
}

void CaptureStop() {
  RecorderStop();
  FinishMovieFiles();
}

// Movie files made whole after a crash: the note beside each file being written, the
// repair of a file that its writer could not finish, and the start-up pass over Capture.
#pragma once
#include "capture/capture_notices.h"
#include "capture/movie_rate.h"
#include "capture/movie_repair.h"

// Writes "<moviePath>.recording"; false when it could not be written.
bool WriteMovieNote(const char* moviePath, const MovieNote& note);
// Rewrites the rate in the note in place; false when it could not (the note stays as it was).
bool UpdateMovieNoteRate(const char* moviePath, MovieStreamRate rate);

// After the writer has released a file: the measured rate is written into its headers, a
// file the writer could not finish (a full disk) is made whole with that rate, and the note
// goes. Any thread; returns what was done.
MovieRepairOutcome FinishMovieNote(const char* moviePath, MovieStreamRate rate);

// Start-up: repairs, on a thread of its own, every movie in Capture that still has its
// note. Main thread.
void StartMovieRepairs();
// True once, when the repairs have ended with something to tell; files holds it.
bool TakeMovieRepairReport(RepairedFiles& files);
// Shutdown: waits until the repairs have ended.
void FinishMovieRepairs();

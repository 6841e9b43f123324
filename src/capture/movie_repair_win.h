// Movie files made whole after a crash: the note beside each file being written, the
// repair of a file that its writer could not finish, and the start-up pass over Capture.
#pragma once
#include "capture/capture_names.h"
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

// The movies in Capture that still have their note (at most `most`); returns the count.
int ListCutOffMovies(char (*paths)[CapturePathBytes], int most);
// Makes one of them whole beside its note, with the note's rate (any thread).
MovieRepairOutcome RepairCutOffMovie(const char* moviePath);

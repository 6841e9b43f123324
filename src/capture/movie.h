// F12 recording: the AVI movie (and the WAV file beside it), written by the recorder
// threads. Main thread.
#pragma once
#include <cstdint>

#include "common/message_box.h"

// F12. False when a movie could not be started ("Movie Error%d (0x%08X)" in movieError, for
// the box the program shows); the sound's file starts all the same.
bool ToggleRecording(ErrorReason& movieError);
bool IsRecording();
// A recording runs and the recorder has opened its file: "REC" shows from then on.
bool RecordingFilesOpen();
// Frames the running movie dropped (its recorder fell behind); 0 while no movie records.
uint32_t DroppedMovieFrames();
// Hands the capture pixels of frame `number` to the recorder, with when the link handed the
// frame over (arrivalUs, microseconds of the steady clock), from which the movie's rate is
// measured; a frame that finds the recorder's queue full is dropped (counted in
// droppedFrames). Which frames the movie keeps is the capture sink's choice (capture_sink.h).
void WriteMovieFrame(const uint8_t* pixels, uint32_t number, int64_t arrivalUs);
// Hands the pending screenshot's pixels to the recorder; false when it cannot take it now.
bool HandOverScreenshot(const uint8_t* pixels);
// Ends the movie; the recorder writes the frames handed over, then finishes the file.
void CloseMovie();
// Start-up and shutdown of the recorder threads (movie and screenshots; sound). The stop
// ends a recording that still runs and returns once everything handed over is written.
bool RecorderStart();
void RecorderStop();
// Waits until every file of every movie is complete (at shutdown, after RecorderStop), and
// until the repairs of start-up have ended.
void FinishMovieFiles();
// A file of the recording could not be written (a full disk): the recording stops, its
// files are finished with what they hold, and the user is told.
void StopRecordingAfterWriteError(uint32_t code, bool diskFull);
// Once per pass, after the sound pump: what the recorders met (a file that would not open, a
// write that failed), a screenshot written, and the capture notices. False when the movie's
// file would not open (movieError says why, for the box the program shows).
bool RecordingPass(ErrorReason& movieError);

// F12 recording: the AVI movie (and the WAV file beside it).
#pragma once
#include <cstdint>

void ToggleRecording();
bool IsRecording();
// number: the frame's number; arrivalUs: when the link handed it over (microseconds of the
// steady clock), from which the movie's rate is measured.
void WriteMovieFrame(const uint8_t* image, uint32_t number, int64_t arrivalUs);
// Ends the movie; its last file is completed in the background.
void CloseMovie();
// Waits until every file of every movie is complete (at shutdown, after CloseMovie), and
// until the repairs of start-up have ended.
void FinishMovieFiles();
// A file of the recording could not be written (a full disk): the recording stops, its
// files are finished with what they hold, and the user is told.
void StopRecordingAfterWriteError(uint32_t code);
// Once per pass, after the sound pump: ends the recording when the WAV file met a write
// error, and shows the capture notices.
void RecordingPass();

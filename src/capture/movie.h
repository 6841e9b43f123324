// F12 recording: the AVI movie (and the WAV file beside it).
#pragma once
#include <cstdint>

void ToggleRecording();
bool IsRecording();
void WriteMovieFrame(const uint8_t* image, uint32_t number);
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

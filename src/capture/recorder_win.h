// The recorder: F11's screenshots and F12's recording (the AVI movie through Video for
// Windows and the WAV file beside it), their writer threads, the queues the main thread
// hands them over by, and what they report back. One object, owned by the program; its
// Start and Stop bracket everything recorded. Main thread, except where a field says.
#pragma once
#include <windows.h>
#include <vfw.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "capture/capture_names.h"
#include "capture/capture_notices.h"
#include "capture/capture_sink.h"
#include "capture/capture_state.h"
#include "capture/movie_rate.h"
#include "capture/movie_timeline.h"
#include "capture/record_queue.h"
#include "capture/recorder_stats.h"
#include "capture/wav_file_writer.h"
#include "capture/wav_recorder.h"
#include "common/message_box.h"
#include "settings/setting_data.h"

// Finished movie files are released on a thread of their own: Video for Windows writes a
// file's index and headers when the file is released, which takes about 0.8 s for a full
// 2 GB file, and the recorder must go on into the next file meanwhile (the frames arriving
// then would fill its queue). The objects are handed over whole: once queued, the recorder
// never touches them again, and the closer releases them in the order they were finished.
// Started by the recorder thread with the first file it finishes; finished at shutdown by
// the main thread once the recorder thread has ended.
class MovieCloser {
 public:
  // Hands the file over; false when there is no closer (the caller releases it itself).
  bool Queue(PAVISTREAM stream, PAVIFILE file, const char* path, MovieStreamRate rate);
  // Waits until every file handed over is complete, and ends the closer.
  void Finish();

 private:
  struct Item {
    PAVISTREAM stream;
    PAVIFILE file;
    char path[CapturePathBytes];
    MovieStreamRate rate;
  };
  static constexpr int Slots = 8;  // far more than can be closing at once (a part lasts a minute)

  static DWORD WINAPI Run(void* self);
  bool Start();
  int Pending();

  CRITICAL_SECTION lock_;
  bool started_ = false;  // the recorder thread (at shutdown the main thread, once it has ended)
  HANDLE thread_ = nullptr;
  HANDLE queued_ = nullptr;    // semaphore: one count per item (or the stop request) queued
  HANDLE released_ = nullptr;  // auto-reset: set after each item is released
  // Guarded by lock_ (the recorder thread queues, the closer thread takes):
  Item items_[Slots] = {};
  int head_ = 0, count_ = 0;
  bool stopping_ = false;  // the main thread, at shutdown
};

class Recorder {
 public:
  Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Start-up: no request, no recording, and the recorder threads (movie and screenshots;
  // sound). Without its threads F11 and F12 do nothing, so the start always succeeds.
  bool Start();
  // Shutdown: a recording that still runs is ended, everything handed over is written, and
  // every movie file is complete (and the start-up repairs have ended).
  void Stop();

  // A movie or a sound file records.
  bool IsRecording() const;
  // F11: asks for a screenshot of the next converted picture.
  void TakeScreenshot();
  // F12. False when a movie could not be started ("Movie Error%d (0x%08X)" in movieError,
  // for the box the program shows); the sound's file starts all the same. Without a working
  // sound input (soundInput false) no sound file is started: it would stay empty.
  bool ToggleRecording(ErrorReason& movieError, bool soundInput = true);
  // The screenshot handed over last has been written (saved) or could not be: once each,
  // with its file.
  bool TakeScreenshotOutcome(char (&path)[CapturePathBytes], bool& saved);
  // A recording runs and the recorder has opened its file: "REC" shows from then on.
  bool RecordingFilesOpen();
  // Frames the running movie dropped (its recorder fell behind); 0 while no movie records.
  uint32_t DroppedMovieFrames() const;
  // Once per pass, after the sound pump: what the recorders met (a file that would not
  // open, a write that failed), a screenshot written, and the capture notices. False when
  // the movie's file would not open (movieError says why, for the box the program shows).
  bool RecordingPass(ErrorReason& movieError);
  // A file of the recording could not be written (a full disk): the recording stops, its
  // files are finished with what they hold, and the user is told.
  void StopRecordingAfterWriteError(uint32_t code, bool diskFull);
  // Reads the recorder's queue under its lock: once a second, not every pass.
  RecorderFigures ReadRecorderFigures();

  // The capture requests and how the running recording fares.
  const CaptureStateRecord& State() const { return state_; }
  // Where the video hands each pass's picture (screenshots and movie frames).
  CaptureSink& Sink() { return captureSink_; }
  // Where the sound pump hands its buffers for the WAV file.
  SoundSink WavSink() { return wavRecorder_.Sink(); }

  // Hands the capture pixels of frame `number` to the recorder, with when the link handed
  // the frame over (arrivalUs, microseconds of the steady clock), from which the movie's
  // rate is measured; a frame that finds the recorder's queue full is dropped (counted in
  // droppedFrames). Which frames the movie keeps is the capture sink's choice.
  void WriteMovieFrame(const uint8_t* pixels, uint32_t number, int64_t arrivalUs);
  // Hands the pending screenshot's pixels to the recorder; false when it cannot take it now.
  bool HandOverScreenshot(const uint8_t* pixels);
  // Ends the movie; the recorder writes the frames handed over, then finishes the file.
  void CloseMovie();

 private:
  // What a recording's start hands to the recorder thread.
  struct MovieStartRequest {
    char base[CapturePathBytes];
    CompVars compVars;
    int32_t aviFps;
  };
  static_assert(sizeof(MovieStartRequest) <= RecordPayloadBytes);
  // The open movie (recorder thread only).
  struct Movie {
    int32_t libraryOpen;
    PAVIFILE file;
    PAVISTREAM stream;  // the compressed stream once it exists
    char base[CapturePathBytes];
    char path[CapturePathBytes];  // the current file
    int part;                     // 1 for base.avi, k for base_k.avi
    uint32_t serial;              // of the recording it belongs to
    CompVars compVars;
    MovieTimeline timeline;
    MovieRateEstimate rate;     // the PSP's frame rate, measured over the whole movie
    MovieStreamRate notedRate;  // the rate in the current file's note
  };
  enum class MovieTrouble : int32_t { None, OpenFailed, WriteFailed };
  struct MovieReport {
    MovieTrouble trouble;
    uint32_t serial;
    int32_t step;  // OpenFailed: the failing step of the open
    uint32_t code;
    bool diskFull;
  };
  // Why a movie file could not be opened: the failing step (0 the file, 1 the stream, 2 the
  // codec, 3 the format) and the code the step returned.
  struct MovieOpenFault {
    int32_t step;
    HRESULT code;
  };

  // The recorder thread.
  static void HandleEntry(void* self, const RecordEntry& e);
  void Report(MovieTrouble trouble, int32_t step, uint32_t code, bool diskFull);
  MovieStreamRate CurrentMovieRate() const;
  void ReleaseMovieFile();
  void FinishMovieFile();
  void ReleaseMovieLibrary();
  void WriteNoteOf(const uint8_t* image, uint32_t step);
  void KeepNoteRate();
  bool AbandonMovieFile(MovieOpenFault& fault, int32_t step, HRESULT code);
  bool OpenMovieFile(const uint8_t* image, MovieOpenFault& fault);
  void StartMovie(const MovieStartRequest& request, uint32_t serial);
  bool NextMoviePart();
  void WriteFrame(const uint8_t* pixels, uint32_t number, int64_t arrivalUs);

  // The main thread.
  MovieReport TakeReport();
  bool OpenMovie(const char* base, ErrorReason& why, bool& failed);
  void NoticeLosses();
  void StopWav();
  uint32_t WavMsWritten() const;

  // The recorder thread's queue: the movie frames, the movie's start and stop and the
  // screenshots, in the order the main thread handed them over.
  RecordQueue movieQueue_;
  Movie movie_ = {};  // recorder thread (the main thread's once it has ended)
  // Frames written into the current movie (the recorder thread writes it, zeroes it at
  // each movie's start; the statistics panel reads it).
  std::atomic<uint32_t> framesWritten_{0};
  // The stream format of every movie: the capture image's info header (main thread at
  // Start, then the recorder thread).
  uint8_t imageHeader_[CaptureHeaderBytes] = {};
  // What the recorder met, for the main thread (guarded by reportLock_; written by the
  // recorder thread, taken by the main thread).
  std::mutex reportLock_;
  MovieReport report_ = {};
  // The serial of the last movie whose first file opened (recorder thread writes, main reads).
  std::atomic<uint32_t> openedSerial_{0};
  // The screenshot handed over (written by the main thread until it posts it, then read by
  // the recorder thread until it sets screenshotWritten_).
  uint8_t screenshotImage_[CaptureImageBytes] = {};
  char screenshotFile_[CapturePathBytes] = {};
  std::atomic<int32_t> screenshotWritten_{0};  // 1 written, 2 failed
  int32_t screenshotOutcome_ = 0;  // main thread: the last one's, until it is taken
  MovieCloser closer_;  // the recorder thread hands over; the main thread finishes it

  // The main thread's side of the current movie (which of its frames are kept is the
  // capture sink's).
  uint32_t serial_ = 0;  // of the current recording
  CaptureStateRecord state_ = {};  // the capture requests (main thread)
  CaptureSink captureSink_;
  CaptureNotices notices_;  // main thread
  // The WAV file's writer thread and its writer (the thread's alone while it runs).
  WavWriter wavFile_;
  WavRecorder wavRecorder_;
  uint32_t soundMsLost_ = 0;  // main thread: of the WAV recording that ended last
};

// The recorder: F11's screenshots and F12's recording (the movie and the WAV file beside
// it), their writer threads, the queues the main thread hands them over by, and what they
// report back; also the start-up repairs of movies cut off by a crash. One object, owned by
// the program; its Start and Stop bracket everything recorded. The platform is reached only
// through the ops table given at construction (recorder_win.h has the program's; the unit
// tests give their own). Main thread, except where a field says.
#pragma once
#include <atomic>
#include <cstdint>

#include "capture/capture_files.h"
#include "capture/capture_names.h"
#include "capture/capture_notices.h"
#include "capture/capture_sink.h"
#include "capture/capture_state.h"
#include "capture/movie_closer.h"
#include "capture/movie_file.h"
#include "capture/movie_rate.h"
#include "capture/movie_repairs.h"
#include "capture/movie_timeline.h"
#include "capture/name_finder.h"
#include "capture/record_queue.h"
#include "capture/recorder_stats.h"
#include "capture/wav_file_writer.h"
#include "capture/wav_recorder.h"
#include "common/message_box.h"
#include "common/take_once.h"
#include "settings/setting_data.h"

// Everything of the platform the recorder uses.
struct RecorderOps {
  const MovieFileOps* movie;
  const RiffOps* riff;
  const MovieRepairOps* repairs;
  uint64_t partLimitBytes;  // a movie file ends before this size (MoviePartLimitBytes)
  // Whether a file exists: the names already taken (any thread).
  bool (*fileExists)(const char* path);
  void (*readLocalTime)(LocalTime& time);
  // Whether the capture folder's disk is full (the writer threads ask when a write fails).
  bool (*diskFull)();
  // Writes a screenshot file (the recorder thread); false when it could not be written whole.
  bool (*writeScreenshot)(const uint8_t* image, const char* path);
  uint32_t (*nowMs)();  // a millisecond clock, for how long the notices stay
  void (*printNotice)(int32_t x, int32_t y, const char* line);
};

// What F11 did.
enum class ScreenshotRequest : int32_t {
  Asked,        // the next converted picture is saved, named after State().screenshotBase
  StillPending, // the last one is not saved yet: this press does nothing
};

// What F12 did.
enum class RecordingToggle : int32_t {
  // The recording's names are being found (off the main thread): its movie and its WAV
  // file are asked for in the pass that gets them (RecordingPass).
  Starting,
  Stopped,       // the running recording ends
  Cancelled,     // a start still waiting for its names is dropped: nothing was recorded
  NothingToRecord,  // the movie and the sound switches are both off: F12 does nothing
  NotStarted,    // nothing could be asked for (the writer threads stand still)
};

// The step named when a thread of the recorder cannot be made ("Quovix Error<step>"; the
// steps before them are the picture's texture and the link's threads).
enum class RecorderThreadStep : int32_t {
  Closer = 3, MovieRecorder = 4, WavWriter = 5, Repairs = 6, Names = 7,
};

class Recorder {
 public:
  explicit Recorder(const RecorderOps& ops);
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  ~Recorder() { Stop(); }

  // Start-up: no request, no recording; the writer threads (movie and screenshots; sound),
  // the movie closer and the repairs of cut-off movies. False with why ("Quovix Error<n>",
  // RecorderThreadStep) when a thread cannot be made: nothing of the recorder runs then.
  bool Start(ErrorReason& why);
  // Shutdown: a recording that still runs is ended, everything handed over is written, and
  // every movie file is complete; the repairs end after the file in hand.
  void Stop();

  // A movie or a sound file records, or F12 has asked for one whose names are being found.
  bool IsRecording() const;
  // F11: asks for a screenshot of the next converted picture.
  ScreenshotRequest TakeScreenshot();
  // F12: stops what records, or asks for the names of a new recording (Starting), or drops
  // a start still waiting for them. Without a working sound input (soundInput false) no
  // sound file is started: it would stay empty.
  RecordingToggle ToggleRecording(bool soundInput = true);
  // The screenshot handed over last has been written (saved) or could not be: once each,
  // with its file.
  bool TakeScreenshotOutcome(char (&path)[CapturePathBytes], bool& saved);
  // A recording runs and the recorder has opened its file: "REC" shows from then on.
  bool RecordingFilesOpen();
  // Frames the running movie dropped (its recorder fell behind); 0 while no movie records.
  uint32_t DroppedMovieFrames() const;
  // Once per pass, after the sound pump: a recording whose names have come starts, then
  // what the recorders met (a file that would not open, a write that failed), a screenshot
  // written, and the capture notices. False when the movie could not be started or its file
  // would not open (movieError holds "Movie Error%d (0x%08X)", for the box the program shows).
  bool RecordingPass(ErrorReason& movieError);
  // A file of the recording could not be written (a full disk): the recording stops, its
  // files are finished with what they hold, and the user is told.
  void StopRecordingAfterWriteError(uint32_t code, bool diskFull);
  // Reads the recorder's queue under its lock: once a second, not every pass.
  RecorderFigures ReadRecorderFigures();

  // The capture requests and how the running recording fares.
  const CaptureStateRecord& State() const { return state_; }
  const CaptureNotices& Notices() const { return notices_; }
  // Where the video hands each pass's picture (screenshots and movie frames).
  CaptureSink& Sink() { return captureSink_; }
  // Where the sound pump hands its buffers for the WAV file.
  SoundSink WavSink() { return wavRecorder_.Sink(); }

  // Hands the capture pixels of frame `number` to the recorder, with when the link handed
  // the frame over (arrivalUs, microseconds of the steady clock), from which the movie's
  // rate is measured; a frame that finds the recorder's queue full is dropped (counted in
  // droppedFrames). Which frames the movie keeps is the capture sink's choice.
  void WriteMovieFrame(const uint8_t* pixels, uint32_t number, int64_t arrivalUs);
  // The queue's room for the next movie frame (nullptr when the queue is full or no movie
  // records): a frame converted into it is queued without a copy by WriteMovieFrame.
  uint8_t* MovieFrameRoom();
  // Hands the pending screenshot's pixels to the recorder; false when it cannot take it now.
  bool HandOverScreenshot(const uint8_t* pixels);
  // Ends the movie; the recorder writes the frames handed over, then finishes the file.
  void CloseMovie();

  // The threads, public for tests that make a start fail.
  RecordQueue& MovieQueue() { return movieQueue_; }
  NameFinder& Names() { return names_; }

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
    bool libraryOpen;
    void* file;  // the current file, nullptr when none is open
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

  // The recorder thread.
  static void HandleEntry(void* self, const RecordEntry& e);
  void Report(MovieTrouble trouble, int32_t step, uint32_t code, bool diskFull);
  MovieStreamRate CurrentMovieRate() const;
  void FinishMovieFile();
  void EndMovie();
  void KeepNoteRate();
  bool OpenMovieFile(MovieOpenFault& fault);
  void StartMovie(const MovieStartRequest& request, uint32_t serial);
  bool NextMoviePart();
  void WriteFrame(const uint8_t* pixels, uint32_t number, int64_t arrivalUs);

  // The main thread.
  enum class MovieAsk : int32_t {
    Asked,    // the recorder thread opens the file
    Refused,  // no recorder thread, or F12 pressed dozens of times while it stood still
    Failed,   // no room for the frames' queue: why says so, for the user
  };
  MovieAsk OpenMovie(const char* base, ErrorReason& why);
  bool BeginRecording(const char* base, ErrorReason& movieError);
  void NoticeLosses();
  void StopWav();
  uint32_t WavMsWritten() const;

  const RecorderOps& ops_;
  bool started_ = false;  // between a good Start and Stop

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
  // What the recorder met (the recorder thread puts, the main thread takes).
  LockedTakeOnce<MovieReport> report_;
  // The serial of the last movie whose first file opened (recorder thread writes, main reads).
  std::atomic<uint32_t> openedSerial_{0};
  // The screenshot handed over (written by the main thread until it posts it, then read by
  // the recorder thread until it sets screenshotWritten_).
  uint8_t screenshotImage_[CaptureImageBytes] = {};
  char screenshotBase_[CapturePathBytes] = {};
  char screenshotFile_[CapturePathBytes] = {};  // chosen by the recorder thread
  std::atomic<int32_t> screenshotWritten_{0};  // 1 written, 2 failed
  int32_t screenshotOutcome_ = 0;  // main thread: the last one's, until it is taken
  MovieCloser closer_;  // the recorder thread hands over; the main thread starts and stops it
  MovieRepairs repairs_;
  NameFinder names_;    // the recordings' names, found off the main thread

  // The main thread's side of the current movie (which of its frames are kept is the
  // capture sink's).
  uint32_t serial_ = 0;  // of the current recording
  // F12 asked for the names of a recording that starts when they come, with what it starts.
  bool startPending_ = false;
  bool pendingMovie_ = false;
  bool pendingSound_ = false;
  CaptureStateRecord state_ = {};  // the capture requests (main thread)
  CaptureSink captureSink_;
  CaptureNotices notices_ = {};  // main thread
  // The WAV file's writer thread and its writer (the thread's alone while it runs).
  WavWriter wavFile_;
  WavRecorder wavRecorder_;
  uint32_t soundMsLost_ = 0;  // main thread: of the WAV recording that ended last
};

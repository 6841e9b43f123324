// The recorder (recorder.h): F12 recording, the movie and the WAV file beside it, and the
// hand-over of F11 screenshots.
#include "capture/recorder.h"

#include <cstdio>
#include <cstring>

#include "capture/screenshot.h"

namespace {

// The recorder thread: writes the movie frames, opens, splits and finishes the movie files,
// and writes the screenshots, in the order the main thread handed them over (movieQueue_).
// Frames wait in a queue that holds a second of frames at the highest rate; a frame that
// finds it full is dropped by the main thread, and its position stays empty.
constexpr int32_t MovieQueueFrames = 60;
// A frame's block: its pixels, then when it reached the PC (the link's hand-off time, from
// which the recorder measures the movie's rate).
constexpr uint32_t MovieFrameBlockBytes = CapturePixelBytes + sizeof(int64_t);

enum : int32_t { StartEntry = 1, FrameEntry = 2, StopEntry = 3, ScreenshotEntry = 4 };

constexpr char ErrorPart[] = "Movie";  // the part named in a movie's error box

}  // namespace

Recorder::Recorder(const RecorderOps& ops)
    : ops_(ops),
      names_(ops.fileExists),
      captureSink_(state_, {this,
                            [](void* self, const uint8_t* pixels) {
                              return static_cast<Recorder*>(self)->HandOverScreenshot(pixels);
                            },
                            [](void* self, const CapturedPicture& picture) {
                              static_cast<Recorder*>(self)->WriteMovieFrame(
                                  picture.pixels, picture.frameNumber, picture.arrivedUs);
                            },
                            [](void* self) {
                              return static_cast<Recorder*>(self)->MovieFrameRoom();
                            }}),
      wavFile_{ops.riff},
      wavRecorder_(wavFile_, ops.diskFull) {}

// The recorder thread.

void Recorder::Report(MovieTrouble trouble, int32_t step, uint32_t code, bool diskFull) {
  report_.Put({trouble, movie_.serial, step, code, diskFull});
}

// The rate the movie's files are finished with: the measured one, 60 / step until then.
MovieStreamRate Recorder::CurrentMovieRate() const {
  return MeasuredMovieRate(movie_.rate, movie_.timeline.step);
}

// Ends the current file without waiting for it: the closer completes it (or this thread,
// when the closer does not run). Every file of a movie ends here, on the recorder thread: at
// a split, at the stop, after a failed write.
void Recorder::FinishMovieFile() {
  if (movie_.file && !closer_.Queue(movie_.file, movie_.path, CurrentMovieRate()))
    ops_.movie->complete(movie_.file, movie_.path, CurrentMovieRate());
  movie_.file = nullptr;
}

// Ends the movie: its last file goes to the closer, and the library is closed on this thread
// (the closer holds the library itself while it works).
void Recorder::EndMovie() {
  FinishMovieFile();
  if (movie_.libraryOpen) ops_.movie->closeLibrary();
  movie_.libraryOpen = false;
}

// Now and then the note takes the newest measured rate, so that a movie repaired after a
// crash gets the rate known shortly before (MovieRateNoteDue says when). Only the rate is
// rewritten, in place: a note whose rewrite fails (a full disk) or is cut short keeps the
// rate it had.
void Recorder::KeepNoteRate() {
  if (!MovieRateNoteDue(movie_.rate)) return;
  const MovieStreamRate rate = CurrentMovieRate();
  if (rate == movie_.notedRate || !ops_.movie->updateNoteRate(movie_.path, rate)) return;
  movie_.notedRate = rate;
}

// Opens movie_.path with one video stream in the chosen codec; false with the fault, and
// then nothing stays open and no file is left.
bool Recorder::OpenMovieFile(MovieOpenFault& fault) {
  const MovieFileFormat format = {movie_.compVars, movie_.timeline.step, imageHeader_ + 14,
                                  CurrentMovieRate()};
  movie_.file = ops_.movie->open(movie_.path, format, fault);
  if (!movie_.file) return false;
  movie_.notedRate = format.noteRate;
  return true;
}

// Opens the first file of a movie; on failure nothing stays open, and the main thread is told.
void Recorder::StartMovie(const MovieStartRequest& request, uint32_t serial) {
  if (movie_.libraryOpen) EndMovie();  // a stop that never came (cannot happen)
  ops_.movie->openLibrary();
  movie_.libraryOpen = true;
  movie_.serial = serial;
  movie_.compVars = request.compVars;
  std::snprintf(movie_.base, sizeof movie_.base, "%s", request.base);
  movie_.part = MoviePartPath(movie_.path, movie_.base, 1, ops_.fileExists);
  StartMovieTimeline(movie_.timeline, request.aviFps, ops_.partLimitBytes);
  StartMovieRate(movie_.rate);
  MovieOpenFault fault = {};
  if (!OpenMovieFile(fault)) {
    EndMovie();
    Report(MovieTrouble::OpenFailed, fault.step, fault.code, false);
    return;
  }
  openedSerial_.store(serial);
}

// Ends the current file and goes on in the next part; false when the next file cannot be
// opened, which ends the movie. The full file is completed by the closer while frames go
// on into the next one.
bool Recorder::NextMoviePart() {
  FinishMovieFile();
  movie_.part = MoviePartPath(movie_.path, movie_.base, movie_.part + 1, ops_.fileExists);
  MovieOpenFault fault = {};
  if (OpenMovieFile(fault)) return true;
  EndMovie();
  Report(MovieTrouble::OpenFailed, fault.step, fault.code, false);
  return false;
}

void Recorder::WriteFrame(const uint8_t* pixels, uint32_t number, int64_t arrivalUs) {
  if (!movie_.file) return;  // no movie, or it has ended after an error
  MovieRateFrame(movie_.rate, number, arrivalUs);
  const MovieFrameSlot slot = NextMovieFrame(movie_.timeline, number);
  if (!slot.write) return;
  if (slot.newPart && !NextMoviePart()) return;
  uint32_t bytes = 0;
  const uint32_t failed = ops_.movie->write(movie_.file, slot.position, pixels, bytes);
  if (failed) {
    // The movie ends with what it holds; the main thread stops the recording.
    EndMovie();
    Report(MovieTrouble::WriteFailed, 0, failed, ops_.diskFull());
    return;
  }
  MovieFrameWritten(movie_.timeline, bytes > 0 ? bytes : CapturePixelBytes);
  framesWritten_.store(framesWritten_.load() + 1);
  KeepNoteRate();
}

void Recorder::HandleEntry(void* self, const RecordEntry& e) {
  Recorder& r = *static_cast<Recorder*>(self);
  switch (e.kind) {
    case StartEntry: {
      MovieStartRequest request;
      std::memcpy(&request, e.payload, sizeof request);
      request.base[CapturePathBytes - 1] = '\0';
      r.framesWritten_.store(0);
      r.StartMovie(request, e.value);
      break;
    }
    case FrameEntry: {
      int64_t arrivalUs;
      std::memcpy(&arrivalUs, e.block + CapturePixelBytes, sizeof arrivalUs);
      r.WriteFrame(e.block, e.value, arrivalUs);
      break;
    }
    case StopEntry:
      if (r.movie_.libraryOpen && r.movie_.serial == e.value) r.EndMovie();
      break;
    case ScreenshotEntry:
      // Named here, where waiting on the folder holds up no pass; the main thread reads the
      // name once screenshotWritten_ is set.
      MakeScreenshotName(r.screenshotFile_, r.screenshotBase_, r.ops_.fileExists);
      r.screenshotWritten_.store(r.ops_.writeScreenshot(r.screenshotImage_, r.screenshotFile_)
                                     ? 1 : 2);
      break;
    default: break;
  }
}

// The main thread.

// Asks the recorder for a movie at base.
Recorder::MovieAsk Recorder::OpenMovie(const char* base, ErrorReason& why) {
  MovieStartRequest request = {};
  std::snprintf(request.base, sizeof request.base, "%s", base);
  request.compVars = SettingData.aviCompVars;
  request.aviFps = SettingData.aviFps;
  if (!movieQueue_.Reserve(MovieQueueFrames, MovieFrameBlockBytes)) {
    why = {ErrorPart, 0, 0x8007000Eu};  // E_OUTOFMEMORY: no room for the frames' queue
    return MovieAsk::Failed;
  }
  if (!movieQueue_.PostCommand(StartEntry, serial_ + 1, &request, sizeof request))
    return MovieAsk::Refused;
  serial_ = serial_ + 1;
  captureSink_.MovieStarted(MovieStep(SettingData.aviFps));
  state_.droppedFrames = 0;
  return MovieAsk::Asked;
}

// The frames a recording lost and the sound it lost, on the notice line once it has ended.
void Recorder::NoticeLosses() {
  NoticeRecordingLosses(notices_, state_.droppedFrames, soundMsLost_);
}

void Recorder::StopWav() {
  soundMsLost_ = wavRecorder_.StopRecording();
  state_.wavRecording = 0;
}

uint32_t Recorder::WavMsWritten() const {
  return uint32_t(uint64_t(wavRecorder_.BuffersWritten()) * 1000 / 30);
}

bool Recorder::IsRecording() const {
  return state_.aviRecording == 1 || state_.wavRecording == 1 || startPending_;
}

bool Recorder::RecordingFilesOpen() {
  return (state_.aviRecording && openedSerial_.load() == serial_) ||
         (state_.wavRecording && wavRecorder_.FileOpen());
}

uint32_t Recorder::DroppedMovieFrames() const {
  return state_.aviRecording ? state_.droppedFrames : 0;
}

void Recorder::WriteMovieFrame(const uint8_t* pixels, uint32_t number, int64_t arrivalUs) {
  if (!state_.aviRecording) return;
  uint8_t* block = movieQueue_.BeginBlock();
  if (!block) {
    state_.droppedFrames++;  // the recorder is a second behind: the position stays empty
    return;
  }
  // Converted straight into the block (MovieFrameRoom gave it) or into the video's buffer.
  if (pixels != block) std::memcpy(block, pixels, CapturePixelBytes);
  std::memcpy(block + CapturePixelBytes, &arrivalUs, sizeof arrivalUs);
  movieQueue_.CommitBlock(FrameEntry, number);
}

uint8_t* Recorder::MovieFrameRoom() {
  // Until it is committed the same block is given again.
  return state_.aviRecording ? movieQueue_.BeginBlock() : nullptr;
}

bool Recorder::HandOverScreenshot(const uint8_t* pixels) {
  if (state_.screenshotWriting) return false;
  std::memcpy(screenshotImage_ + CaptureHeaderBytes, pixels, CapturePixelBytes);
  std::memcpy(screenshotBase_, state_.screenshotBase, sizeof screenshotBase_);
  screenshotWritten_.store(0);
  if (!movieQueue_.PostCommand(ScreenshotEntry, 0)) return false;
  state_.screenshotWriting = 1;
  return true;
}

void Recorder::StopRecordingAfterWriteError(uint32_t code, bool diskFull) {
  if (state_.aviRecording) CloseMovie();
  if (state_.wavRecording) StopWav();
  NoticeWriteError(notices_, diskFull, code);
  NoticeLosses();
}

bool Recorder::RecordingPass(ErrorReason& movieError) {
  bool movieFailed = false;
  char base[CapturePathBytes];
  if (startPending_ && names_.TakeRecordingBase(base)) {
    startPending_ = false;
    movieFailed = !BeginRecording(base, movieError);
  }
  MovieReport r;
  if (report_.Take(r) && r.serial == serial_ && state_.aviRecording) {
    if (r.trouble == MovieTrouble::OpenFailed) {
      // As a start that failed: no "REC" for the movie, and the next F12 tries again.
      state_.aviRecording = 0;
      movieError = {ErrorPart, int(r.step), r.code};
      movieFailed = true;
    } else if (r.trouble == MovieTrouble::WriteFailed) {
      StopRecordingAfterWriteError(r.code, r.diskFull);
    }
  }
  WavReport w;
  if (state_.wavRecording && wavRecorder_.TakeReport(w)) {
    if (w.openFailed) StopWav();  // no file, no "REC"
    else StopRecordingAfterWriteError(w.code, w.diskFull);
  }
  if (state_.screenshotWriting && screenshotWritten_.load()) {
    state_.screenshotWriting = 0;
    screenshotOutcome_ = screenshotWritten_.load();
  }
  const uint32_t now = ops_.nowMs();
  RepairedFiles repaired;
  if (repairs_.TakeReport(repaired)) NoticeRepairs(notices_, repaired, now);
  PrintCaptureNotices(notices_, now, ops_.printNotice);
  return !movieFailed;
}

RecorderFigures Recorder::ReadRecorderFigures() {
  RecorderFigures f;
  f.movie = state_.aviRecording != 0;
  f.sound = state_.wavRecording != 0;
  if (f.movie) {
    f.framesWritten = framesWritten_.load();
    f.framesDropped = state_.droppedFrames;
    f.queuedFrames = movieQueue_.QueuedBlocks();
    f.queueCapacity = movieQueue_.BlockCapacity();
  }
  if (f.sound) f.soundMsWritten = WavMsWritten();
  return f;
}

void Recorder::CloseMovie() {
  if (state_.aviRecording) movieQueue_.PostCommand(StopEntry, serial_);
  state_.aviRecording = 0;
}

bool Recorder::Start(ErrorReason& why) {
  state_ = CaptureStateRecord{};  // no request, no recording
  notices_ = CaptureNotices{};
  InitCaptureImage(imageHeader_);
  InitCaptureImage(screenshotImage_);  // the pixels after it come with each screenshot
  // Each thread that cannot be made undoes what started before it; the box ("Quovix
  // Error<step>", as every thread of the program) names it by RecorderThreadStep.
  const auto failed = [&](RecorderThreadStep step) {
    why.step = int(step);
    return false;
  };
  startPending_ = false;
  if (!closer_.Start(*ops_.movie, why)) return failed(RecorderThreadStep::Closer);
  if (!movieQueue_.Start(HandleEntry, this, why)) {
    closer_.Stop();
    return failed(RecorderThreadStep::MovieRecorder);
  }
  if (!wavRecorder_.Start(why)) {
    movieQueue_.Stop();
    closer_.Stop();
    return failed(RecorderThreadStep::WavWriter);
  }
  // Movies cut off by a crash, listed before any recording of this run adds a note.
  if (!repairs_.Start(*ops_.repairs, why)) {
    wavRecorder_.Stop();
    movieQueue_.Stop();
    closer_.Stop();
    return failed(RecorderThreadStep::Repairs);
  }
  if (!names_.Start(why)) {
    repairs_.Stop();
    wavRecorder_.Stop();
    movieQueue_.Stop();
    closer_.Stop();
    return failed(RecorderThreadStep::Names);
  }
  started_ = true;
  return true;
}

void Recorder::Stop() {
  if (!started_) return;
  started_ = false;
  startPending_ = false;  // a recording whose names never came has recorded nothing
  names_.Stop();
  if (state_.aviRecording) CloseMovie();
  if (state_.wavRecording) StopWav();
  movieQueue_.Stop();  // every frame handed over is written, and the last file handed on
  wavRecorder_.Stop();
  // The writer has ended: a movie its stop never reached ends here.
  if (movie_.libraryOpen) EndMovie();
  closer_.Stop();  // every file of every movie complete
  repairs_.Stop();
}

ScreenshotRequest Recorder::TakeScreenshot() {
  return ::TakeScreenshot(state_, ops_.readLocalTime)
             ? ScreenshotRequest::Asked
             : ScreenshotRequest::StillPending;
}

bool Recorder::TakeScreenshotOutcome(char (&path)[CapturePathBytes], bool& saved) {
  if (!screenshotOutcome_) return false;
  std::memcpy(path, screenshotFile_, sizeof path);  // the recorder thread is done with it
  saved = screenshotOutcome_ == 1;
  screenshotOutcome_ = 0;
  return true;
}

RecordingToggle Recorder::ToggleRecording(bool soundInput) {
  if (!SettingData.aviEnable && !SettingData.wavEnable) return RecordingToggle::NothingToRecord;
  if (!started_) return RecordingToggle::NotStarted;
  if (startPending_) {
    // Pressed again before the names came (a fraction of a second, or a slow folder): as
    // if the first press had not been, with no file made.
    names_.Cancel();
    startPending_ = false;
    return RecordingToggle::Cancelled;
  }
  const bool startMovie = SettingData.aviEnable && !state_.aviRecording;
  const bool startSound = SettingData.wavEnable && soundInput && !state_.wavRecording;
  const bool stopping = (SettingData.aviEnable && state_.aviRecording) ||
                        (SettingData.wavEnable && state_.wavRecording);
  if (SettingData.aviEnable && state_.aviRecording) CloseMovie();
  if (SettingData.wavEnable && state_.wavRecording) StopWav();
  if (!startMovie && !startSound) {
    if (!stopping) return RecordingToggle::NotStarted;
    NoticeLosses();
    return RecordingToggle::Stopped;
  }
  ClearWriteError(notices_);
  // One base for both files; a second recording within the same second gets its own.
  LocalTime now;
  ops_.readLocalTime(now);
  char timeBase[CapturePathBytes];
  FormatCaptureBase(timeBase, now);
  names_.RequestRecordingBase(timeBase);
  startPending_ = true;
  pendingMovie_ = startMovie;
  pendingSound_ = startSound;
  return RecordingToggle::Starting;
}

// The names have come: the movie and the WAV file F12 asked for start under base. False when
// the movie could not be asked for (the sound's file starts all the same).
bool Recorder::BeginRecording(const char* base, ErrorReason& movieError) {
  MovieAsk movie = MovieAsk::Asked;
  if (pendingMovie_) {
    movie = OpenMovie(base, movieError);
    state_.aviRecording = movie == MovieAsk::Asked ? 1 : 0;
  }
  if (pendingSound_) {
    soundMsLost_ = 0;
    state_.wavRecording = wavRecorder_.StartRecording(base) ? 1 : 0;
  }
  return movie != MovieAsk::Failed;
}

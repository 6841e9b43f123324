// The recorder (recorder_win.h): F12 recording, the AVI movie through Video for Windows and
// the WAV file beside it, and the hand-over of F11 screenshots.
#include <windows.h>
#include <vfw.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "capture/capture_names.h"
#include "capture/capture_notices_win.h"
#include "capture/movie_repair_win.h"
#include "capture/recorder_win.h"
#include "capture/screenshot.h"
#include "capture/wav_file_win.h"

// The settings record keeps the compressor choice as the platform's COMPVARS.
static_assert(sizeof(CompVars) == sizeof(COMPVARS));
static_assert(offsetof(CompVars, cbSize) == offsetof(COMPVARS, cbSize));
static_assert(offsetof(CompVars, dwFlags) == offsetof(COMPVARS, dwFlags));
static_assert(offsetof(CompVars, hic) == offsetof(COMPVARS, hic));
static_assert(offsetof(CompVars, fccType) == offsetof(COMPVARS, fccType));
static_assert(offsetof(CompVars, fccHandler) == offsetof(COMPVARS, fccHandler));
static_assert(offsetof(CompVars, lpbiIn) == offsetof(COMPVARS, lpbiIn));
static_assert(offsetof(CompVars, lpbiOut) == offsetof(COMPVARS, lpbiOut));
static_assert(offsetof(CompVars, lpBitsOut) == offsetof(COMPVARS, lpBitsOut));
static_assert(offsetof(CompVars, lpBitsPrev) == offsetof(COMPVARS, lpBitsPrev));
static_assert(offsetof(CompVars, lFrame) == offsetof(COMPVARS, lFrame));
static_assert(offsetof(CompVars, lKey) == offsetof(COMPVARS, lKey));
static_assert(offsetof(CompVars, lDataRate) == offsetof(COMPVARS, lDataRate));
static_assert(offsetof(CompVars, lQ) == offsetof(COMPVARS, lQ));
static_assert(offsetof(CompVars, lKeyCount) == offsetof(COMPVARS, lKeyCount));
static_assert(offsetof(CompVars, lpState) == offsetof(COMPVARS, lpState));
static_assert(offsetof(CompVars, cbState) == offsetof(COMPVARS, cbState));
static_assert(FourCcDib == mmioFOURCC('D', 'I', 'B', ' '));

namespace {

constexpr UINT AviCreateMode = OF_WRITE | OF_CREATE;  // 0x1001: replaces a file of that name

#ifdef QUOVIX_SPLIT_TEST_LIMIT_BYTES
// quovix_split_test.exe, a test build: its files end after a few seconds, so that the system
// tests can record across several file splits.
constexpr uint64_t PartLimitBytes = QUOVIX_SPLIT_TEST_LIMIT_BYTES;
#else
constexpr uint64_t PartLimitBytes = MoviePartLimitBytes;
#endif

// The recorder thread: writes the movie frames, opens, splits and finishes the movie files,
// and writes the screenshots, in the order the main thread handed them over (movieQueue_).
// Frames wait in a queue that holds a second of frames at the highest rate; a frame that
// finds it full is dropped by the main thread, and its position stays empty.
constexpr int32_t MovieQueueFrames = 60;
// A frame's block: its pixels, then when it reached the PC (the link's hand-off time, from
// which the recorder measures the movie's rate).
constexpr uint32_t MovieFrameBlockBytes = CapturePixelBytes + sizeof(int64_t);

enum : int32_t { StartEntry = 1, FrameEntry = 2, StopEntry = 3, ScreenshotEntry = 4 };

// Releases a file's stream and the file, which completes it, then writes the rate into its
// headers; a file that the writer could not complete (a full disk) is made whole from what
// it holds, and its note goes.
void CompleteMovieFile(PAVISTREAM stream, PAVIFILE file, const char* path, MovieStreamRate rate) {
#ifdef QUOVIX_SPLIT_TEST_CLOSE_DELAY_MS
  // The test build: completing a file takes longer than for a full 2 GB one, so that a
  // completion that held the recorder would fill its queue and cost a run of frames.
  Sleep(QUOVIX_SPLIT_TEST_CLOSE_DELAY_MS);
#endif
  if (stream) AVIStreamRelease(stream);
  if (file) AVIFileRelease(file);
  FinishMovieNote(path, rate);
}

constexpr char ErrorPart[] = "Movie";  // the part named in its error box

}  // namespace

// The movie closer.

DWORD WINAPI MovieCloser::Run(void* self) {
  MovieCloser& c = *static_cast<MovieCloser*>(self);
  AVIFileInit();  // the library stays initialised on this thread while it releases
  for (;;) {
    WaitForSingleObject(c.queued_, INFINITE);
    EnterCriticalSection(&c.lock_);
    if (c.count_ == 0 && c.stopping_) {
      LeaveCriticalSection(&c.lock_);
      break;
    }
    const Item& item = c.items_[c.head_];  // its slot stays taken until count_ goes down
    LeaveCriticalSection(&c.lock_);
    CompleteMovieFile(item.stream, item.file, item.path, item.rate);
    EnterCriticalSection(&c.lock_);
    c.head_ = (c.head_ + 1) % Slots;
    c.count_--;
    LeaveCriticalSection(&c.lock_);
    SetEvent(c.released_);
  }
  AVIFileExit();
  return 0;
}

bool MovieCloser::Start() {
  if (started_) return thread_ != nullptr;
  started_ = true;
  InitializeCriticalSection(&lock_);
  queued_ = CreateSemaphoreA(nullptr, 0, Slots + 1, nullptr);
  released_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (queued_ && released_) thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  return thread_ != nullptr;
}

int MovieCloser::Pending() {
  EnterCriticalSection(&lock_);
  const int n = count_;
  LeaveCriticalSection(&lock_);
  return n;
}

bool MovieCloser::Queue(PAVISTREAM stream, PAVIFILE file, const char* path,
                        MovieStreamRate rate) {
  if (!Start()) return false;
  while (Pending() == Slots) WaitForSingleObject(released_, INFINITE);
  EnterCriticalSection(&lock_);
  Item& item = items_[(head_ + count_) % Slots];
  item.stream = stream;
  item.file = file;
  lstrcpynA(item.path, path, sizeof item.path);
  item.rate = rate;
  count_++;
  LeaveCriticalSection(&lock_);
  ReleaseSemaphore(queued_, 1, nullptr);
  return true;
}

void MovieCloser::Finish() {
  if (!thread_) return;
  EnterCriticalSection(&lock_);
  stopping_ = true;
  LeaveCriticalSection(&lock_);
  ReleaseSemaphore(queued_, 1, nullptr);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  started_ = false;
  stopping_ = false;
  CloseHandle(queued_);
  CloseHandle(released_);
  DeleteCriticalSection(&lock_);
}

// The recorder thread, from here to the main thread's part below.

Recorder::Recorder()
    : captureSink_(state_, {this,
                    [](void* self, const uint8_t* pixels) {
                      return static_cast<Recorder*>(self)->HandOverScreenshot(pixels);
                    },
                    [](void* self, const CapturedPicture& picture) {
                      static_cast<Recorder*>(self)->WriteMovieFrame(
                          picture.pixels, picture.frameNumber, picture.arrivedUs);
                    }}),
      wavFile_{&MmioRiffOps},
      wavRecorder_(wavFile_, RecordingDiskFull) {}

void Recorder::Report(MovieTrouble trouble, int32_t step, uint32_t code, bool diskFull) {
  std::lock_guard<std::mutex> hold(reportLock_);
  report_ = {trouble, movie_.serial, step, code, diskFull};
}

Recorder::MovieReport Recorder::TakeReport() {
  std::lock_guard<std::mutex> hold(reportLock_);
  const MovieReport r = report_;
  report_.trouble = MovieTrouble::None;
  return r;
}

// The rate the movie's files are finished with: the measured one, 60 / step until then.
MovieStreamRate Recorder::CurrentMovieRate() const {
  return MeasuredMovieRate(movie_.rate, movie_.timeline.step);
}

// Releases the streams and the file now; the file is complete once released.
void Recorder::ReleaseMovieFile() {
  if (movie_.stream || movie_.file)
    CompleteMovieFile(movie_.stream, movie_.file, movie_.path, CurrentMovieRate());
  movie_.stream = nullptr;
  movie_.file = nullptr;
}

// Ends the current file without waiting for it: the closer completes it. Every file of a
// movie ends here, on the recorder thread: at a split, at the stop, after a failed write.
void Recorder::FinishMovieFile() {
  if ((movie_.stream || movie_.file) &&
      !closer_.Queue(movie_.stream, movie_.file, movie_.path, CurrentMovieRate()))
    ReleaseMovieFile();
  movie_.stream = nullptr;
  movie_.file = nullptr;
}

// Ends the movie: its last file goes to the closer, and the library is closed on this thread
// (the closer holds an initialisation of its own while it works).
void Recorder::ReleaseMovieLibrary() {
  FinishMovieFile();
  if (movie_.libraryOpen) AVIFileExit();
  movie_.libraryOpen = 0;
}

// The note beside the file, with what its headers need should it be cut off: the stream
// header and the format as the compressor gives them, and the rate measured so far.
void Recorder::WriteNoteOf(const uint8_t* image, uint32_t step) {
  MovieNote note = {};
  AVISTREAMINFOA info = {};
  if (AVIStreamInfoA(movie_.stream, &info, sizeof info) == AVIERR_OK && info.dwScale > 0 &&
      info.dwRate > 0) {
    note.fccHandler = info.fccHandler;
    note.scale = info.dwScale;
    note.rate = info.dwRate;
    note.quality = info.dwQuality;
    note.suggestedBufferSize = info.dwSuggestedBufferSize;
  } else {
    note.fccHandler = FourCcDib;
    note.scale = 1;
    note.rate = MovieRate(step);
  }
  note.width = PspWidth;
  note.height = PspHeight;
  LONG formatBytes = LONG(sizeof note.format);
  if (AVIStreamReadFormat(movie_.stream, 0, note.format, &formatBytes) == AVIERR_OK &&
      formatBytes >= LONG(sizeof(BITMAPINFOHEADER)) && formatBytes <= LONG(sizeof note.format)) {
    note.formatBytes = uint32_t(formatBytes);
  } else {
    note.formatBytes = sizeof(BITMAPINFOHEADER);
    std::memcpy(note.format, image + 14, sizeof(BITMAPINFOHEADER));
  }
  const MovieStreamRate rate = CurrentMovieRate();
  note.rate = rate.rate;
  note.scale = rate.scale;
  movie_.notedRate = rate;
  WriteMovieNote(movie_.path, note);
}

// Now and then the note takes the newest measured rate, so that a movie repaired after a
// crash gets the rate known shortly before (MovieRateNoteDue says when). Only the rate is
// rewritten, in place: a note whose rewrite fails (a full disk) or is cut short keeps the
// rate it had.
void Recorder::KeepNoteRate() {
  if (!MovieRateNoteDue(movie_.rate)) return;
  const MovieStreamRate rate = CurrentMovieRate();
  if (rate == movie_.notedRate || !UpdateMovieNoteRate(movie_.path, rate)) return;
  movie_.notedRate = rate;
}

// A step after the file's own open failed: nothing stays open and no file is left.
bool Recorder::AbandonMovieFile(MovieOpenFault& fault, int32_t step, HRESULT code) {
  fault = {step, code};
  ReleaseMovieFile();
  DeleteFileA(movie_.path);  // a fresh name: only our own empty file is removed
  return false;
}

// Opens movie_.path with one video stream in the chosen codec; false with the fault, and
// then nothing stays open and no file is left.
bool Recorder::OpenMovieFile(const uint8_t* image, MovieOpenFault& fault) {
  const uint32_t step = movie_.timeline.step;
  HRESULT code = AVIFileOpenA(&movie_.file, movie_.path, AviCreateMode, nullptr);
  if (code != AVIERR_OK) {
    movie_.file = nullptr;
    fault = {0, code};
    return false;
  }

  AVISTREAMINFOA info = {};
  info.fccType = streamtypeVIDEO;
  info.fccHandler = FourCcDib;
  info.dwScale = 1;
  info.dwRate = MovieRate(step);
  info.dwSuggestedBufferSize = CapturePixelBytes;
  SetRect(&info.rcFrame, 0, 0, PspWidth, PspHeight);
  PAVISTREAM raw = nullptr;
  code = AVIFileCreateStreamA(movie_.file, &raw, &info);
  if (code != AVIERR_OK) return AbandonMovieFile(fault, 1, code);

  const CompVars& cv = movie_.compVars;
  AVICOMPRESSOPTIONS options = {};
  options.fccType = streamtypeVIDEO;
  options.fccHandler = cv.fccHandler;
  options.dwKeyFrameEvery = DWORD(cv.lKey);
  options.dwQuality = DWORD(cv.lQ);
  options.dwBytesPerSecond = DWORD(cv.lDataRate);
  options.dwFlags = CompressOptionFlags(cv.lKey, cv.lDataRate);
  // Codec state exists only as this run's chooser left it (loading clears it).
  if (cv.lpState && cv.cbState > 0) {
    options.lpParms = cv.lpState;
    options.cbParms = DWORD(cv.cbState);
  }
  code = AVIMakeCompressedStream(&movie_.stream, raw, &options, nullptr);
  AVIStreamRelease(raw);  // the compressed stream holds its own reference
  if (code != AVIERR_OK) {
    movie_.stream = nullptr;
    return AbandonMovieFile(fault, 2, code);
  }

  code = AVIStreamSetFormat(movie_.stream, 0, const_cast<uint8_t*>(image) + 14,
                            sizeof(BITMAPINFOHEADER));
  if (code != AVIERR_OK) return AbandonMovieFile(fault, 3, code);
  WriteNoteOf(image, step);
  return true;
}

// Opens the first file of a movie; on failure nothing stays open, and the main thread is told.
void Recorder::StartMovie(const MovieStartRequest& request, uint32_t serial) {
  if (movie_.libraryOpen) ReleaseMovieLibrary();  // a stop that never came (cannot happen)
  AVIFileInit();
  movie_.libraryOpen = 1;
  movie_.serial = serial;
  movie_.compVars = request.compVars;
  std::snprintf(movie_.base, sizeof movie_.base, "%s", request.base);
  movie_.part = MoviePartPath(movie_.path, movie_.base, 1);
  StartMovieTimeline(movie_.timeline, request.aviFps, PartLimitBytes);
  StartMovieRate(movie_.rate);
  MovieOpenFault fault = {};
  if (!OpenMovieFile(imageHeader_, fault)) {
    ReleaseMovieLibrary();
    Report(MovieTrouble::OpenFailed, fault.step, uint32_t(fault.code), false);
    return;
  }
  openedSerial_.store(serial);
}

// Ends the current file and goes on in the next part; false when the next file cannot be
// opened, which ends the movie. The full file is completed by the closer while frames go
// on into the next one.
bool Recorder::NextMoviePart() {
  FinishMovieFile();
  movie_.part = MoviePartPath(movie_.path, movie_.base, movie_.part + 1);
  MovieOpenFault fault = {};
  if (OpenMovieFile(imageHeader_, fault)) return true;
  ReleaseMovieLibrary();
  Report(MovieTrouble::OpenFailed, fault.step, uint32_t(fault.code), false);
  return false;
}

void Recorder::WriteFrame(const uint8_t* pixels, uint32_t number, int64_t arrivalUs) {
  if (!movie_.stream) return;  // no movie, or it has ended after an error
  MovieRateFrame(movie_.rate, number, arrivalUs);
  const MovieFrameSlot slot = NextMovieFrame(movie_.timeline, number);
  if (!slot.write) return;
  if (slot.newPart && !NextMoviePart()) return;
  LONG bytes = 0;
  const HRESULT written = AVIStreamWrite(movie_.stream, LONG(slot.position), 1,
                                         const_cast<uint8_t*>(pixels), CapturePixelBytes,
                                         AVIIF_KEYFRAME, nullptr, &bytes);
  if (written != AVIERR_OK) {
    // The movie ends with what it holds; the main thread stops the recording.
    ReleaseMovieLibrary();
    Report(MovieTrouble::WriteFailed, 0, uint32_t(written), RecordingDiskFull());
    return;
  }
  MovieFrameWritten(movie_.timeline, bytes > 0 ? uint32_t(bytes) : CapturePixelBytes);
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
      if (r.movie_.libraryOpen && r.movie_.serial == e.value) r.ReleaseMovieLibrary();
      break;
    case ScreenshotEntry:
      r.screenshotWritten_.store(WriteScreenshot(r.screenshotImage_, r.screenshotFile_) ? 1 : 2);
      break;
    default: break;
  }
}

// The main thread.

// Asks the recorder for a movie at base; false when it cannot be asked (why says so when the
// user is to be told).
bool Recorder::OpenMovie(const char* base, ErrorReason& why, bool& failed) {
  MovieStartRequest request = {};
  std::snprintf(request.base, sizeof request.base, "%s", base);
  request.compVars = SettingData.aviCompVars;
  request.aviFps = SettingData.aviFps;
  if (!movieQueue_.Reserve(MovieQueueFrames, MovieFrameBlockBytes)) {
    why = {ErrorPart, 0, uint32_t(E_OUTOFMEMORY)};
    failed = true;
    return false;
  }
  if (!movieQueue_.PostCommand(StartEntry, serial_ + 1, &request, sizeof request))
    return false;  // no recorder, or F12 pressed dozens of times while it stood still
  serial_ = serial_ + 1;
  captureSink_.MovieStarted(MovieStep(SettingData.aviFps));
  state_.droppedFrames = 0;
  return true;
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
  return state_.aviRecording == 1 || state_.wavRecording == 1;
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
  std::memcpy(block, pixels, CapturePixelBytes);
  std::memcpy(block + CapturePixelBytes, &arrivalUs, sizeof arrivalUs);
  movieQueue_.CommitBlock(FrameEntry, number);
}

bool Recorder::HandOverScreenshot(const uint8_t* pixels) {
  if (state_.screenshotWriting) return false;
  std::memcpy(screenshotImage_ + CaptureHeaderBytes, pixels, CapturePixelBytes);
  std::memcpy(screenshotFile_, state_.screenshotPath, sizeof screenshotFile_);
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
  const MovieReport r = TakeReport();
  if (r.trouble != MovieTrouble::None && r.serial == serial_ && state_.aviRecording) {
    if (r.trouble == MovieTrouble::OpenFailed) {
      // As a start that failed: no "REC" for the movie, and the next F12 tries again.
      state_.aviRecording = 0;
      movieError = {ErrorPart, int(r.step), r.code};
      movieFailed = true;
    } else {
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
  CaptureNoticesPass(notices_);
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

bool Recorder::Start() {
  state_ = CaptureStateRecord{};  // no request, no recording
  InitCaptureImage(imageHeader_);
  InitCaptureImage(screenshotImage_);  // the pixels after it come with each screenshot
  movieQueue_.Start(HandleEntry, this);
  wavRecorder_.Start();
  return true;  // without its threads, F11 and F12 do nothing
}

void Recorder::Stop() {
  if (state_.aviRecording) CloseMovie();
  if (state_.wavRecording) StopWav();
  movieQueue_.Stop();  // every frame handed over is written, and the last file handed on
  wavRecorder_.Stop();
  // The writer has ended: a movie its stop never reached ends here.
  if (movie_.libraryOpen) ReleaseMovieLibrary();
  // Every file of every movie complete, and the repairs of start-up ended.
  closer_.Finish();
  FinishMovieRepairs();
}

void Recorder::TakeScreenshot() { ::TakeScreenshot(state_); }

bool Recorder::TakeScreenshotOutcome(char (&path)[CapturePathBytes], bool& saved) {
  if (!screenshotOutcome_) return false;
  std::memcpy(path, screenshotFile_, sizeof path);  // the recorder thread is done with it
  saved = screenshotOutcome_ == 1;
  screenshotOutcome_ = 0;
  return true;
}

bool Recorder::ToggleRecording(ErrorReason& movieError, bool soundInput) {
  bool movieFailed = false;
  const bool startMovie = SettingData.aviEnable && !state_.aviRecording;
  const bool startSound = SettingData.wavEnable && soundInput && !state_.wavRecording;
  const bool stopping = (SettingData.aviEnable && state_.aviRecording) ||
                        (SettingData.wavEnable && state_.wavRecording);
  char base[CapturePathBytes] = "";
  if (startMovie || startSound) {
    ClearWriteError(notices_);
    // One base for both files; a second recording within the same second gets its own.
    LocalTime now;
    ReadLocalTime(now);
    char timeBase[CapturePathBytes];
    FormatCaptureBase(timeBase, now);
    ChooseRecordingBase(base, timeBase);
  }

  if (SettingData.aviEnable) {
    if (state_.aviRecording)
      CloseMovie();
    else
      state_.aviRecording = OpenMovie(base, movieError, movieFailed) ? 1 : 0;
  }
  if (SettingData.wavEnable) {
    if (state_.wavRecording) {
      StopWav();
    } else if (startSound) {
      soundMsLost_ = 0;
      state_.wavRecording = wavRecorder_.StartRecording(base) ? 1 : 0;
    }
  }
  if (stopping && !startMovie && !startSound) NoticeLosses();
  return !movieFailed;
}

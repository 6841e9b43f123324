// F12 recording: the AVI movie through Video for Windows, and the WAV file beside it.
#include <windows.h>
#include <vfw.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "capture/capture_names.h"
#include "capture/capture_notices_win.h"
#include "capture/capture_sink.h"
#include "capture/capture_state.h"
#include "capture/movie.h"
#include "capture/movie_rate.h"
#include "capture/movie_repair_win.h"
#include "capture/movie_timeline.h"
#include "capture/record_queue.h"
#include "capture/recorder_stats.h"
#include "capture/screenshot.h"
#include "capture/wav_recorder_win.h"
#include "common/message_box.h"
#include "settings/setting_data.h"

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
// and writes the screenshots, in the order the main thread handed them over (movieQueue).
// Frames wait in a queue that holds a second of frames at the highest rate; a frame that
// finds it full is dropped by the main thread, and its position stays empty.
constexpr int32_t MovieQueueFrames = 60;
// A frame's block: its pixels, then when it reached the PC (the link's hand-off time, from
// which the recorder measures the movie's rate).
constexpr uint32_t MovieFrameBlockBytes = CapturePixelBytes + sizeof(int64_t);

enum : int32_t { StartEntry = 1, FrameEntry = 2, StopEntry = 3, ScreenshotEntry = 4 };

// What a recording's start hands to the recorder.
struct MovieStartRequest {
  char base[CapturePathBytes];
  CompVars compVars;
  int32_t aviFps;
};
static_assert(sizeof(MovieStartRequest) <= RecordPayloadBytes);

RecordQueue movieQueue;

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
  MovieRateEstimate rate;  // the PSP's frame rate, measured over the whole movie
  MovieStreamRate notedRate;  // the rate in the current file's note
};
Movie movie;

// Frames written into the current movie (the recorder thread writes it, zeroes it at each
// movie's start; the statistics panel reads it).
std::atomic<uint32_t> framesWritten{0};

// The stream format of every movie: the capture image's info header.
uint8_t imageHeader[CaptureHeaderBytes];  // recorder thread

// What the recorder met, for the main thread (guarded by reportLock; written by the recorder
// thread, taken by the main thread).
enum class MovieTrouble : int32_t { None, OpenFailed, WriteFailed };
struct MovieReport {
  MovieTrouble trouble;
  uint32_t serial;
  int32_t step;  // OpenFailed: the failing step of the open
  uint32_t code;
  bool diskFull;
};
std::mutex reportLock;
MovieReport report;
// The serial of the last movie whose first file opened (recorder thread writes, main reads).
std::atomic<uint32_t> openedSerial{0};

void Report(MovieTrouble trouble, int32_t step, uint32_t code, bool diskFull) {
  std::lock_guard<std::mutex> hold(reportLock);
  report = {trouble, movie.serial, step, code, diskFull};
}

MovieReport TakeReport() {
  std::lock_guard<std::mutex> hold(reportLock);
  const MovieReport r = report;
  report.trouble = MovieTrouble::None;
  return r;
}

// The screenshot handed over (written by the main thread until it posts it, then read by the
// recorder until it sets screenshotWritten).
uint8_t screenshotImage[CaptureImageBytes];
char screenshotFile[CapturePathBytes];
std::atomic<int32_t> screenshotWritten{0};

// The main thread's side of the current movie (which of its frames are kept is the capture
// sink's).
struct MovieHandOff {
  uint32_t serial;       // of the current recording
};
MovieHandOff handOff;

// The rate the movie's files are finished with: the measured one, 60 / step until then.
MovieStreamRate CurrentMovieRate() { return MeasuredMovieRate(movie.rate, movie.timeline.step); }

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

// Finished files are released on a thread of their own: Video for Windows writes a file's
// index and headers when the file is released, which takes about 0.8 s for a full 2 GB
// file, and the recorder must go on into the next file meanwhile (the frames arriving then
// would fill its queue). The objects are handed over whole: once queued, the recorder never
// touches them again, and the closer releases them in the order they were finished.
namespace closer {

struct Item {
  PAVISTREAM stream;
  PAVIFILE file;
  char path[CapturePathBytes];
  MovieStreamRate rate;
};
constexpr int Slots = 8;  // far more than can be closing at once (a part lasts a minute)

CRITICAL_SECTION lock;
bool started = false;   // the recorder thread (at shutdown the main thread, once it has ended)
HANDLE thread = nullptr;
HANDLE queued = nullptr;    // semaphore: one count per item (or the stop request) queued
HANDLE released = nullptr;  // auto-reset: set after each item is released
// Guarded by lock:
Item items[Slots];
int head = 0, count = 0;
bool stopping = false;

DWORD WINAPI Run(void*) {
  AVIFileInit();  // the library stays initialised on this thread while it releases
  for (;;) {
    WaitForSingleObject(queued, INFINITE);
    EnterCriticalSection(&lock);
    if (count == 0 && stopping) {
      LeaveCriticalSection(&lock);
      break;
    }
    const Item& item = items[head];  // its slot stays taken until count goes down
    LeaveCriticalSection(&lock);
    CompleteMovieFile(item.stream, item.file, item.path, item.rate);
    EnterCriticalSection(&lock);
    head = (head + 1) % Slots;
    count--;
    LeaveCriticalSection(&lock);
    SetEvent(released);
  }
  AVIFileExit();
  return 0;
}

bool Start() {
  if (started) return thread != nullptr;
  started = true;
  InitializeCriticalSection(&lock);
  queued = CreateSemaphoreA(nullptr, 0, Slots + 1, nullptr);
  released = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (queued && released) thread = CreateThread(nullptr, 0, Run, nullptr, 0, nullptr);
  return thread != nullptr;
}

int Pending() {
  EnterCriticalSection(&lock);
  const int n = count;
  LeaveCriticalSection(&lock);
  return n;
}

// Hands the file over; false when there is no closer (the caller releases it itself).
bool Queue(PAVISTREAM stream, PAVIFILE file, const char* path, MovieStreamRate rate) {
  if (!Start()) return false;
  while (Pending() == Slots) WaitForSingleObject(released, INFINITE);
  EnterCriticalSection(&lock);
  Item& item = items[(head + count) % Slots];
  item.stream = stream;
  item.file = file;
  lstrcpynA(item.path, path, sizeof item.path);
  item.rate = rate;
  count++;
  LeaveCriticalSection(&lock);
  ReleaseSemaphore(queued, 1, nullptr);
  return true;
}

// Waits until every file handed over is complete, and ends the closer.
void Finish() {
  if (!thread) return;
  EnterCriticalSection(&lock);
  stopping = true;
  LeaveCriticalSection(&lock);
  ReleaseSemaphore(queued, 1, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  thread = nullptr;
  started = false;
  stopping = false;
  CloseHandle(queued);
  CloseHandle(released);
  DeleteCriticalSection(&lock);
}

}  // namespace closer

// Releases the streams and the file now; the file is complete once released.
void ReleaseMovieFile() {
  if (movie.stream || movie.file)
    CompleteMovieFile(movie.stream, movie.file, movie.path, CurrentMovieRate());
  movie.stream = nullptr;
  movie.file = nullptr;
}

// Ends the current file without waiting for it: the closer completes it. Every file of a
// movie ends here, on the recorder thread: at a split, at the stop, after a failed write.
void FinishMovieFile() {
  if ((movie.stream || movie.file) &&
      !closer::Queue(movie.stream, movie.file, movie.path, CurrentMovieRate()))
    ReleaseMovieFile();
  movie.stream = nullptr;
  movie.file = nullptr;
}

// Ends the movie: its last file goes to the closer, and the library is closed on this thread
// (the closer holds an initialisation of its own while it works).
void ReleaseMovieLibrary() {
  FinishMovieFile();
  if (movie.libraryOpen) AVIFileExit();
  movie.libraryOpen = 0;
}

// The note beside the file, with what its headers need should it be cut off: the stream
// header and the format as the compressor gives them, and the rate measured so far.
void WriteNoteOf(const uint8_t* image, uint32_t step) {
  MovieNote note = {};
  AVISTREAMINFOA info = {};
  if (AVIStreamInfoA(movie.stream, &info, sizeof info) == AVIERR_OK && info.dwScale > 0 &&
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
  if (AVIStreamReadFormat(movie.stream, 0, note.format, &formatBytes) == AVIERR_OK &&
      formatBytes >= LONG(sizeof(BITMAPINFOHEADER)) && formatBytes <= LONG(sizeof note.format)) {
    note.formatBytes = uint32_t(formatBytes);
  } else {
    note.formatBytes = sizeof(BITMAPINFOHEADER);
    std::memcpy(note.format, image + 14, sizeof(BITMAPINFOHEADER));
  }
  const MovieStreamRate rate = CurrentMovieRate();
  note.rate = rate.rate;
  note.scale = rate.scale;
  movie.notedRate = rate;
  WriteMovieNote(movie.path, note);
}

// Now and then the note takes the newest measured rate, so that a movie repaired after a
// crash gets the rate known shortly before (MovieRateNoteDue says when). Only the rate is
// rewritten, in place: a note whose rewrite fails (a full disk) or is cut short keeps the
// rate it had.
void KeepNoteRate() {
  if (!MovieRateNoteDue(movie.rate)) return;
  const MovieStreamRate rate = CurrentMovieRate();
  if (rate == movie.notedRate || !UpdateMovieNoteRate(movie.path, rate)) return;
  movie.notedRate = rate;
}

// Why a movie file could not be opened: the failing step (0 the file, 1 the stream, 2 the
// codec, 3 the format) and the code the step returned.
struct MovieOpenFault {
  int32_t step;
  HRESULT code;
};

// A step after the file's own open failed: nothing stays open and no file is left.
bool AbandonMovieFile(MovieOpenFault& fault, int32_t step, HRESULT code) {
  fault = {step, code};
  ReleaseMovieFile();
  DeleteFileA(movie.path);  // a fresh name: only our own empty file is removed
  return false;
}

// Opens movie.path with one video stream in the chosen codec; false with the fault, and
// then nothing stays open and no file is left.
bool OpenMovieFile(const uint8_t* image, MovieOpenFault& fault) {
  const uint32_t step = movie.timeline.step;
  HRESULT code = AVIFileOpenA(&movie.file, movie.path, AviCreateMode, nullptr);
  if (code != AVIERR_OK) {
    movie.file = nullptr;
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
  code = AVIFileCreateStreamA(movie.file, &raw, &info);
  if (code != AVIERR_OK) return AbandonMovieFile(fault, 1, code);

  const CompVars& cv = movie.compVars;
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
  code = AVIMakeCompressedStream(&movie.stream, raw, &options, nullptr);
  AVIStreamRelease(raw);  // the compressed stream holds its own reference
  if (code != AVIERR_OK) {
    movie.stream = nullptr;
    return AbandonMovieFile(fault, 2, code);
  }

  code = AVIStreamSetFormat(movie.stream, 0, const_cast<uint8_t*>(image) + 14,
                            sizeof(BITMAPINFOHEADER));
  if (code != AVIERR_OK) return AbandonMovieFile(fault, 3, code);
  WriteNoteOf(image, step);
  return true;
}

// Recorder thread from here to the main thread's part below.

// Opens the first file of a movie; on failure nothing stays open, and the main thread is told.
void StartMovie(const MovieStartRequest& request, uint32_t serial) {
  if (movie.libraryOpen) ReleaseMovieLibrary();  // a stop that never came (cannot happen)
  AVIFileInit();
  movie.libraryOpen = 1;
  movie.serial = serial;
  movie.compVars = request.compVars;
  std::snprintf(movie.base, sizeof movie.base, "%s", request.base);
  movie.part = MoviePartPath(movie.path, movie.base, 1);
  StartMovieTimeline(movie.timeline, request.aviFps, PartLimitBytes);
  StartMovieRate(movie.rate);
  MovieOpenFault fault = {};
  if (!OpenMovieFile(imageHeader, fault)) {
    ReleaseMovieLibrary();
    Report(MovieTrouble::OpenFailed, fault.step, uint32_t(fault.code), false);
    return;
  }
  openedSerial.store(serial);
}

// Ends the current file and goes on in the next part; false when the next file cannot be
// opened, which ends the movie. The full file is completed by the closer while frames go
// on into the next one.
bool NextMoviePart() {
  FinishMovieFile();
  movie.part = MoviePartPath(movie.path, movie.base, movie.part + 1);
  MovieOpenFault fault = {};
  if (OpenMovieFile(imageHeader, fault)) return true;
  ReleaseMovieLibrary();
  Report(MovieTrouble::OpenFailed, fault.step, uint32_t(fault.code), false);
  return false;
}

void WriteFrame(const uint8_t* pixels, uint32_t number, int64_t arrivalUs) {
  if (!movie.stream) return;  // no movie, or it has ended after an error
  MovieRateFrame(movie.rate, number, arrivalUs);
  const MovieFrameSlot slot = NextMovieFrame(movie.timeline, number);
  if (!slot.write) return;
  if (slot.newPart && !NextMoviePart()) return;
  LONG bytes = 0;
  const HRESULT written = AVIStreamWrite(movie.stream, LONG(slot.position), 1,
                                         const_cast<uint8_t*>(pixels), CapturePixelBytes,
                                         AVIIF_KEYFRAME, nullptr, &bytes);
  if (written != AVIERR_OK) {
    // The movie ends with what it holds; the main thread stops the recording.
    ReleaseMovieLibrary();
    Report(MovieTrouble::WriteFailed, 0, uint32_t(written), RecordingDiskFull());
    return;
  }
  MovieFrameWritten(movie.timeline, bytes > 0 ? uint32_t(bytes) : CapturePixelBytes);
  framesWritten.store(framesWritten.load() + 1);
  KeepNoteRate();
}

void HandleEntry(void*, const RecordEntry& e) {
  switch (e.kind) {
    case StartEntry: {
      MovieStartRequest request;
      std::memcpy(&request, e.payload, sizeof request);
      request.base[CapturePathBytes - 1] = '\0';
      framesWritten.store(0);
      StartMovie(request, e.value);
      break;
    }
    case FrameEntry: {
      int64_t arrivalUs;
      std::memcpy(&arrivalUs, e.block + CapturePixelBytes, sizeof arrivalUs);
      WriteFrame(e.block, e.value, arrivalUs);
      break;
    }
    case StopEntry:
      if (movie.libraryOpen && movie.serial == e.value) ReleaseMovieLibrary();
      break;
    case ScreenshotEntry:
      WriteScreenshot(screenshotImage, screenshotFile);
      screenshotWritten.store(1);
      break;
    default: break;
  }
}

// The main thread.

constexpr char ErrorPart[] = "Movie";  // the part named in its error box

// Asks the recorder for a movie at base; false when it cannot be asked (why says so when the
// user is to be told).
bool OpenMovie(const char* base, ErrorReason& why, bool& failed) {
  MovieStartRequest request = {};
  std::snprintf(request.base, sizeof request.base, "%s", base);
  request.compVars = SettingData.aviCompVars;
  request.aviFps = SettingData.aviFps;
  if (!movieQueue.Reserve(MovieQueueFrames, MovieFrameBlockBytes)) {
    why = {ErrorPart, 0, uint32_t(E_OUTOFMEMORY)};
    failed = true;
    return false;
  }
  if (!movieQueue.PostCommand(StartEntry, handOff.serial + 1, &request, sizeof request))
    return false;  // no recorder, or F12 pressed dozens of times while it stood still
  handOff = {handOff.serial + 1};
  captureSink.MovieStarted(MovieStep(SettingData.aviFps));
  CaptureState.droppedFrames = 0;
  return true;
}

// The frames a recording lost and the sound it lost, on the notice line once it has ended.
uint32_t soundMsLost = 0;  // main thread: of the WAV recording that ended last

void NoticeLosses() { NoticeRecordingLosses(captureNotices, CaptureState.droppedFrames, soundMsLost); }

void StopWav() {
  soundMsLost = StopWavRecording();
  CaptureState.wavRecording = 0;
}

}  // namespace

bool IsRecording() { return CaptureState.aviRecording == 1 || CaptureState.wavRecording == 1; }

bool RecordingFilesOpen() {
  return (CaptureState.aviRecording && openedSerial.load() == handOff.serial) ||
         (CaptureState.wavRecording && WavRecordingOpen());
}

uint32_t DroppedMovieFrames() { return CaptureState.aviRecording ? CaptureState.droppedFrames : 0; }

void WriteMovieFrame(const uint8_t* pixels, uint32_t number, int64_t arrivalUs) {
  if (!CaptureState.aviRecording) return;
  uint8_t* block = movieQueue.BeginBlock();
  if (!block) {
    CaptureState.droppedFrames++;  // the recorder is a second behind: the position stays empty
    return;
  }
  std::memcpy(block, pixels, CapturePixelBytes);
  std::memcpy(block + CapturePixelBytes, &arrivalUs, sizeof arrivalUs);
  movieQueue.CommitBlock(FrameEntry, number);
}

bool HandOverScreenshot(const uint8_t* pixels) {
  if (CaptureState.screenshotWriting) return false;
  std::memcpy(screenshotImage + CaptureHeaderBytes, pixels, CapturePixelBytes);
  std::memcpy(screenshotFile, screenshotPath, sizeof screenshotFile);
  screenshotWritten.store(0);
  if (!movieQueue.PostCommand(ScreenshotEntry, 0)) return false;
  CaptureState.screenshotWriting = 1;
  return true;
}

void StopRecordingAfterWriteError(uint32_t code, bool diskFull) {
  if (CaptureState.aviRecording) CloseMovie();
  if (CaptureState.wavRecording) StopWav();
  NoticeWriteError(captureNotices, diskFull, code);
  NoticeLosses();
}

bool RecordingPass(ErrorReason& movieError) {
  bool movieFailed = false;
  const MovieReport r = TakeReport();
  if (r.trouble != MovieTrouble::None && r.serial == handOff.serial && CaptureState.aviRecording) {
    if (r.trouble == MovieTrouble::OpenFailed) {
      // As a start that failed: no "REC" for the movie, and the next F12 tries again.
      CaptureState.aviRecording = 0;
      movieError = {ErrorPart, int(r.step), r.code};
      movieFailed = true;
    } else {
      StopRecordingAfterWriteError(r.code, r.diskFull);
    }
  }
  WavReport w;
  if (CaptureState.wavRecording && TakeWavReport(w)) {
    if (w.openFailed) StopWav();  // no file, no "REC"
    else StopRecordingAfterWriteError(w.code, w.diskFull);
  }
  if (CaptureState.screenshotWriting && screenshotWritten.load()) CaptureState.screenshotWriting = 0;
  CaptureNoticesPass();
  return !movieFailed;
}

RecorderFigures ReadRecorderFigures() {
  RecorderFigures f;
  f.movie = CaptureState.aviRecording != 0;
  f.sound = CaptureState.wavRecording != 0;
  if (f.movie) {
    f.framesWritten = framesWritten.load();
    f.framesDropped = CaptureState.droppedFrames;
    f.queuedFrames = movieQueue.QueuedBlocks();
    f.queueCapacity = movieQueue.BlockCapacity();
  }
  if (f.sound) f.soundMsWritten = WavMsWritten();
  return f;
}

void CloseMovie() {
  if (CaptureState.aviRecording) movieQueue.PostCommand(StopEntry, handOff.serial);
  CaptureState.aviRecording = 0;
}

CaptureSink captureSink({HandOverScreenshot, [](const CapturedPicture& picture) {
                           WriteMovieFrame(picture.pixels, picture.frameNumber,
                                           picture.arrivedUs);
                         }});

bool RecorderStart() {
  InitCaptureImage(imageHeader);
  InitCaptureImage(screenshotImage);  // the pixels after it come with each screenshot
  const bool movie = movieQueue.Start(HandleEntry, nullptr);
  const bool sound = WavRecorderStart();
  return movie && sound;
}

void RecorderStop() {
  if (CaptureState.aviRecording) CloseMovie();
  if (CaptureState.wavRecording) StopWav();
  movieQueue.Stop();   // every frame handed over is written, and the last file handed on
  WavRecorderStop();
  // The writer has ended: a movie its stop never reached ends here.
  if (movie.libraryOpen) ReleaseMovieLibrary();
}

void FinishMovieFiles() {
  closer::Finish();
  FinishMovieRepairs();
}

bool ToggleRecording(ErrorReason& movieError) {
  bool movieFailed = false;
  const bool startMovie = SettingData.aviEnable && !CaptureState.aviRecording;
  const bool startSound = SettingData.wavEnable && !CaptureState.wavRecording;
  const bool stopping = (SettingData.aviEnable && CaptureState.aviRecording) ||
                        (SettingData.wavEnable && CaptureState.wavRecording);
  char base[CapturePathBytes] = "";
  if (startMovie || startSound) {
    ClearWriteError(captureNotices);
    // One base for both files; a second recording within the same second gets its own.
    LocalTime now;
    ReadLocalTime(now);
    char timeBase[CapturePathBytes];
    FormatCaptureBase(timeBase, now);
    ChooseRecordingBase(base, timeBase);
  }

  if (SettingData.aviEnable) {
    if (CaptureState.aviRecording)
      CloseMovie();
    else
      CaptureState.aviRecording = OpenMovie(base, movieError, movieFailed) ? 1 : 0;
  }
  if (SettingData.wavEnable) {
    if (CaptureState.wavRecording) {
      StopWav();
    } else {
      soundMsLost = 0;
      CaptureState.wavRecording = StartWavRecording(base) ? 1 : 0;
    }
  }
  if (stopping && !startMovie && !startSound) NoticeLosses();
  return !movieFailed;
}

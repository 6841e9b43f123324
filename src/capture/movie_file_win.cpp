// Movie files through Video for Windows: the AVI file, its compressed video stream, and the
// note beside it with what its headers need should it be cut off.
#include <windows.h>
#include <vfw.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "capture/movie_file_win.h"
#include "capture/movie_repair_win.h"
#include "capture/movie_timeline.h"
#include "common/picture_sink.h"
#include "common/psp_screen.h"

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

// An open movie file: the file and its compressed stream.
struct VfwMovie {
  PAVIFILE file;
  PAVISTREAM stream;
};

void OpenLibrary() { AVIFileInit(); }
void CloseLibrary() { AVIFileExit(); }

void Release(VfwMovie* m) {
  if (m->stream) AVIStreamRelease(m->stream);
  if (m->file) AVIFileRelease(m->file);
  delete m;
}

// The note beside the file: the stream header and the format as the compressor gives them,
// and the rate given.
void WriteNoteOf(const VfwMovie& m, const char* path, const MovieFileFormat& format) {
  MovieNote note = {};
  AVISTREAMINFOA info = {};
  if (AVIStreamInfoA(m.stream, &info, sizeof info) == AVIERR_OK && info.dwScale > 0 &&
      info.dwRate > 0) {
    note.fccHandler = info.fccHandler;
    note.quality = info.dwQuality;
    note.suggestedBufferSize = info.dwSuggestedBufferSize;
  } else {
    note.fccHandler = FourCcDib;
  }
  note.width = PspWidth;
  note.height = PspHeight;
  LONG formatBytes = LONG(sizeof note.format);
  if (AVIStreamReadFormat(m.stream, 0, note.format, &formatBytes) == AVIERR_OK &&
      formatBytes >= LONG(sizeof(BITMAPINFOHEADER)) && formatBytes <= LONG(sizeof note.format)) {
    note.formatBytes = uint32_t(formatBytes);
  } else {
    note.formatBytes = sizeof(BITMAPINFOHEADER);
    std::memcpy(note.format, format.infoHeader, sizeof(BITMAPINFOHEADER));
  }
  note.rate = format.noteRate.rate;
  note.scale = format.noteRate.scale;
  WriteMovieNote(path, note);
}

// A step after the file's own open failed: nothing stays open and no file is left.
void* Abandon(VfwMovie* m, const char* path, MovieOpenFault& fault, int32_t step, HRESULT code) {
  fault = {step, uint32_t(code)};
  Release(m);
  DeleteFileA(path);  // a fresh name: only our own empty file is removed
  return nullptr;
}

void* Open(const char* path, const MovieFileFormat& format, MovieOpenFault& fault) {
  auto* m = new (std::nothrow) VfwMovie{};
  if (!m) {
    fault = {0, uint32_t(E_OUTOFMEMORY)};
    return nullptr;
  }
  HRESULT code = AVIFileOpenA(&m->file, path, AviCreateMode, nullptr);
  if (code != AVIERR_OK) {
    m->file = nullptr;
    fault = {0, uint32_t(code)};
    delete m;
    return nullptr;
  }

  AVISTREAMINFOA info = {};
  info.fccType = streamtypeVIDEO;
  info.fccHandler = FourCcDib;
  info.dwScale = 1;
  info.dwRate = MovieRate(format.step);
  info.dwSuggestedBufferSize = CapturePixelBytes;
  SetRect(&info.rcFrame, 0, 0, PspWidth, PspHeight);
  PAVISTREAM raw = nullptr;
  code = AVIFileCreateStreamA(m->file, &raw, &info);
  if (code != AVIERR_OK) return Abandon(m, path, fault, 1, code);

  const CompVars& cv = format.compVars;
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
  code = AVIMakeCompressedStream(&m->stream, raw, &options, nullptr);
  AVIStreamRelease(raw);  // the compressed stream holds its own reference
  if (code != AVIERR_OK) {
    m->stream = nullptr;
    return Abandon(m, path, fault, 2, code);
  }

  code = AVIStreamSetFormat(m->stream, 0, const_cast<uint8_t*>(format.infoHeader),
                            sizeof(BITMAPINFOHEADER));
  if (code != AVIERR_OK) return Abandon(m, path, fault, 3, code);
  WriteNoteOf(*m, path, format);
  return m;
}

uint32_t Write(void* movie, uint32_t position, const uint8_t* pixels, uint32_t& storedBytes) {
  auto* m = static_cast<VfwMovie*>(movie);
  LONG bytes = 0;
  const HRESULT written = AVIStreamWrite(m->stream, LONG(position), 1,
                                         const_cast<uint8_t*>(pixels), CapturePixelBytes,
                                         AVIIF_KEYFRAME, nullptr, &bytes);
  storedBytes = bytes > 0 ? uint32_t(bytes) : 0;
  return written == AVIERR_OK ? 0 : uint32_t(written);
}

void Complete(void* movie, const char* path, MovieStreamRate rate) {
#ifdef QUOVIX_SPLIT_TEST_CLOSE_DELAY_MS
  // The test build: completing a file takes longer than for a full 2 GB one, so that a
  // completion that held the recorder would fill its queue and cost a run of frames.
  Sleep(QUOVIX_SPLIT_TEST_CLOSE_DELAY_MS);
#endif
  Release(static_cast<VfwMovie*>(movie));
  FinishMovieNote(path, rate);
}

}  // namespace

const MovieFileOps VfwMovieFileOps = {OpenLibrary, CloseLibrary, Open, Write, Complete,
                                      UpdateMovieNoteRate};

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "capture/capture_names.h"
#include "capture/movie_headers.h"
#include "capture/movie_repair_win.h"

namespace {

bool Seek(HANDLE h, uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(offset);
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
}

bool Read(void* handle, uint64_t offset, void* bytes, uint32_t count) {
  HANDLE h = static_cast<HANDLE>(handle);
  DWORD done = 0;
  return Seek(h, offset) && ReadFile(h, bytes, count, &done, nullptr) && done == count;
}

bool Write(void* handle, uint64_t offset, const void* bytes, uint32_t count) {
  HANDLE h = static_cast<HANDLE>(handle);
  DWORD done = 0;
  return Seek(h, offset) && WriteFile(h, bytes, count, &done, nullptr) && done == count;
}

bool Truncate(void* handle, uint64_t size) {
  HANDLE h = static_cast<HANDLE>(handle);
  return Seek(h, size) && SetEndOfFile(h) != 0;
}

bool NotePath(char (&note)[MAX_PATH], const char* moviePath) {
  const int n = std::snprintf(note, sizeof note, "%s%s", moviePath, MovieNoteSuffix);
  return n > 0 && size_t(n) < sizeof note;
}

// The note's bytes; false when there is no readable note of a size a note can have.
bool ReadNote(const char* notePath, MovieNote& note) {
  HANDLE h = CreateFileA(notePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  uint8_t bytes[MovieMaxNoteBytes + 1];
  DWORD count = 0;
  const bool read = ReadFile(h, bytes, sizeof bytes, &count, nullptr) != 0;
  CloseHandle(h);
  return read && ParseMovieNote(bytes, count, note);
}

HANDLE OpenMovieAlone(const char* moviePath) {
  return CreateFileA(moviePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes the rate into a finished movie that has no note (it could not be written).
void PatchRateOf(const char* moviePath, MovieStreamRate rate) {
  HANDLE h = OpenMovieAlone(moviePath);
  if (h == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size = {};
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size)) {
    const MovieRepairFile file = {h, uint64_t(size.QuadPart), Read, Write, Truncate};
    PatchMovieRate(file, rate);
  }
  CloseHandle(h);
}

// Repairs one movie beside its note, with the note's rate or the one given. A movie already
// complete takes that rate into its headers (a movie finished just before a crash may not
// have had it yet). The movie is opened for this program alone: a file that another program
// (another Quovix recording into the same folder) holds is left to it.
MovieRepairOutcome RepairBesideNote(const char* moviePath, const MovieStreamRate* rate) {
  char notePath[MAX_PATH];
  if (!NotePath(notePath, moviePath)) return MovieRepairOutcome::NoNote;
  if (GetFileAttributesA(notePath) == INVALID_FILE_ATTRIBUTES) return MovieRepairOutcome::NoNote;

  HANDLE h = OpenMovieAlone(moviePath);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return MovieRepairOutcome::InUse;
    if (error == ERROR_FILE_NOT_FOUND) {
      DeleteFileA(notePath);  // a note without its movie
      return MovieRepairOutcome::InUse;
    }
    return MovieRepairOutcome::OpenFailed;
  }
  MovieNote note;
  LARGE_INTEGER size = {};
  MovieRepairResult result = {MovieRepairOutcome::NotRepairable, 0, 0, 0};
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size)) {
    const MovieRepairFile file = {h, uint64_t(size.QuadPart), Read, Write, Truncate};
    if (ReadNote(notePath, note)) {
      if (rate) {
        note.rate = rate->rate;
        note.scale = rate->scale;
      }
      result = RepairMovie(file, note);
      if (result.outcome == MovieRepairOutcome::Complete)
        PatchMovieRate(file, {note.rate, note.scale});
    } else if (rate) {
      PatchMovieRate(file, *rate);  // a finished file keeps its rate whatever its note
    }
  }
  CloseHandle(h);
  // A write that failed (a full disk) is tried again at the next start; otherwise the
  // note has served.
  if (result.outcome != MovieRepairOutcome::WriteFailed) DeleteFileA(notePath);
  return result.outcome;
}

}  // namespace

bool WriteMovieNote(const char* moviePath, const MovieNote& note) {
  char notePath[MAX_PATH];
  if (!NotePath(notePath, moviePath)) return false;
  uint8_t bytes[MovieMaxNoteBytes];
  const uint32_t count = MovieNoteBytes(note, bytes);
  HANDLE h = CreateFileA(notePath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const bool ok = WriteFile(h, bytes, count, &done, nullptr) && done == count;
  CloseHandle(h);
  if (!ok) DeleteFileA(notePath);
  return ok;
}

bool UpdateMovieNoteRate(const char* moviePath, MovieStreamRate rate) {
  char notePath[MAX_PATH];
  if (!NotePath(notePath, moviePath)) return false;
  HANDLE h = CreateFileA(notePath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  uint8_t bytes[8];
  MovieNoteRateBytes(rate.scale, rate.rate, bytes);
  const bool ok = Write(h, MovieNoteRateOffset, bytes, sizeof bytes);
  CloseHandle(h);
  return ok;
}

MovieRepairOutcome FinishMovieNote(const char* moviePath, MovieStreamRate rate) {
  const MovieRepairOutcome outcome = RepairBesideNote(moviePath, &rate);
  if (outcome == MovieRepairOutcome::NoNote) PatchRateOf(moviePath, rate);
  return outcome;
}

int ListCutOffMovies(char (*paths)[CapturePathBytes], int most) {
  char pattern[CapturePathBytes];
  std::snprintf(pattern, sizeof pattern, ".\\Capture\\*.avi%s", MovieNoteSuffix);
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  const size_t suffix = std::strlen(MovieNoteSuffix);
  int count = 0;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const size_t length = std::strlen(found.cFileName);
    if (length <= suffix + 4) continue;
    const int n = std::snprintf(paths[count], CapturePathBytes, ".\\Capture\\%.*s",
                                int(length - suffix), found.cFileName);
    if (n > 0 && size_t(n) < CapturePathBytes) count++;
  } while (count < most && FindNextFileA(find, &found));
  FindClose(find);
  return count;
}

MovieRepairOutcome RepairCutOffMovie(const char* moviePath) {
  return RepairBesideNote(moviePath, nullptr);
}

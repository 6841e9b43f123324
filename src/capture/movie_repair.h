// Movie files cut off while they were written (a crash, a kill, a power cut, a full disk).
//
// The AVI writer puts a file's headers and index in place only when the file is finished:
// until then the file is 2048 bytes of room for the headers, then the frames' chunks one
// after the other ("00db" with a frame, "00dc" of size 0 for an empty position), one per
// position from position 0. Beside every file being written lies a small note,
// "<file>.recording", with what the headers need (the stream's rate and the compressor's
// format); it is removed once the file is complete. A file that still has its note at the
// next start is made whole in place: headers, index and frame count written as the
// writer would have, every complete chunk kept at its position, a last chunk cut short
// left out.
//
// Both files are outside input: whatever they hold, the repair reads and writes only within
// the movie file, and a file that is not the writer's cut-off layout is left as it is.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr char MovieNoteSuffix[] = ".recording";
constexpr uint32_t MovieDataOffset = 0x800;        // the first chunk of a file
constexpr uint32_t MovieMaxFormatBytes = 1024;     // a compressor's format, at most
constexpr uint32_t MovieNoteHeaderBytes = 40;
constexpr uint32_t MovieMaxNoteBytes = MovieNoteHeaderBytes + MovieMaxFormatBytes;
// A repaired file stays below 2 GiB like every file the writer makes, and its index below
// 16 million entries (far more than a file that size can hold frames for).
constexpr uint64_t MovieMaxFileBytes = 0x7FFFFFFF;
constexpr uint32_t MovieMaxIndexEntries = 1u << 24;

// What the note keeps: the stream header's fields and the stream format.
struct MovieNote {
  uint32_t fccHandler;          // the compressor ("DIB " uncompressed)
  uint32_t scale, rate;         // frames per second = rate / scale
  uint32_t quality;
  uint32_t suggestedBufferSize;
  uint32_t width, height;
  uint32_t formatBytes;         // 40 to MovieMaxFormatBytes
  uint8_t format[MovieMaxFormatBytes];  // the BITMAPINFOHEADER the stream holds, and what follows it
};

// The note's bytes; returns their count.
uint32_t MovieNoteBytes(const MovieNote& note, uint8_t (&bytes)[MovieMaxNoteBytes]);
// The note's scale and rate (8 bytes at MovieNoteRateOffset), which a note being kept up to
// date has rewritten in place: the rest of it stays as it was, whatever becomes of the write.
constexpr uint32_t MovieNoteRateOffset = 12;
void MovieNoteRateBytes(uint32_t scale, uint32_t rate, uint8_t (&bytes)[8]);
// False when the bytes are not a note of this program (damaged, cut short, lying sizes).
bool ParseMovieNote(const uint8_t* bytes, size_t count, MovieNote& note);

// The movie file, reached through the platform. Each call returns false when it could not
// do all it was asked.
struct MovieRepairFile {
  void* handle;
  uint64_t size;  // at the start of the repair
  bool (*read)(void* handle, uint64_t offset, void* bytes, uint32_t count);
  bool (*write)(void* handle, uint64_t offset, const void* bytes, uint32_t count);
  bool (*truncate)(void* handle, uint64_t size);
};

enum class MovieRepairOutcome : int32_t {
  Repaired,      // made whole
  Complete,      // it already was (finished before its note went): left as it is
  NotRepairable, // not the cut-off layout, or damaged beyond it: left as it is
  WriteFailed,   // a write failed (a full disk): the file is as readable as before, try again later
  // Found before any repair is tried (the platform's pass over the files, never RepairMovie):
  NoNote,        // no note beside the movie: not one this program was writing
  InUse,         // another program holds the movie (or it is gone): left to it
  OpenFailed,    // the movie could not be opened: its note stays, try again later
};

struct MovieRepairResult {
  MovieRepairOutcome outcome;
  uint32_t positions;  // positions of the repaired file
  uint32_t frames;     // of them, frames (the rest are empty)
  uint64_t fileBytes;  // size of the repaired file
};

// True when the file is a finished AVI: its RIFF chunk lies within the file and holds the
// headers, the frames and the index.
bool MovieFileComplete(const MovieRepairFile& file);

MovieRepairResult RepairMovie(const MovieRepairFile& file, const MovieNote& note);

// A movie file as the recorder sees it: the platform's AVI writer behind a table of
// operations (movie_file_win.cpp; the unit tests give their own). Every call is made on the
// thread that holds the file library (openLibrary to closeLibrary on that thread).
#pragma once
#include <cstdint>

#include "capture/movie_rate.h"
#include "settings/setting_data.h"

// Why a movie file could not be opened: the failing step (0 the file, 1 the stream, 2 the
// codec, 3 the format) and the code the step returned.
struct MovieOpenFault {
  int32_t step;
  uint32_t code;
};

// What a new file is made with.
struct MovieFileFormat {
  CompVars compVars;         // the compressor chosen on the Capture page
  uint32_t step;             // frame numbers per stored frame (60 / step frames a second)
  const uint8_t* infoHeader;  // the capture image's 40-byte BITMAPINFOHEADER
  MovieStreamRate noteRate;  // the rate the note beside the file starts with
};

struct MovieFileOps {
  // The file library, held by a thread from the first to the last file it works on.
  void (*openLibrary)();
  void (*closeLibrary)();
  // Creates path (replacing a file of that name) with one stream in the chosen codec, and
  // the note beside it. nullptr with the fault when a step fails: then nothing stays open
  // and no file is left.
  void* (*open)(const char* path, const MovieFileFormat& format, MovieOpenFault& fault);
  // Writes one frame's pixels at a position of the file; 0, or the code of the failing write.
  // storedBytes: what the file took (the compressed size).
  uint32_t (*write)(void* movie, uint32_t position, const uint8_t* pixels, uint32_t& storedBytes);
  // Releases the file, which completes it, and writes the rate into its headers; a file that
  // the writer could not complete (a full disk) is made whole from what it holds; the note
  // goes. May take long (the index of a 2 GB file): the closer's thread does it.
  void (*complete)(void* movie, const char* path, MovieStreamRate rate);
  // Rewrites the rate in the note beside path; false when it could not (the note stays).
  bool (*updateNoteRate)(const char* path, MovieStreamRate rate);
};

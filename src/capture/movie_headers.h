// The rate fields in the headers of a finished movie file. Video for Windows takes a
// stream's rate when the stream is created, before a frame is measured, and writes the
// headers when the file is released; the measured rate is written into them afterwards,
// in place: the main header's frame period (avih dwMicroSecPerFrame) and the video stream
// header's scale and rate (strh dwScale, dwRate). Nothing else in the file changes, so
// every frame keeps its position.
//
// The file is outside input (a file of that name may be anything by the time it is
// patched): the fields are looked for within the file's first bytes and bounded by every
// chunk around them, and a file that is not a finished movie is left as it is.
#pragma once
#include <cstdint>

#include "capture/movie_rate.h"
#include "capture/movie_repair.h"

// The headers lie within a movie's first MovieDataOffset bytes; no more is read.
constexpr uint32_t MovieHeadBytes = MovieDataOffset;

// Offsets of the three fields from the start of the file.
struct MovieRateFields {
  uint32_t microSecPerFrame;
  uint32_t scale;
  uint32_t rate;
};

// Finds the fields in the first count bytes of a file: "RIFF" "AVI ", its "hdrl" list with
// an "avih" of at least 56 bytes and, in its first "strl" list holding a video stream
// header ("strh" of at least 56 bytes, type "vids"), that stream's scale and rate. False
// when the bytes are not such headers.
bool FindMovieRateFields(const uint8_t* head, uint32_t count, MovieRateFields& at);

// Writes the rate into a finished movie's headers through file (the repair's access); false
// when the file holds no such headers or the write failed (the file is then as it was or,
// written in one piece, has the new fields).
bool PatchMovieRate(const MovieRepairFile& file, MovieStreamRate rate);

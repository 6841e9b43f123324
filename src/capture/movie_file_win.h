// The movie files through Video for Windows (AVIFile functions).
#pragma once
#include "capture/movie_file.h"

extern const MovieFileOps VfwMovieFileOps;

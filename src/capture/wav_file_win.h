// The recording's WAV writer over the multimedia file functions.
#pragma once
#include "capture/wav_file_writer.h"

extern const RiffOps MmioRiffOps;

#include <windows.h>

#include "capture/capture_notices_win.h"
#include "capture/movie_file_win.h"
#include "capture/movie_repair_win.h"
#include "capture/recorder_win.h"
#include "capture/screenshot.h"
#include "capture/wav_file_win.h"
#include "common/overlay_text.h"

namespace {

#ifdef QUOVIX_SPLIT_TEST_LIMIT_BYTES
// quovix_split_test.exe, a test build: its files end after a few seconds, so that the system
// tests can record across several file splits.
constexpr uint64_t PartLimitBytes = QUOVIX_SPLIT_TEST_LIMIT_BYTES;
#else
constexpr uint64_t PartLimitBytes = MoviePartLimitBytes;
#endif

const MovieRepairOps Repairs = {ListCutOffMovies, RepairCutOffMovie};

uint32_t NowMs() { return GetTickCount(); }
// The notices' lines in order, in a top-left row of their own (below "REC" and the sound's).
void PrintNotice(int32_t, int32_t, const char* line) { PrintOverlayRow(OverlayRow::Capture, line); }

}  // namespace

const RecorderOps WindowsRecorderOps = {
    &VfwMovieFileOps, &MmioRiffOps,     &Repairs,       PartLimitBytes,
    CaptureFileExists, ReadLocalTime,   RecordingDiskFull, WriteScreenshot,
    NowMs,            PrintNotice,
};

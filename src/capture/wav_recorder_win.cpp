// The recording's WAV writer thread, on the multimedia file functions' writer (wavFile).
#include "capture/capture_notices_win.h"
#include "capture/wav_file_win.h"
#include "capture/wav_recorder_win.h"

namespace {
WavRecorder wavRecorder(wavFile, RecordingDiskFull);
}  // namespace

bool WavRecorderStart() { return wavRecorder.Start(); }

SoundSink WavRecorderSink() { return wavRecorder.Sink(); }

void WavRecorderStop() { wavRecorder.Stop(); }

bool StartWavRecording(const char* base) { return wavRecorder.StartRecording(base); }
uint32_t StopWavRecording() { return wavRecorder.StopRecording(); }
bool WavRecordingOpen() { return wavRecorder.FileOpen(); }
bool TakeWavReport(WavReport& report) { return wavRecorder.TakeReport(report); }
uint32_t WavMsWritten() { return uint32_t(uint64_t(wavRecorder.BuffersWritten()) * 1000 / 30); }

// The frame record shared by the link thread and the main thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int PspWidth = 480;
constexpr int PspHeight = 272;
constexpr uint32_t FrameBufferBytes = PspWidth * PspHeight * 4;      // 522,240
constexpr uint32_t CaptureHeaderBytes = 54;
constexpr uint32_t CapturePixelBytes = PspWidth * PspHeight * 3;     // 391,680
constexpr uint32_t CaptureImageBytes = CaptureHeaderBytes + CapturePixelBytes;
constexpr uint32_t NoFrame = 0xFFFFFFFFu;

struct FrameStateRecord {
  uint8_t FrameBuffer[FrameBufferBytes];  // guarded by frameLock
  std::mutex frameLock;                   // held by the link thread for its copy, by UpdatePicture for the conversion
  std::atomic<uint32_t> frameMode;        // both threads
  int32_t gammaActive;                    // main thread
  std::atomic<uint32_t> frameNumber;      // written by the link thread, read by the main thread
  uint32_t shownFrameNumber;              // main thread
  std::atomic<int32_t> dispOn;            // both threads
  int32_t rotation;                       // fixed for the run
  int32_t statusOn;                       // main thread
  int32_t fpsIndex;
  int64_t fpsSamples[32];
  uint32_t padButtons;                    // main thread
  int32_t padAnalogX;
  int32_t padAnalogY;
  int32_t captureNeeded;                  // main thread
  int32_t screenshotPending;
  int32_t aviRecording;
  int32_t wavRecording;
  uint8_t CaptureImage[CaptureImageBytes];  // main thread
};

extern FrameStateRecord FrameState;

// Link stop handshake.
enum : int32_t { LinkNotStarted = -1, LinkRunning = 0, LinkStopRequested = 1, LinkStopped = 2 };
extern std::atomic<int32_t> linkState;
extern std::atomic<int32_t> linkUp;  // 1 from a good hello probe until the link drops

// Zeroes the whole record and gives it its start values: no frame yet, the run's rotation,
// the stick centred. Called by LinkStart before the link thread exists.
void ResetFrameState(int32_t rotation);

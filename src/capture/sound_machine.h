// Sound capture with playback: the two device state machines and the ring of eight buffers
// that carries captured sound to the output device and to the WAV file. The wave devices
// are reached only through WaveOps, so this runs against any device that keeps the
// wave-device contract (buffers come back from a device in the order they were given).
#pragma once
#include <atomic>
#include <cstdint>

// Where the captured buffers go to be recorded: each buffer taken back from the input, in
// capture order, on the pump's thread. The sink copies what it keeps before it returns.
struct SoundSink {
  void (*record)(void* context, const uint8_t* bytes, uint32_t count) = nullptr;
  void* context = nullptr;
};

constexpr int32_t SoundBufferCount = 8;
constexpr uint32_t SoundBufferBytes = 5880;  // 1470 stereo 16-bit frames: 1/30 s at 44100 Hz
constexpr int32_t SoundMaxPlaying = 5;       // buffers held ahead on the output, at most

// Buffer flag bits.
constexpr int32_t BUF_FILLED = 0x01;    // the input device returned the buffer (input callback)
constexpr int32_t BUF_RELEASED = 0x10;  // the buffer may go back to the input (output callback or pump)
constexpr int32_t BUF_PLAYING = 0x20;   // the pump handed the buffer to the output device

// The 18-byte PCM format of both devices and of the WAV file.
struct SoundFormat {
  uint16_t formatTag = 1;  // PCM
  uint16_t channels = 2;
  uint32_t samplesPerSec = 44100;
  uint32_t avgBytesPerSec = 176400;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
  uint16_t extraBytes = 0;
};
constexpr uint32_t SoundFormatBytes = 18;
void SoundFormatBytesOf(const SoundFormat& format, uint8_t (&bytes)[SoundFormatBytes]);

enum class WaveSide : int32_t { In = 0, Out = 1 };

// The wave-device calls the state machines make, one for one the wave device's own: the
// table is the device's boundary (the program's WinMM devices, a fake device in tests), so
// results are the device's own codes (0 is success), which the error line shows; only the
// calls whose failure has a consequence return one.
struct WaveOps {
  uint32_t (*open)(void* context, WaveSide side);             // default device, callback reports
  uint32_t (*prepare)(void* context, WaveSide side, int32_t index);
  uint32_t (*addBuffer)(void* context, int32_t index);        // input: queue for recording
  uint32_t (*start)(void* context);                           // input
  void (*stop)(void* context);                                // input
  void (*reset)(void* context, WaveSide side);                // returns every queued buffer
  void (*write)(void* context, int32_t index);                // output: queue for playing
  void (*unprepare)(void* context, WaveSide side, int32_t index);
  void (*close)(void* context, WaveSide side);
  uint32_t (*recordedBytes)(void* context, int32_t index);    // bytes the input put in the buffer
  void (*print)(void* context, int32_t x, int32_t y, const char* line);  // one overlay line
  void* context = nullptr;  // handed to every call: the devices' owner
};

enum : int32_t { OpenStatusNone = 0, OpenStatusOpen = 1, OpenStatusClosed = 2 };

// The states of each side, numbered as the error line shows the failing one
// ("WaveIn Error1": the open). A failed side stays failed for the run.
enum class InputState : int32_t {
  Failed = -1, Idle = 0, Opening = 1, WaitingOpen = 2, Starting = 3, Recording = 4, Closing = 5
};
enum class OutputState : int32_t {
  Failed = -1, Idle = 0, Opening = 1, WaitingOpen = 2, Playing = 3, Closing = 4
};

template <typename State>
struct SoundSide {
  State state = State::Idle;   // main thread
  bool deviceOpen = false;     // main thread: from a successful open to the close
  int32_t errorState = 0;      // main thread: the state whose call failed
  uint32_t errorCode = 0;      // main thread: that call's result
  bool jobPosted = false;      // main thread: the side's open or close runs on the worker
  std::atomic<int32_t> openStatus{OpenStatusNone};  // written by the callback, read by the pump
};

struct SoundMachine {
  uint8_t data[SoundBufferCount][SoundBufferBytes];  // fixed for the run
  std::atomic<int32_t> flags[SoundBufferCount];      // callbacks and pump, read-modify-write only
  int32_t fillIndex = 0;     // main thread: the buffer the input returns next
  int32_t requeueIndex = 0;  // main thread: the oldest buffer not yet given back to the input
  int32_t inputCount = 0;    // main thread: buffers queued on the input device
  SoundSide<InputState> in;
  SoundSide<OutputState> out;
  bool stopped = false;      // main thread: set at shutdown, after which the pump does nothing
};

class WaveDeviceWorker;

void SoundMachineInit(SoundMachine& m);
// One step of the input side, then one of the output side (with the ring pump). With a
// worker the devices' opens and closes run on its thread, each side waiting in its Opening
// or Closing state until the pass that takes the job's end; without one they are made here.
void SoundMachinePump(SoundMachine& m, const WaveOps& ops, bool wavEnable, SoundSink sink = {},
                      WaveDeviceWorker* worker = nullptr);
// Both sides end: the worker's jobs are run and taken, an open device is stopped and closed
// (the input first), and no device call is made after it.
void SoundMachineStop(SoundMachine& m, const WaveOps& ops, WaveDeviceWorker* worker = nullptr);

// Device callback reports (any thread). A buffer index that is not one of the ring's is ignored.
void SoundInputOpened(SoundMachine& m);
void SoundInputClosed(SoundMachine& m);
void SoundInputFilled(SoundMachine& m, int32_t index);
void SoundOutputOpened(SoundMachine& m);
void SoundOutputClosed(SoundMachine& m);
void SoundOutputDone(SoundMachine& m, int32_t index);

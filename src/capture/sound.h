// Sound capture with playback, driven once per main-loop pass: the sound ring on WinMM's
// default input and output devices, with callback functions that only report to the ring.
// Main thread, except the callbacks (WinMM's threads), which touch the ring's flags only,
// and the devices' opens and closes, made on a thread of their own (WaveDeviceWorker).
#pragma once
#include <cstdint>

#include "capture/sound_machine.h"
#include "capture/wave_device_worker.h"
#include "common/message_box.h"

// The step named when the devices' thread cannot be made ("Quovix Error8"; the recorder's
// threads are 3 to 7).
constexpr int32_t SoundThreadStep = 8;

struct SoundDevices;  // the platform's (sound_win.cpp)

class Sound {
 public:
  Sound();
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // False with why when the devices' thread cannot be made: nothing of the sound runs then.
  bool Start(ErrorReason& why);
  // Where the pump hands the captured buffers to be recorded (none at start).
  void SetSink(SoundSink sink) { sink_ = sink; }
  void Pump();
  // The input device failed for the run ("WaveIn Error%d" shows): there is no sound to record.
  bool InputFailed() const { return machine_.in.state == InputState::Failed; }
  // Stops and closes the devices; the recording of what was captured is the sink's to end.
  void Stop();

 private:
  SoundMachine machine_;   // see SoundMachine for who touches what
  WaveDeviceWorker deviceWorker_;  // the devices' opens and closes
  SoundDevices* devices_;  // the wave headers and handles, made with the Sound
  SoundSink sink_;
};

// Sound capture with playback, driven once per main-loop pass: the sound ring on WinMM's
// default input and output devices, with callback functions that only report to the ring.
// Main thread, except the callbacks (WinMM's threads), which touch the ring's flags only.
#pragma once
#include <cstdint>

#include "capture/sound_machine.h"

struct SoundDevices;  // the platform's (sound_win.cpp)

class Sound {
 public:
  Sound();
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  void Start();
  // Where the pump hands the captured buffers to be recorded (none at start).
  void SetSink(SoundSink sink) { sink_ = sink; }
  void Pump();
  // The input device failed for the run ("WaveIn Error%d" shows): there is no sound to record.
  bool InputFailed() const { return machine_.in.state == InputState::Failed; }
  // Stops and closes the devices; the recording of what was captured is the sink's to end.
  void Stop();

 private:
  SoundMachine machine_;   // see SoundMachine for who touches what
  SoundDevices* devices_;  // the wave headers and handles, made with the Sound
  SoundSink sink_;
};

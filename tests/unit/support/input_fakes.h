// Native stand-ins for the platform side of the input devices and for the Joy Status box
// they feed, with what they were given.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class InputDevices;
struct JoyStatusSink;

namespace input_fakes {
extern std::vector<std::string> joyStatusTexts; // every ShowJoyStatus text
extern std::vector<const InputDevices*> polled; // every InputDevices::Poll, by instance
// Run by every Poll on the instance polled, as the devices' new state arriving (none when
// empty).
extern std::function<void(InputDevices&)> onPoll;
void Reset();  // forgets all three
// A Joy Status sink that records into joyStatusTexts.
JoyStatusSink StatusSink();
}  // namespace input_fakes

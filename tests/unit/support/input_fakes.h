// Native stand-ins for the platform side of the input devices and for the pad and Joy
// Status outputs they feed, with what they were given.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class InputDevices;

namespace input_fakes {
struct PadAnalog {
  int32_t x, y;
};
extern std::vector<uint32_t> padButtons;        // every SetPadButtons word
extern std::vector<PadAnalog> padAnalog;        // every SetPadAnalog pair
extern std::vector<std::string> joyStatusTexts; // every ShowJoyStatus text
extern std::vector<const InputDevices*> polled; // every InputDevices::Poll, by instance
void Reset();
}  // namespace input_fakes

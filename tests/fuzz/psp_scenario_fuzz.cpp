// The simulated PSP's scenario parser on arbitrary text: never crashes, never throws, and
// keeps every parsed value inside the ranges the engine relies on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "psp_sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> errors;
  const pspsim::Scenario s =
      pspsim::ParseScenario(std::string(reinterpret_cast<const char*>(data), size), &errors);
  if (s.fps < 0 || s.fps > 1000 || s.format > 15 || s.displayFormat > 15) __builtin_trap();
  if (s.gapEvery != 0 && s.gapSkip >= s.gapEvery) __builtin_trap();
  for (const pspsim::Event& e : s.events) {
    if (e.atMs < 0 || e.atFrameCount < 0) __builtin_trap();
    if (e.kind == pspsim::EventKind::Short && (e.value < 0 || e.value > 3)) __builtin_trap();
    if (e.kind == pspsim::EventKind::Oversize && (e.value < 16 || e.value > (64 << 20)))
      __builtin_trap();
    if (e.kind == pspsim::EventKind::ReadError && (e.value >= 0 || e.value == -116))
      __builtin_trap();
  }
  return 0;
}

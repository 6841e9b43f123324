// The main loop's rhythm for the loop benchmark: the gaps between the starts of successive
// passes, the longest and how many were over 20 ms, reported a second at a time. The pad's
// repeat no longer marks each pass on the wire, so the program counts its passes itself when
// asked to (QUOVIX_PASS_LOG). Portable; main thread.
#pragma once
#include <cstdint>
#include <cstdio>

struct PassGaps {
  static constexpr int64_t SlowGapUs = 20000;
  static constexpr int64_t ReportEveryUs = 1000000;

  int64_t lastBeganUs = 0;    // 0: no pass yet
  int64_t secondBeganUs = 0;  // where the second being counted began
  int64_t longestUs = 0;
  uint32_t gaps = 0;
  uint32_t slow = 0;

  // A pass begins at nowUs. True when a second's report is due: its line is in line, and
  // the counts begin again.
  bool PassBegan(int64_t nowUs, char* line, size_t size) {
    if (lastBeganUs != 0) {
      const int64_t gap = nowUs - lastBeganUs;
      if (gap > longestUs) longestUs = gap;
      if (gap > SlowGapUs) slow++;
      gaps++;
    } else {
      secondBeganUs = nowUs;
    }
    lastBeganUs = nowUs;
    if (nowUs - secondBeganUs < ReportEveryUs) return false;
    std::snprintf(line, size, "quovix passes %u longest_us %lld over_20ms %u\n", unsigned(gaps),
                  static_cast<long long>(longestUs), unsigned(slow));
    secondBeganUs = nowUs;
    longestUs = 0;
    gaps = 0;
    slow = 0;
    return true;
  }
};

// Message boxes shown to the user: no owner window, caption "Quovix", an OK button.
#pragma once
#include <cstdint>

// Shows text and returns when the user has closed the box (platform file).
void ShowMessageBox(const char* text);

// Why a step failed: the part's name, the number of the failing step (from 0) and the
// platform's result code. The caller that decides to tell the user shows it.
struct ErrorReason {
  const char* part = "";
  int step = 0;
  uint32_t code = 0;
};

// "<part> Error<step> (0x<code>)": the box of a failing start-up step or movie.
void ShowErrorBox(const char* part, int step, uint32_t code);
inline void ShowErrorBox(const ErrorReason& why) { ShowErrorBox(why.part, why.step, why.code); }
int FormatErrorText(char* out, int outBytes, const char* part, int step, uint32_t code);

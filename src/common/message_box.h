// Message boxes shown to the user: no owner window, caption "Quovix", an OK button.
#pragma once
#include <cstdint>

// Shows text and returns when the user has closed the box (platform file).
void ShowMessageBox(const char* text);

// "<part> Error<step> (0x<code>)": the box of a failing start-up step or movie.
void ShowErrorBox(const char* part, int step, uint32_t code);
int FormatErrorText(char* out, int outBytes, const char* part, int step, uint32_t code);

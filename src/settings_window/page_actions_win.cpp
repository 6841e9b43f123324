#include "settings_window/page_actions_win.h"

#include <vfw.h>

#include <cstddef>

// The stored compressor choice is the platform's COMPVARS, member for member.
static_assert(sizeof(CompVars) == sizeof(COMPVARS));
static_assert(offsetof(CompVars, fccHandler) == offsetof(COMPVARS, fccHandler));
static_assert(offsetof(CompVars, lQ) == offsetof(COMPVARS, lQ));
static_assert(offsetof(CompVars, cbState) == offsetof(COMPVARS, cbState));

void ChooseCompressor(HWND owner, CompVars& choice) {
  // The captured picture as the compressor sees it: 480 x 272, 24 bits, bottom-up.
  BITMAPINFOHEADER input = {
      sizeof(BITMAPINFOHEADER), 480, 272, 1, 24, BI_RGB, 480 * 272 * 3, 0, 0, 0, 0};
  auto* vars = reinterpret_cast<COMPVARS*>(&choice);
  vars->dwFlags = ICMF_COMPVARS_VALID;  // open with the stored choice
  ICCompressorChoose(owner, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, &input, nullptr, vars,
                     nullptr);
  ICCompressorFree(vars);
}

// The main window changes bands on its own. Owned, this window would be moved with it and the
// main window put just below it, which Wine does not count as the top-most band.
void KeepAboveWhileApplying(HWND window, void (*apply)(void*), void* target) {
  HWND owner = GetWindow(window, GW_OWNER);
  SetWindowLongPtrW(window, GWLP_HWNDPARENT, 0);
  apply(target);
  SetWindowLongPtrW(window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Control helpers shared by the settings pages.
#include "settings_window/page_controls_win.h"

#include "settings_window/page_work.h"

HWND CreateControl(PageContext& context, const wchar_t* cls, const char16_t* text, DWORD style,
                   int id, int x, int y, int width, int height, HFONT font) {
  // A page whose window closed while it was being built is finished with nothing made.
  if (context.buildCancelled || !context.window) return nullptr;
  // Before, not after: the control made last has its handle kept and its state set by now.
  context.worker->Spend();
  if (context.buildCancelled || !context.window) return nullptr;  // destroyed meanwhile
  HWND control = CreateWindowExW(0, cls, text ? Wide(text) : L"", style, x, y, width, height,
                                 context.window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 context.instance, nullptr);
  if (control && font) SendMessageW(control, WM_SETFONT, WPARAM(font), 0);
  return control;
}

void DestroyControl(PageContext& context, HWND& control) {
  if (!control) return;
  // Once the window is gone its controls went with it, and their handles may name new windows.
  if (context.window) {
    context.worker->Spend();
    if (context.window) DestroyWindow(control);
  }
  control = nullptr;
}

void FillList(PageContext& context, HWND list, ListKind kind, int64_t value) {
  if (!list) return;
  char16_t text[ListItemChars];
  for (int i = 0; ListItemText(kind, i, text); i++) {
    if (i % ListItemsPerUnit == 0) context.worker->Spend();
    if (!context.window) return;  // destroyed while the list was filled
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text)));
  }
  SendMessageW(list, CB_SETCURSEL, WPARAM(SelectionForValue(kind, value)), 0);
}

void ReadList(HWND list, ListKind kind, int32_t& field) {
  if (!list) return;
  const int item = int(SendMessageW(list, CB_GETCURSEL, 0, 0));
  int32_t value;
  if (ValueForSelection(kind, item, value)) field = value;
}

int32_t IsChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0; }

void SetChecked(HWND box, int32_t value) {
  if (value) SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
}

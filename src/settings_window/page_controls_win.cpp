// Control helpers shared by the settings pages.
#include "settings_window/settings_pages_win.h"

#include "settings_window/page_work.h"
#include "settings_window/page_worker_win.h"

HWND CreateControl(HWND parent, HINSTANCE instance, const wchar_t* cls, const char16_t* text,
                   DWORD style, int id, int x, int y, int width, int height, HFONT font) {
  // A page whose window closed while it was being built is finished with nothing made.
  if (PageBuildCancelled()) return nullptr;
  // Before, not after: the control made last has its handle kept and its state set by now.
  PageWorkerSpend();
  HWND control = CreateWindowExW(0, cls, text ? Wide(text) : L"", style, x, y, width, height,
                                 parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 instance, nullptr);
  if (control && font) SendMessageW(control, WM_SETFONT, WPARAM(font), 0);
  return control;
}

void DestroyControl(HWND& control) {
  if (!control) return;
  PageWorkerSpend();
  DestroyWindow(control);
  control = nullptr;
}

void FillList(HWND list, ListKind kind, int64_t value) {
  if (!list) return;
  char16_t text[ListItemChars];
  for (int i = 0; ListItemText(kind, i, text); i++) {
    if (i % ListItemsPerUnit == 0) PageWorkerSpend();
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

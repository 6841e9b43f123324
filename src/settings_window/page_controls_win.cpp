#include "settings_window/page_controls_win.h"

static_assert(PushButtonStyle == (WS_CHILD | WS_VISIBLE | WS_TABSTOP));
static_assert(MultiLineButtonStyle == (PushButtonStyle | BS_MULTILINE));
static_assert(GroupBoxStyle == (WS_CHILD | WS_VISIBLE | WS_GROUP | BS_GROUPBOX));
static_assert(CheckBoxStyle == (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX));
static_assert(MultiLineCheckBoxStyle == (CheckBoxStyle | BS_MULTILINE));
static_assert(LabelStyle == (WS_CHILD | WS_VISIBLE));
static_assert(CenterLabelStyle == (LabelStyle | SS_CENTER));
static_assert(DropDownStyle ==
              (WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST));
static_assert(ReadOnlyTextStyle == (WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE));
static_assert(NumberBoxStyle ==
              (WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_CENTER));
static_assert(DisabledStyle == WS_DISABLED && VisibleStyle == WS_VISIBLE);

namespace {

const wchar_t* ClassName(ControlClass cls) {
  switch (cls) {
    case ControlClass::Button: return L"BUTTON";
    case ControlClass::Static: return L"STATIC";
    case ControlClass::Edit: return L"EDIT";
    case ControlClass::ComboBox: return L"COMBOBOX";
  }
  return L"STATIC";
}

HFONT FontOf(const SettingsFonts& fonts, PageFont font) {
  switch (font) {
    case PageFont::None: return nullptr;
    case PageFont::Gothic14: return fonts.gothic14;
    case PageFont::Gothic12: return fonts.gothic12;
    case PageFont::PGothicBold12: return fonts.pGothicBold12;
  }
  return nullptr;
}

bool InRange(ControlRef ref) {
  return ref.page >= 0 && ref.page < SettingsPageCount && ref.index >= 0 &&
         ref.index < MaxPageControls;
}

constexpr wchar_t PageClass[] = L"QuovixSettingPage";

// A page passes what its controls tell on to the settings window, which handles them as it
// would its own children's.
LRESULT CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      if (HWND owner = GetParent(page)) return SendMessageW(owner, message, wParam, lParam);
      break;
    default: break;
  }
  return DefWindowProcW(page, message, wParam, lParam);
}

}  // namespace

bool RegisterPageClass(HINSTANCE instance) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = PageProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = PageClass;
  return RegisterClassW(&wc) != 0;
}

void UnregisterPageClass(HINSTANCE instance) { UnregisterClassW(PageClass, instance); }

HWND CreateWindowControl(HWND window, HINSTANCE instance, const wchar_t* cls,
                         const char16_t* text, DWORD style, int id, Place place, HFONT font,
                         int32_t dpi, POINT origin, bool visible) {
  const Place at = ScalePlace(place, dpi);
  HWND control = CreateWindowExW(0, cls, text ? Wide(text) : L"",
                                 visible ? style : style & ~WS_VISIBLE, at.x - origin.x,
                                 at.y - origin.y, at.width, at.height, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                                 nullptr);
  if (control && font) SendMessageW(control, WM_SETFONT, WPARAM(font), 0);
  return control;
}

void PlaceControl(HWND control, Place place, HFONT font, int32_t dpi, POINT origin) {
  if (!control) return;
  const Place at = ScalePlace(place, dpi);
  if (font) SendMessageW(control, WM_SETFONT, WPARAM(font), 0);
  SetWindowPos(control, nullptr, at.x - origin.x, at.y - origin.y, at.width, at.height,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void PageControls::Bind(HWND window, HINSTANCE instance, const SettingsFonts* fonts,
                        int32_t dpi, RECT pageArea) {
  window_ = window;
  instance_ = instance;
  fonts_ = fonts;
  dpi_ = dpi;
  pageArea_ = pageArea;
}

void PageControls::Relayout(int32_t dpi, RECT pageArea) {
  dpi_ = dpi;
  pageArea_ = pageArea;
  for (HWND page : pages_) {
    if (page)
      SetWindowPos(page, nullptr, pageArea.left, pageArea.top, pageArea.right - pageArea.left,
                   pageArea.bottom - pageArea.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  const POINT origin = {pageArea.left, pageArea.top};
  for (int page = 0; page < SettingsPageCount; page++) {
    const PageTable& table = SettingsPageTable(page);
    for (int i = 0; i < table.count && i < MaxPageControls; i++) {
      const ControlSpec& spec = table.controls[i];
      PlaceControl(controls_[page][i], spec.place, FontOf(*fonts_, spec.font), dpi, origin);
      // A new font may bring the edit control's own margins back.
      if (controls_[page][i] && spec.use == FieldUse::Mask)
        SendMessageW(controls_[page][i], EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    }
  }
}

void PageControls::Forget() {
  window_ = nullptr;
  for (HWND& page : pages_) page = nullptr;
  for (auto& page : controls_) {
    for (HWND& control : page) control = nullptr;
  }
}

HWND PageControls::Handle(ControlRef ref) const {
  return InRange(ref) ? controls_[ref.page][ref.index] : nullptr;
}

HWND PageControls::Page(int page) const {
  return page >= 0 && page < SettingsPageCount ? pages_[page] : nullptr;
}

// The page's window, hidden; made with its first control. WS_EX_CONTROLPARENT: the dialog
// keys walk into its controls as into the window's own.
HWND PageControls::MakePage(int page) {
  if (!pages_[page]) {
    pages_[page] = CreateWindowExW(WS_EX_CONTROLPARENT, PageClass, L"", WS_CHILD | WS_CLIPSIBLINGS,
                                   pageArea_.left, pageArea_.top,
                                   pageArea_.right - pageArea_.left,
                                   pageArea_.bottom - pageArea_.top, window_, nullptr,
                                   instance_, nullptr);
  }
  return pages_[page];
}

void PageControls::SetPageShown(int page, bool shown) {
  HWND window = Page(page);
  // By its own style: a page of the window closed is hidden with the window.
  if (window && ((GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0) != shown)
    ShowWindow(window, shown ? SW_SHOWNA : SW_HIDE);
}

bool PageControls::Create(ControlRef ref, const ControlSpec& spec) {
  if (!window_ || !InRange(ref)) return false;
  HWND page = MakePage(ref.page);
  if (!page) return false;
  // Placed in the window's client area; the page lies at pageArea_. Made as the table says
  // (visible, unless a refresh hides it) inside the page, which is hidden.
  HWND control = CreateWindowControl(page, instance_, ClassName(spec.cls), spec.text, spec.style,
                                     spec.id, spec.place, FontOf(*fonts_, spec.font), dpi_,
                                     {pageArea_.left, pageArea_.top}, true);
  controls_[ref.page][ref.index] = control;
  // No margins in the mask boxes: four digits of the 14-pixel font fill the 28-pixel box
  // (at every DPI the font and the box grow together).
  if (control && spec.use == FieldUse::Mask)
    SendMessageW(control, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  return control != nullptr;
}

void PageControls::AddItem(ControlRef ref, const char16_t* text) {
  if (HWND list = Handle(ref)) SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text)));
}

void PageControls::SetSelection(ControlRef ref, int item) {
  HWND list = Handle(ref);
  if (list && SendMessageW(list, CB_GETCURSEL, 0, 0) != item)
    SendMessageW(list, CB_SETCURSEL, WPARAM(item), 0);
}

int PageControls::Selection(ControlRef ref) {
  HWND list = Handle(ref);
  return list ? int(SendMessageW(list, CB_GETCURSEL, 0, 0)) : -1;
}

void PageControls::SetCheck(ControlRef ref, bool checked) {
  HWND box = Handle(ref);
  const LRESULT state = checked ? BST_CHECKED : BST_UNCHECKED;
  if (box && SendMessageW(box, BM_GETCHECK, 0, 0) != state)
    SendMessageW(box, BM_SETCHECK, WPARAM(state), 0);
}

bool PageControls::Checked(ControlRef ref) {
  HWND box = Handle(ref);
  return box && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void PageControls::SetText(ControlRef ref, const char16_t* text) {
  HWND control = Handle(ref);
  if (!control) return;
  // Unchanged text is left alone: setting it would repaint the box and, for an edit
  // control, notify a change that is none.
  wchar_t now[32];
  if (GetWindowTextW(control, now, 32) < 31 && lstrcmpW(now, Wide(text)) == 0) return;
  SetWindowTextW(control, Wide(text));
}

int PageControls::Text(ControlRef ref, char* text, int size) {
  HWND control = Handle(ref);
  if (!control || size <= 0) return 0;
  return GetWindowTextA(control, text, size);
}

void PageControls::SetEnabled(ControlRef ref, bool enabled) {
  HWND control = Handle(ref);
  if (control && (IsWindowEnabled(control) != FALSE) != enabled) EnableWindow(control, enabled);
}

void PageControls::SetShown(ControlRef ref, bool shown) {
  HWND control = Handle(ref);
  if (!control) return;
  const bool now = (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
  if (now == shown) return;
  if (batching_ && pending_ < MaxPageControls) {
    pendingControls_[pending_] = control;
    pendingShown_[pending_++] = shown;
  } else {
    ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
  }
}

void PageControls::BeginShowing(int) {
  batching_ = true;
  pending_ = 0;
}

void PageControls::EndShowing() {
  batching_ = false;
  const auto flags = [this](int i) {
    return UINT(SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                (pendingShown_[i] ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  };
  HDWP batch = BeginDeferWindowPos(pending_);
  for (int i = 0; batch && i < pending_; i++)
    batch = DeferWindowPos(batch, pendingControls_[i], nullptr, 0, 0, 0, 0, flags(i));
  // A batch that could not be made (a failed one is gone whole): each control on its own.
  if (!batch || !EndDeferWindowPos(batch)) {
    for (int i = 0; i < pending_; i++)
      SetWindowPos(pendingControls_[i], nullptr, 0, 0, 0, 0, flags(i));
  }
  pending_ = 0;
}

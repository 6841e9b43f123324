#include "settings_window/page_table.h"

#include "common/dpi_scale.h"

#include <cstdio>

int32_t ReadField(const SettingRecord& record, FieldRef field) {
  if (field.scalar) return record.*field.scalar;
  if (field.slots && field.slot >= 0 && field.slot < PadSlotCount)
    return int32_t((record.*field.slots)[field.slot]);
  return 0;
}

void WriteField(SettingRecord& record, FieldRef field, int32_t value) {
  if (field.scalar) {
    record.*field.scalar = value;
  } else if (field.slots && field.slot >= 0 && field.slot < PadSlotCount) {
    (record.*field.slots)[field.slot] = uint32_t(value);
  }
}

namespace {

bool IsPage(int page) { return page >= 0 && page < SettingsPageCount; }

bool Holds(const SettingRecord& record, FieldRef field, bool when) {
  return !field.Exists() || (ReadField(record, field) != 0) == when;
}

bool Enabled(const SettingRecord& record, const ControlSpec& c) {
  return Holds(record, c.enabledBy, true);
}

bool Shown(const SettingRecord& record, const ControlSpec& c) {
  return Holds(record, c.shownBy, c.shownWhen);
}

void Widen(const char* from, char16_t* to, size_t size) {
  size_t i = 0;
  for (; from[i] && i + 1 < size; i++) to[i] = char16_t(static_cast<unsigned char>(from[i]));
  to[i] = 0;
}

// The control shows its field's value.
void ShowValue(PageHost& host, ControlRef ref, const ControlSpec& c, const SettingRecord& record) {
  const int32_t value = ReadField(record, c.field);
  char narrow[16];
  char16_t text[16];
  switch (c.use) {
    case FieldUse::None: break;
    case FieldUse::Check: host.SetCheck(ref, value != 0); break;
    case FieldUse::List:
      // A key list's field is a key code: read as the unsigned value it is.
      host.SetSelection(ref, SelectionForValue(c.list, c.list == ListKind::KeyName
                                                           ? int64_t(uint32_t(value))
                                                           : int64_t(value)));
      break;
    case FieldUse::Number:
      std::snprintf(narrow, sizeof narrow, "%d", int(value));
      Widen(narrow, text, 16);
      host.SetText(ref, text);
      break;
    case FieldUse::Mask: {
      char mask[12];
      JoyMaskText(uint32_t(value), mask);
      Widen(mask, text, 16);
      host.SetText(ref, text);
      break;
    }
  }
}

// The control's value into its field; true when the field changed.
bool StoreValue(PageHost& host, ControlRef ref, const ControlSpec& c, SettingRecord& record) {
  const int32_t before = ReadField(record, c.field);
  int32_t value = before;
  switch (c.use) {
    case FieldUse::None:
    case FieldUse::Mask: return false;  // nothing the user edits
    case FieldUse::Check: value = host.Checked(ref) ? 1 : 0; break;
    case FieldUse::List: ValueForSelection(c.list, host.Selection(ref), value); break;
    case FieldUse::Number: {
      char text[16];
      const int length = host.Text(ref, text, sizeof text);
      ParseNumberBox(text, length < 0 ? 0 : length, value);
      break;
    }
  }
  WriteField(record, c.field, value);
  return value != before;
}

// Whether any row of the page is enabled or shown by the field.
bool Governs(const PageTable& table, FieldRef field) {
  for (int i = 0; i < table.count; i++) {
    if (table.controls[i].enabledBy == field || table.controls[i].shownBy == field) return true;
  }
  return false;
}

}  // namespace

int PageOfControl(int id) {
  return id >= 100 && id < (SettingsPageCount + 1) * 100 ? id / 100 - 1 : -1;
}

int FindControl(int page, int id) {
  if (!IsPage(page)) return -1;
  const PageTable& table = SettingsPageTable(page);
  for (int i = 0; i < table.count; i++) {
    if (table.controls[i].id == id) return i;
  }
  return -1;
}

bool PageBuilt(int page, const PageBuild& build) {
  return build.index >= SettingsPageTable(page).count;
}

bool BuildStep(PageHost& host, int page, PageBuild& build) {
  const PageTable& table = SettingsPageTable(page);
  if (build.index >= table.count) return false;
  const ControlRef ref = {page, build.index};
  const ControlSpec& c = table.controls[build.index];
  char16_t text[ListItemChars];
  if (!build.made) {
    // A control that could not be made is left out, and its list with it.
    build.made = host.Create(ref, c) && c.use == FieldUse::List;
    build.item = 0;
  } else {
    const int end = build.item + ListItemsPerStep;
    for (; build.item < end && ListItemText(c.list, build.item, text); build.item++)
      host.AddItem(ref, text);
    build.made = ListItemText(c.list, build.item, text);
  }
  if (!build.made) build.index++;
  return true;
}

void RefreshPage(PageHost& host, int page, const SettingRecord& record, bool shown) {
  if (!IsPage(page)) return;
  const PageTable& table = SettingsPageTable(page);
  for (int i = 0; i < table.count; i++) {
    const ControlSpec& c = table.controls[i];
    ShowValue(host, {page, i}, c, record);
    host.SetEnabled({page, i}, Enabled(record, c));
  }
  ShowPage(host, page, record, shown);
}

void RefreshField(PageHost& host, int page, FieldRef field, const SettingRecord& record) {
  if (!IsPage(page)) return;
  const PageTable& table = SettingsPageTable(page);
  for (int i = 0; i < table.count; i++) {
    if (table.controls[i].field == field) ShowValue(host, {page, i}, table.controls[i], record);
  }
}

void ShowPage(PageHost& host, int page, const SettingRecord& record, bool shown) {
  if (!IsPage(page)) return;
  const PageTable& table = SettingsPageTable(page);
  const bool whole = host.ShowsPagesWhole();
  // A page hidden whole goes first, so that what its controls do next is not drawn.
  if (whole && !shown) host.SetPageShown(page, false);
  host.BeginShowing(table.count);
  for (int i = 0; i < table.count; i++)
    host.SetShown({page, i}, (shown || whole) && Shown(record, table.controls[i]));
  host.EndShowing();
  if (whole && shown) host.SetPageShown(page, true);
}

PageAction PageCommand(PageHost& host, int page, int id, int code, SettingRecord& record,
                       ControlRef& ref) {
  const int index = FindControl(page, id);
  if (index < 0) return PageAction::None;
  ref = {page, index};
  const ControlSpec& c = SettingsPageTable(page).controls[index];
  const bool changed = StoreValue(host, ref, c, record);
  if (changed && Governs(SettingsPageTable(page), c.field)) {
    const PageTable& table = SettingsPageTable(page);
    for (int i = 0; i < table.count; i++) {
      host.SetEnabled({page, i}, Enabled(record, table.controls[i]));
      host.SetShown({page, i}, Shown(record, table.controls[i]));
    }
  }
  if (c.action == PageAction::None) return PageAction::None;
  // A button acts on its click; a list when its value changed.
  const bool acts = c.cls == ControlClass::ComboBox ? changed : code == 0;
  return acts ? c.action : PageAction::None;
}

namespace {
int16_t ScaledCoordinate(int16_t value, int32_t dpi) {
  const int32_t scaled = ScaleForDpi(value, dpi);
  return int16_t(scaled > INT16_MAX ? INT16_MAX : scaled < INT16_MIN ? INT16_MIN : scaled);
}
}  // namespace

Place ScalePlace(Place at, int32_t dpi) {
  return {ScaledCoordinate(at.x, dpi), ScaledCoordinate(at.y, dpi),
          ScaledCoordinate(at.width, dpi), ScaledCoordinate(at.height, dpi)};
}

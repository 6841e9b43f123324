// How much of a settings page's building or tearing down one main-loop pass does. Under Wine
// a control costs a few milliseconds to create or destroy and a list item a fraction of one,
// so a whole page (the Joy page has 61 controls and 137 list items) would hold the picture
// and the pad for a large part of a second; a few units a pass keep each pass short.
#pragma once
#include <cstdint>

constexpr int32_t PageWorkUnitsPerPass = 4;
constexpr int32_t PageControlUnits = 1;   // one control created or destroyed
constexpr int32_t ListItemsPerUnit = 8;   // list items added

// The budget of the pass under way. Before each piece of work the worker asks whether the pass
// has had its share already (it then gives the pass back to the main loop and goes on in the
// next one), then charges the piece.
struct PageWorkBudget {
  int32_t unitsLeft = 0;

  void StartPass() { unitsLeft = PageWorkUnitsPerPass; }
  bool UsedUp() const { return unitsLeft <= 0; }
  void Charge(int32_t units) { unitsLeft -= units; }
};

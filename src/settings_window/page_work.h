// How much of a settings page's building, painting or taking down one main-loop pass does.
// Under Wine a control costs one to several milliseconds to make, paint or destroy (more on a
// busy machine), and the Joy page has 61 controls and 137 list items: done in one pass, a page
// held the picture and the pad for a large part of a second. Each pass gives the work a few
// milliseconds of its own, and at least one unit, so the page comes as fast as the machine
// allows while a pass stays well inside a frame's time.
#pragma once
#include <cstdint>

constexpr int64_t PageWorkUsPerPass = 5000;
constexpr int32_t ListItemsPerUnit = 8;  // list items added as one unit; a control is one

// The budget of the pass under way. Before each unit the worker asks whether the pass has had
// its share already (it then gives the pass back to the main loop and goes on in the next
// one), then counts the unit.
struct PageWorkBudget {
  int64_t startUs = 0;
  int32_t units = 0;

  void StartPass(int64_t nowUs) {
    startUs = nowUs;
    units = 0;
  }
  bool UsedUp(int64_t nowUs) const { return units > 0 && nowUs - startUs >= PageWorkUsPerPass; }
  void Charge() { units++; }
};

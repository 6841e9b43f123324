// Start-up in a fixed order and its unwinding, over a table of steps: each step starts one
// component of a context and stops it again. A start that fails has undone its own partial
// work; the steps before it are stopped in reverse, and no step after it is started. At
// exit every step is stopped in reverse of the order of the start.
#pragma once
#include <cstddef>

template <class Context>
struct StartStep {
  const char* name;             // for the reader of the table (and a failing test)
  bool (*start)(Context& context);
  void (*stop)(Context& context);  // called only after a successful start
};

// Stops the first `started` steps, the last one first.
template <class Context>
void StopInReverse(const StartStep<Context>* steps, size_t started, Context& context) {
  while (started > 0) steps[--started].stop(context);
}

// Starts the steps in order. On the first that fails, stops those before it in reverse and
// returns false: nothing of the table runs then.
template <class Context>
bool StartInOrder(const StartStep<Context>* steps, size_t count, Context& context) {
  for (size_t i = 0; i < count; i++) {
    if (steps[i].start(context)) continue;
    StopInReverse(steps, i, context);
    return false;
  }
  return true;
}

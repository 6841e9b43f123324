/*
 * Runs the page work on a second fiber of the main thread and switches between the two. Pass
 * starts a budget and enters the worker; Spend, called from inside the work, switches back once
 * that budget is gone, and the next Pass continues from the same spot. Finish enters with yielding
 * turned off. Without a fiber, Pass and Finish run the work directly.
 */
#include "settings_window/page_worker_win.h"

#include <windows.h>

namespace {

constexpr SIZE_T WorkerStackBytes = 1 << 20;  // window creation nests deep in the system

int64_t NowUs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  // Whole seconds and the remainder are converted apart, since multiplying the full counter by
  // 1000000 could overflow. At 10 MHz, a count of 25000000 gives 2000000 + 500000 microseconds.
  return int64_t(counter.QuadPart / frequency.QuadPart * 1000000 +
                 counter.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

}  // namespace

void PageWorker::RunAllWanted() {
  while (workWanted_) {
    // Cleared before the run, so that a Wake during the work leads to another round instead of
    // being lost.
    workWanted_ = false;
    working_ = true;
    run_(context_);
    working_ = false;
  }
}

void PageWorker::ToMain() {
  onWorker_ = false;
  SwitchToFiber(mainFiber_);
}

void PageWorker::ToWorker() {
  onWorker_ = true;
  SwitchToFiber(workerFiber_);
}

void __stdcall PageWorker::FiberMain(void* self) {
  auto& worker = *static_cast<PageWorker*>(self);
  // Must never return: a fiber function that returns ends its thread, here the main one.
  for (;;) {
    worker.RunAllWanted();
    worker.ToMain();
  }
}

bool PageWorker::Start(void (*run)(void*), void* context) {
  run_ = run;
  context_ = context;
  mainFiber_ = ConvertThreadToFiber(nullptr);
  if (mainFiber_) workerFiber_ = CreateFiber(WorkerStackBytes, FiberMain, this);
  return workerFiber_ != nullptr;
}

void PageWorker::Stop() {
  if (workerFiber_) DeleteFiber(workerFiber_);
  workerFiber_ = nullptr;
  if (mainFiber_) ConvertFiberToThread();
  mainFiber_ = nullptr;
  workWanted_ = false;
  working_ = false;
}

void PageWorker::Pass() {
  if (!workWanted_ && !working_) return;
  if (!workerFiber_) {
    if (!working_) RunAllWanted();
    return;
  }
  if (onWorker_) return;
  budget_.StartPass(NowUs());
  ToWorker();
}

void PageWorker::Finish() {
  if (!workWanted_ && !working_) return;
  if (!workerFiber_) {
    if (!working_) RunAllWanted();
    return;
  }
  if (onWorker_) return;
  finishing_ = true;
  ToWorker();  // runs to the end without yielding, then comes back
  finishing_ = false;
}

void PageWorker::Spend() {
  if (finishing_ || !onWorker_) return;
  if (budget_.UsedUp(NowUs())) ToMain();
  // Reached after the switch back too, so the unit counts against the pass that really does it.
  budget_.Charge();
}

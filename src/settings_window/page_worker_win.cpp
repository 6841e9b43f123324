#include "settings_window/page_worker_win.h"

#include <windows.h>

#include "settings_window/page_work.h"

namespace {

constexpr SIZE_T WorkerStackBytes = 1 << 20;  // window creation nests deep in the system

// All main thread: the fibers take turns on it, so none of this is ever touched by two at once.
void* mainFiber = nullptr;      // the main loop's: the thread made a fiber by PageWorkerInit
void* workerFiber = nullptr;
bool onWorker = false;          // the worker fiber runs
void (*runWork)() = nullptr;
bool workWanted = false;        // asked for and not yet started
bool working = false;           // the worker is inside runWork (maybe yielded)
bool finishing = false;         // PageWorkerFinish: no yields
PageWorkBudget budget;

void RunAllWanted() {
  while (workWanted) {
    workWanted = false;
    working = true;
    runWork();
    working = false;
  }
}

void ToMain() {
  onWorker = false;
  SwitchToFiber(mainFiber);
}

void ToWorker() {
  onWorker = true;
  SwitchToFiber(workerFiber);
}

void CALLBACK WorkerMain(void*) {
  for (;;) {
    RunAllWanted();
    ToMain();
  }
}

bool OnWorker() { return onWorker; }

int64_t NowUs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return int64_t(counter.QuadPart / frequency.QuadPart * 1000000 +
                 counter.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

}  // namespace

bool PageWorkerInit(void (*run)()) {
  runWork = run;
  mainFiber = ConvertThreadToFiber(nullptr);
  if (mainFiber) workerFiber = CreateFiber(WorkerStackBytes, WorkerMain, nullptr);
  return workerFiber != nullptr;
}

void PageWorkerRelease() {
  if (workerFiber) DeleteFiber(workerFiber);
  workerFiber = nullptr;
  if (mainFiber) ConvertFiberToThread();
  mainFiber = nullptr;
  workWanted = false;
  working = false;
}

void PageWorkerWake() { workWanted = true; }

void PageWorkerPass() {
  if (!workWanted && !working) return;
  if (!workerFiber) {
    if (!working) RunAllWanted();
    return;
  }
  if (OnWorker()) return;
  budget.StartPass(NowUs());
  ToWorker();
}

void PageWorkerFinish() {
  if (!workWanted && !working) return;
  if (!workerFiber) {
    if (!working) RunAllWanted();
    return;
  }
  if (OnWorker()) return;
  finishing = true;
  ToWorker();  // runs to the end without yielding, then comes back
  finishing = false;
}

void PageWorkerSpend() {
  if (finishing || !OnWorker()) return;
  if (budget.UsedUp(NowUs())) ToMain();
  budget.Charge();
}

// Builds and tears down the settings window's pages a few controls a pass, so that opening,
// switching pages and closing never hold the main loop: the work runs on a fiber of the main
// thread (the controls belong to the main thread as before, and nothing is shared with another
// thread), which the main loop resumes once a pass and which hands the pass back when the
// pass's budget (page_work.h) is spent. Main thread only.
#pragma once

#include "settings_window/page_work.h"

class PageWorker {
 public:
  // run(context) does all the work asked for and returns when none is left. False when the
  // fiber cannot be made: the work then runs whole in the next pass, as one step (the worker
  // is still usable, so the caller may go on).
  bool Start(void (*run)(void*), void* context);
  void Stop();  // after Finish
  // There is work to do: the next pass starts it.
  void Wake() { workWanted_ = true; }
  // The main loop, once a pass: resumes the work for one pass's budget.
  void Pass();
  // Does all the work asked for now, in one step (before the window is opened again, before a
  // control's command is acted on, at shutdown). Does nothing when called from the work itself.
  void Finish();
  // Called before each unit of work (a control made, painted or destroyed, a few list items);
  // on the worker, hands the pass back first when its budget is spent. Anywhere else (a page's
  // command rebuilding a part of it) it does nothing.
  void Spend();

 private:
  static void __stdcall FiberMain(void* self);
  void RunAllWanted();
  void ToMain();
  void ToWorker();

  // The fibers take turns on the main thread, so none of this is ever touched by two at once.
  void* mainFiber_ = nullptr;    // the main loop's: the thread made a fiber by Start
  void* workerFiber_ = nullptr;
  bool onWorker_ = false;        // the worker fiber runs
  void (*run_)(void*) = nullptr;
  void* context_ = nullptr;
  bool workWanted_ = false;      // asked for and not yet started
  bool working_ = false;         // the worker is inside run_ (maybe yielded)
  bool finishing_ = false;       // Finish: no yields
  PageWorkBudget budget_;
};

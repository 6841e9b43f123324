// Builds and tears down the settings window's pages a few controls a pass, so that opening,
// switching pages and closing never hold the main loop: the work runs on a fiber of the main
// thread (the controls belong to the main thread as before, and nothing is shared with another
// thread), which the main loop resumes once a pass and which hands the pass back when the
// pass's budget (page_work.h) is spent. Main thread only.
#pragma once

// run does all the work asked for and returns when none is left. False when the fiber cannot
// be made: the work then runs whole in the next pass, as one step.
bool PageWorkerInit(void (*run)());
void PageWorkerRelease();  // after PageWorkerFinish
// There is work to do: the next pass starts it.
void PageWorkerWake();
// The main loop, once a pass: resumes the work for one pass's budget.
void PageWorkerPass();
// Does all the work asked for now, in one step (before the window is opened again, before a
// control's command is acted on, at shutdown). Does nothing when called from the work itself.
void PageWorkerFinish();
// Called before each unit of work (a control made, painted or destroyed, a few list items); on
// the worker, hands the pass back first when its budget is spent. Anywhere else (a page's
// command rebuilding a part of it) it does nothing.
void PageWorkerSpend();

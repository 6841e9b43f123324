// A thread of the program's own: started with its body, woken from any thread, stopped and
// joined by the thread that started it. Every thread the program makes is one of these.
//
// The body runs until it returns. It waits for work with Wait or WaitFor, which return
// false once a stop is asked: the body then finishes what it must and returns. A wake is
// never lost: a Wake that comes while the body is busy makes its next wait return at once
// (several such wakes count as one).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/message_box.h"

class Worker {
 public:
  using Body = void (*)(void* context);
  // Makes the thread that runs worker.RunBody(); throws std::system_error when it cannot, as
  // std::thread does (a test puts one that fails).
  using Spawner = void (*)(std::thread& thread, Worker& worker);

  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    Stop();
    ReleaseSignal();
  }

  // Runs body(context) on a new thread. False, with why ("Quovix", step 0, the system's code:
  // the caller sets the step it reports), when the thread cannot be made or one still runs;
  // nothing runs then.
  bool Start(Body body, void* context, ErrorReason& why);
  // Any thread: the body's next wait (or the one in progress) returns true.
  void Wake();
  // The starting thread: the body's waits return false from now on (one in progress at
  // once), then the thread is joined. Nothing to do when none was started.
  void Stop();

  // Any thread.
  bool StopAsked();
  bool Finished() const { return finished_.load(); }  // the body has returned
  // The starting thread: a thread was started and is not joined yet.
  bool Started() const { return thread_.joinable(); }

  // The body's thread: waits for a wake; false when a stop is asked.
  bool Wait();
  // The same for about ms milliseconds at most; true also when the time ran out without a
  // stop. It may end a little early (or, rarely, spuriously): a timed body looks at its clock.
  bool WaitFor(int32_t ms);

  Spawner spawner = SpawnThread;
  static void SpawnThread(std::thread& thread, Worker& worker);
  void RunBody();  // the thread's entry

 private:
  // The wake and the stop: a condition variable in the portable build (worker_wait.cpp); in
  // the Windows build an auto-reset event (worker_wait_win.cpp), one system call a wait and a
  // wake, where the condition variable's timed wait costs several.
  void ResetSignal();    // Start, before the thread runs: no wake, no stop asked
  void AskStop();        // Stop, before the join
  void ReleaseSignal();  // the destructor
  std::mutex lock_;
  std::condition_variable changed_;
  bool woken_ = false;    // guarded by lock_: set by Wake, cleared by the wait it ends
  bool stopAsked_ = false;  // guarded by lock_: set by Stop, cleared by Start
  void* event_ = nullptr;  // the Windows build's event, made by the first Start
  std::atomic<bool> stopFlag_{false};  // the Windows build's stop asked
  std::atomic<bool> finished_{false};  // written by the body's thread as its last act
  Body body_ = nullptr;   // set by Start before the thread runs
  void* context_ = nullptr;
  std::thread thread_;    // made by Start, joined by Stop (the same thread calls both)
};

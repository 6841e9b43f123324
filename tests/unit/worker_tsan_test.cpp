// The program's one kind of thread: a start that fails says why and leaves nothing running;
// a wake is never lost; a stop ends a body that is waiting, busy or being woken, and joins.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/take_once.h"
#include "common/worker.h"

namespace {

struct Counting {
  Worker worker;
  std::atomic<int> wakes{0};
  std::atomic<bool> ran{false};

  static void Body(void* self) {
    auto& c = *static_cast<Counting*>(self);
    c.ran.store(true);
    while (c.worker.Wait()) c.wakes++;
  }
};

void FailingSpawner(std::thread&, Worker&) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(Worker, StartThatCannotMakeItsThreadSaysWhyAndLeavesNothingRunning) {
  Counting c;
  c.worker.spawner = FailingSpawner;
  ErrorReason why;
  EXPECT_FALSE(c.worker.Start(Counting::Body, &c, why));
  EXPECT_STREQ(why.part, "Quovix");
  EXPECT_EQ(why.code, uint32_t(EAGAIN));
  EXPECT_FALSE(c.worker.Started());
  c.worker.Wake();  // harmless with no thread
  c.worker.Stop();  // returns at once
  EXPECT_FALSE(c.ran.load());

  // The same worker starts once a thread can be made.
  c.worker.spawner = Worker::SpawnThread;
  ASSERT_TRUE(c.worker.Start(Counting::Body, &c, why));
  EXPECT_TRUE(c.worker.Started());
  c.worker.Stop();
  EXPECT_TRUE(c.ran.load());
  EXPECT_TRUE(c.worker.Finished());
  EXPECT_FALSE(c.worker.Started());
}

TEST(Worker, SecondStartWhileItRunsIsRefused) {
  Counting c;
  ErrorReason why;
  ASSERT_TRUE(c.worker.Start(Counting::Body, &c, why));
  EXPECT_FALSE(c.worker.Start(Counting::Body, &c, why));
  c.worker.Stop();
}

// A wake given while the body is busy is kept for its next wait.
TEST(Worker, WakeWhileBusyEndsTheNextWait) {
  struct Busy {
    Worker worker;
    std::atomic<int> stage{0};
    static void Body(void* self) {
      auto& b = *static_cast<Busy*>(self);
      b.stage.store(1);
      while (b.stage.load() != 2) std::this_thread::yield();  // busy until the wake was given
      b.stage.store(b.worker.Wait() ? 3 : -1);
      b.worker.Wait();  // until the stop
    }
  } b;
  ErrorReason why;
  ASSERT_TRUE(b.worker.Start(Busy::Body, &b, why));
  while (b.stage.load() != 1) std::this_thread::yield();
  b.worker.Wake();
  b.stage.store(2);
  while (b.stage.load() == 2) std::this_thread::yield();
  EXPECT_EQ(b.stage.load(), 3);
  b.worker.Stop();
}

TEST(Worker, StopEndsAWaitWithATimeLimit) {
  struct Resting {
    Worker worker;
    std::atomic<int> rests{0};
    static void Body(void* self) {
      auto& r = *static_cast<Resting*>(self);
      while (r.worker.WaitFor(60 * 60 * 1000)) r.rests++;  // an hour: only the stop ends it
    }
  } r;
  ErrorReason why;
  ASSERT_TRUE(r.worker.Start(Resting::Body, &r, why));
  r.worker.Stop();
  EXPECT_EQ(r.rests.load(), 0);
  EXPECT_TRUE(r.worker.StopAsked());
}

// Wakes from other threads racing the stop: the stop still ends the body and joins it, and
// every wake that was seen was counted once at most.
TEST(Worker, StopWhileOtherThreadsKeepWakingIt) {
  for (int round = 0; round < 20; round++) {
    Counting c;
    ErrorReason why;
    ASSERT_TRUE(c.worker.Start(Counting::Body, &c, why));
    std::atomic<bool> done{false};
    std::atomic<int> given{0};
    std::thread wakers[2];
    for (auto& w : wakers)
      w = std::thread([&] {
        while (!done.load()) {
          c.worker.Wake();
          given++;
        }
      });
    while (given.load() < 100) std::this_thread::yield();
    c.worker.Stop();
    EXPECT_TRUE(c.worker.Finished());
    done.store(true);
    for (auto& w : wakers) w.join();
    EXPECT_LE(c.wakes.load(), given.load());
  }
}

// A body that waits on a signal of its own (as the input reader waits on DirectInput's
// event) is reached by a wake and ended by a stop through the worker's wake hook.
TEST(Worker, WakeAndStopReachABodyWaitingOnItsOwnEvent) {
  struct Own {
    Worker worker;
    std::mutex lock;
    std::condition_variable cv;
    bool set = false;  // guarded by lock: the body's own signal
    std::atomic<int> wakes{0};
    static void Signal(void* self) {
      auto& o = *static_cast<Own*>(self);
      {
        std::lock_guard<std::mutex> hold(o.lock);
        o.set = true;
      }
      o.cv.notify_all();
    }
    static void Body(void* self) {
      auto& o = *static_cast<Own*>(self);
      for (;;) {
        std::unique_lock<std::mutex> hold(o.lock);
        o.cv.wait(hold, [&] { return o.set; });
        o.set = false;
        hold.unlock();
        if (o.worker.StopAsked()) return;
        o.wakes++;
      }
    }
  } o;
  o.worker.wakeHook = Own::Signal;
  o.worker.wakeHookContext = &o;
  ErrorReason why;
  ASSERT_TRUE(o.worker.Start(Own::Body, &o, why));
  o.worker.Wake();
  while (o.wakes.load() == 0) std::this_thread::yield();
  o.worker.Stop();  // would hang in the join without the hook
  EXPECT_TRUE(o.worker.Finished());
  EXPECT_EQ(o.wakes.load(), 1);
}

// A wake given before a start (after the last run's stop) is not carried into the run.
TEST(Worker, StartBeginsWithoutAnOldWake) {
  ErrorReason why;
  struct Once {
    Worker worker;
    std::atomic<int> result{0};
    static void Body(void* self) {
      auto& o = *static_cast<Once*>(self);
      o.result.store(o.worker.Wait() ? 1 : 2);
    }
  };
  Once o;
  o.worker.Wake();  // before the start: belongs to no run
  ASSERT_TRUE(o.worker.Start(Once::Body, &o, why));
  o.worker.Stop();
  EXPECT_EQ(o.result.load(), 2);  // its only wait ended by the stop, not by the earlier wake
}

TEST(TakeOnce, TheNewestPutIsTakenOnceAlsoAcrossThreads) {
  LockedTakeOnce<int> t;
  int v = 0;
  EXPECT_FALSE(t.Take(v));
  t.Put(1);
  t.Put(2);
  ASSERT_TRUE(t.Take(v));
  EXPECT_EQ(v, 2);
  EXPECT_FALSE(t.Take(v));
  t.Put(3);
  t.Clear();
  EXPECT_FALSE(t.Take(v));

  std::thread writer([&] {
    for (int i = 1; i <= 1000; i++) t.Put(i);
  });
  int last = 0;
  while (last != 1000) {
    if (t.Take(v)) {
      EXPECT_GT(v, last);
      last = v;
    }
  }
  writer.join();
}

}  // namespace

// The recordings' hand-over to a writer thread: a full queue refuses blocks instead of
// waiting, an empty one stops at once, and a stop with entries still queued handles every
// one of them, in order, before it returns.
#include <gtest/gtest.h>

#include <system_error>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/record_queue.h"

namespace {

ErrorReason why;  // of a start that fails

enum : int32_t { OpenCommand = 1, Frame = 2, Finish = 3 };
constexpr uint32_t BlockBytes = 64;

// A writer whose handler waits at a gate until the test opens it, and logs what it was given.
struct GatedWriter {
  std::mutex lock;
  std::condition_variable changed;
  bool open = true;
  int32_t handling = 0;            // entries the handler has begun
  std::vector<std::string> log;    // guarded by lock

  static void Handle(void* context, const RecordEntry& e) {
    auto* w = static_cast<GatedWriter*>(context);
    std::unique_lock<std::mutex> hold(w->lock);
    w->handling++;
    w->changed.notify_all();
    w->changed.wait(hold, [&] { return w->open; });
    std::string line;
    if (e.block) {
      // Every byte of the block is the frame number's low byte: the block arrived whole.
      bool whole = true;
      for (uint32_t i = 0; i < BlockBytes; i++) whole = whole && e.block[i] == uint8_t(e.value);
      line = "frame " + std::to_string(e.value) + (whole ? "" : " torn");
    } else {
      line = (e.kind == OpenCommand ? std::string("open ") : std::string("finish ")) +
             std::string(reinterpret_cast<const char*>(e.payload));
    }
    w->log.push_back(line);
  }

  void Close() {
    std::lock_guard<std::mutex> hold(lock);
    open = false;
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
  void WaitHandling(int32_t n) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return handling >= n; });
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> hold(lock);
    return log;
  }
};

bool PutFrame(RecordQueue& q, uint32_t number) {
  uint8_t* block = q.BeginBlock();
  if (!block) return false;
  std::memset(block, uint8_t(number), BlockBytes);
  q.CommitBlock(Frame, number);
  return true;
}

TEST(RecordQueue, FullRefusesBlocksWithoutWaitingAndTakesThemAgainOnceWritten) {
  GatedWriter w;
  RecordQueue q;
  ASSERT_TRUE(q.Start(GatedWriter::Handle, &w, why));
  ASSERT_TRUE(q.Reserve(3, BlockBytes));
  w.Close();
  ASSERT_TRUE(PutFrame(q, 1));
  w.WaitHandling(1);  // the writer holds frame 1: its room stays taken
  ASSERT_TRUE(PutFrame(q, 2));
  ASSERT_TRUE(PutFrame(q, 3));
  EXPECT_EQ(q.QueuedBlocks(), 3);
  int32_t refused = 0;
  for (uint32_t n = 4; n < 10; n++) refused += PutFrame(q, n) ? 0 : 1;
  EXPECT_EQ(refused, 6);
  // Commands still go in beside a full room.
  EXPECT_TRUE(q.PostCommand(Finish, 0, "a", 2));
  w.Open();
  q.Stop();
  EXPECT_EQ(w.Log(), (std::vector<std::string>{"frame 1", "frame 2", "frame 3", "finish a"}));

  // The room stays for the next run of the writer, with every block free again.
  ASSERT_TRUE(q.Start(GatedWriter::Handle, &w, why));
  EXPECT_TRUE(q.Reserve(3, BlockBytes));
  EXPECT_FALSE(q.Reserve(4, BlockBytes));  // no larger room while it exists
  for (uint32_t n = 10; n < 13; n++) EXPECT_TRUE(PutFrame(q, n));
  q.Stop();
  EXPECT_EQ(w.Log().size(), 7u);
  EXPECT_EQ(w.Log().back(), "frame 12");
}

TEST(RecordQueue, EmptyStopsAtOnceAndRefusesEverythingAfter) {
  GatedWriter w;
  RecordQueue q;
  EXPECT_EQ(q.BeginBlock(), nullptr);  // no writer, no room
  EXPECT_FALSE(q.PostCommand(OpenCommand, 0));
  ASSERT_TRUE(q.Start(GatedWriter::Handle, &w, why));
  EXPECT_FALSE(q.Start(GatedWriter::Handle, &w, why));
  EXPECT_EQ(q.BeginBlock(), nullptr);  // no room reserved yet
  EXPECT_TRUE(q.Running());
  q.Stop();
  EXPECT_FALSE(q.Running());
  EXPECT_TRUE(w.Log().empty());
  ASSERT_TRUE(q.Reserve(2, BlockBytes));
  EXPECT_EQ(q.BeginBlock(), nullptr);
  EXPECT_FALSE(q.PostCommand(OpenCommand, 0));
  q.Stop();  // a second stop does nothing
}

TEST(RecordQueue, WriterThatCannotStartRefusesEverythingAndSaysWhy) {
  GatedWriter w;
  RecordQueue q;
  q.worker.spawner = [](std::thread&, Worker&) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  ErrorReason failed;
  EXPECT_FALSE(q.Start(GatedWriter::Handle, &w, failed));
  EXPECT_EQ(failed.code, uint32_t(EAGAIN));
  EXPECT_FALSE(q.Running());
  ASSERT_TRUE(q.Reserve(2, BlockBytes));
  EXPECT_EQ(q.BeginBlock(), nullptr);
  EXPECT_FALSE(q.PostCommand(OpenCommand, 0));
  q.Stop();
  q.worker.spawner = Worker::SpawnThread;
  ASSERT_TRUE(q.Start(GatedWriter::Handle, &w, why));
  EXPECT_TRUE(q.PostCommand(OpenCommand, 0, "m", 2));
  q.Stop();
  EXPECT_EQ(w.Log().size(), 1u);
}

TEST(RecordQueue, StopWithFramesStillQueuedWritesThemBeforeTheFileIsFinished) {
  GatedWriter w;
  RecordQueue q;
  ASSERT_TRUE(q.Start(GatedWriter::Handle, &w, why));
  ASSERT_TRUE(q.Reserve(8, BlockBytes));
  w.Close();
  ASSERT_TRUE(q.PostCommand(OpenCommand, 0, "m1", 3));
  w.WaitHandling(1);
  for (uint32_t n = 1; n <= 5; n++) ASSERT_TRUE(PutFrame(q, n));
  ASSERT_TRUE(q.PostCommand(Finish, 0, "m1", 3));
  // A second recording begins before the first is written: its entries follow in order.
  ASSERT_TRUE(q.PostCommand(OpenCommand, 0, "m2", 3));
  for (uint32_t n = 6; n <= 8; n++) ASSERT_TRUE(PutFrame(q, n));
  ASSERT_TRUE(q.PostCommand(Finish, 0, "m2", 3));

  std::thread stopper([&] { q.Stop(); });
  while (q.Running()) std::this_thread::yield();
  EXPECT_FALSE(PutFrame(q, 9));  // nothing goes in once the stop is asked
  w.Open();
  stopper.join();
  EXPECT_EQ(w.Log(), (std::vector<std::string>{
                         "open m1", "frame 1", "frame 2", "frame 3", "frame 4", "frame 5",
                         "finish m1", "open m2", "frame 6", "frame 7", "frame 8", "finish m2"}));
}

TEST(RecordQueue, ManyFramesFromTheMainThreadArriveWholeAndInOrder) {
  struct Counter {
    uint32_t next = 1;
    uint32_t wrong = 0;
    static void Handle(void* context, const RecordEntry& e) {
      auto* c = static_cast<Counter*>(context);
      if (e.value != c->next || e.block[0] != uint8_t(e.value) ||
          e.block[BlockBytes - 1] != uint8_t(e.value))
        c->wrong++;
      c->next = e.value + 1;
    }
  } counter;
  RecordQueue q;
  ASSERT_TRUE(q.Start(Counter::Handle, &counter, why));
  ASSERT_TRUE(q.Reserve(4, BlockBytes));
  uint32_t put = 0, refused = 0;
  for (uint32_t n = 1; put < 20000; n++) {
    if (PutFrame(q, n)) {
      put++;
    } else {
      refused++;
      n--;  // the same frame again: the writer sees every number once
    }
  }
  q.Stop();
  EXPECT_EQ(counter.wrong, 0u);
  EXPECT_EQ(counter.next, put + 1);
}

}  // namespace

// The save button's saver, under ThreadSanitizer: the main thread asks and goes on while a
// save is being written; the newest settings are what ends in the file.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "settings/setting_saver.h"

namespace {

// A writer that records each image it is given and, while held, waits before returning.
struct FakeDisk {
  std::mutex lock;
  std::condition_variable changed;
  bool held = false;
  bool writing = false;
  bool fails = false;
  std::vector<int32_t> written;  // startX of each image written, in order
} disk;

bool WriteImage(const uint8_t (&bytes)[SettingFileBytes]) {
  SettingRecord record;
  SettingsFromFileBytes(bytes, record);
  std::unique_lock<std::mutex> hold(disk.lock);
  disk.writing = true;
  disk.changed.notify_all();
  disk.changed.wait(hold, [] { return !disk.held; });
  disk.writing = false;
  disk.written.push_back(record.startX);
  return !disk.fails;
}

class Saver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> hold(disk.lock);
    disk.held = disk.writing = disk.fails = false;
    disk.written.clear();
    std::memset(&record, 0, sizeof record);
  }
  void Hold(bool on) {
    std::lock_guard<std::mutex> hold(disk.lock);
    disk.held = on;
    disk.changed.notify_all();
  }
  void WaitWriting() {
    std::unique_lock<std::mutex> hold(disk.lock);
    disk.changed.wait(hold, [] { return disk.writing; });
  }
  std::vector<int32_t> Written() {
    std::lock_guard<std::mutex> hold(disk.lock);
    return disk.written;
  }
  SaveOutcome WaitOutcome() {
    for (;;) {
      if (const SaveOutcome o = saver.TakeOutcome(); o != SaveOutcome::None) return o;
      std::this_thread::yield();
    }
  }
  SettingRecord record;
  SettingSaver saver{WriteImage};
  ErrorReason why;
};

TEST_F(Saver, AsksWithoutWaitingForTheWriteAndTheNewestSettingsEndInTheFile) {
  ASSERT_TRUE(saver.Start(why));
  Hold(true);
  record.startX = 1;
  saver.RequestSave(record);
  WaitWriting();  // the first save is being written, and held there
  record.startX = 2;
  saver.RequestSave(record);  // returns although the write is held: the test would hang
  record.startX = 3;
  saver.RequestSave(record);  // replaces 2, not begun yet
  EXPECT_EQ(record.version, SettingVersion);
  EXPECT_EQ(saver.TakeOutcome(), SaveOutcome::None);
  Hold(false);
  saver.Stop();
  EXPECT_EQ(Written(), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(saver.TakeOutcome(), SaveOutcome::Saved);
  EXPECT_EQ(saver.TakeOutcome(), SaveOutcome::None);  // once
}

TEST_F(Saver, StopWritesTheSaveAskedForLast) {
  ASSERT_TRUE(saver.Start(why));
  record.startX = 7;
  saver.RequestSave(record);
  saver.Stop();
  EXPECT_EQ(Written(), std::vector<int32_t>{7});
}

TEST_F(Saver, AFailedWriteIsToldOnce) {
  ASSERT_TRUE(saver.Start(why));
  {
    std::lock_guard<std::mutex> hold(disk.lock);
    disk.fails = true;
  }
  saver.RequestSave(record);
  EXPECT_EQ(WaitOutcome(), SaveOutcome::Failed);
  EXPECT_EQ(saver.TakeOutcome(), SaveOutcome::None);
  saver.Stop();
}

TEST_F(Saver, WithoutItsThreadTheStartFailsAndASaveIsToldAsFailed) {
  saver.worker.spawner = [](std::thread&, Worker&) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EXPECT_FALSE(saver.Start(why));
  EXPECT_EQ(why.code, uint32_t(EAGAIN));
  record.startX = 5;
  saver.RequestSave(record);
  EXPECT_EQ(saver.TakeOutcome(), SaveOutcome::Failed);  // never "saved" for a file not written
  EXPECT_TRUE(Written().empty());
  saver.Stop();
}

}  // namespace

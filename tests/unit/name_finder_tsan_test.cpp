// The recording names found off the main thread, under ThreadSanitizer: the main thread asks
// and goes on while the file system is asked, and takes only the answer to what it asked last.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "capture/name_finder.h"

namespace {

const std::string Base = ".\\Capture\\20260105123456";

// Names that exist, and a gate that holds every look-up while it is shut.
struct FakeFolder {
  std::mutex lock;
  std::condition_variable changed;
  std::set<std::string> files;
  bool shut = false;
  int waiting = 0;  // look-ups held at the gate
} folder;

bool Taken(const char* path) {
  std::unique_lock<std::mutex> hold(folder.lock);
  folder.waiting++;
  folder.changed.notify_all();
  folder.changed.wait(hold, [] { return !folder.shut; });
  folder.waiting--;
  return folder.files.count(path) != 0;
}

class Finder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> hold(folder.lock);
    folder.files = {Base + ".avi", Base + "_1.wav"};  // the first free base is "_2"
    folder.shut = false;
  }
  void TearDown() override { finder.Stop(); }
  void Shut(bool on) {
    std::lock_guard<std::mutex> hold(folder.lock);
    folder.shut = on;
    folder.changed.notify_all();
  }
  void WaitHeld() {
    std::unique_lock<std::mutex> hold(folder.lock);
    folder.changed.wait(hold, [] { return folder.waiting > 0; });
  }
  std::string Take() {  // the answer, waiting for it
    char base[CapturePathBytes];
    while (!finder.TakeRecordingBase(base)) std::this_thread::yield();
    return base;
  }
  NameFinder finder{Taken};
  ErrorReason why;
};

TEST_F(Finder, AsksWithoutWaitingAndHandsTheFreeBaseBackOnce) {
  ASSERT_TRUE(finder.Start(why));
  Shut(true);
  finder.RequestRecordingBase(Base.c_str());  // returns with the look-up held
  WaitHeld();
  char base[CapturePathBytes];
  EXPECT_FALSE(finder.TakeRecordingBase(base));
  Shut(false);
  EXPECT_EQ(Take(), Base + "_2");
  EXPECT_FALSE(finder.TakeRecordingBase(base));
}

TEST_F(Finder, OnlyTheRequestAskedLastIsAnswered) {
  ASSERT_TRUE(finder.Start(why));
  Shut(true);
  finder.RequestRecordingBase(Base.c_str());
  WaitHeld();
  const std::string later = ".\\Capture\\20260105123457";  // a second later: all free
  finder.RequestRecordingBase(later.c_str());
  Shut(false);
  EXPECT_EQ(Take(), later);
  char base[CapturePathBytes];
  EXPECT_FALSE(finder.TakeRecordingBase(base)) << "the first request's answer is dropped";
}

TEST_F(Finder, ACancelledRequestIsNeverAnswered) {
  ASSERT_TRUE(finder.Start(why));
  Shut(true);
  finder.RequestRecordingBase(Base.c_str());
  WaitHeld();
  finder.Cancel();
  Shut(false);
  finder.Stop();  // the search in progress has ended
  char base[CapturePathBytes];
  EXPECT_FALSE(finder.TakeRecordingBase(base));
}

TEST_F(Finder, WithoutItsThreadNothingIsAskedOrAnswered) {
  finder.worker.spawner = [](std::thread&, Worker&) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EXPECT_FALSE(finder.Start(why));
  EXPECT_EQ(why.code, uint32_t(EAGAIN));
  finder.RequestRecordingBase(Base.c_str());
  char base[CapturePathBytes];
  EXPECT_FALSE(finder.TakeRecordingBase(base));
}

}  // namespace

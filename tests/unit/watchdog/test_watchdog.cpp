// Linked into every unit-test program: a test that hangs (a thread that never answers, a
// wait that never ends) fails its program within a minute with the test's name, instead of
// holding the run until ctest's own time-out. A thread of its own watches the test that
// runs and ends the program when one test has run longer than the bound.
//
// QUOVIX_TEST_WATCHDOG_S sets the bound in seconds; 0 turns the watchdog off (a debugger).
// The bound is generous: no test comes near it on a loaded machine, so only a hang trips it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr int DefaultBoundSeconds = 60;

class Watchdog : public testing::EmptyTestEventListener {
 public:
  explicit Watchdog(int boundSeconds) : bound_(boundSeconds) {}
  ~Watchdog() override { Stop(); }

  void OnTestProgramStart(const testing::UnitTest&) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!thread_.joinable()) thread_ = std::thread(&Watchdog::Watch, this);
  }
  void OnTestStart(const testing::TestInfo& test) override {
    std::lock_guard<std::mutex> hold(lock_);
    name_ = std::string(test.test_suite_name()) + "." + test.name();
    since_ = std::chrono::steady_clock::now();
    testRunning_ = true;
  }
  void OnTestEnd(const testing::TestInfo&) override {
    std::lock_guard<std::mutex> hold(lock_);
    testRunning_ = false;
  }
  void OnTestProgramEnd(const testing::UnitTest&) override { Stop(); }

 private:
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

  void Watch() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
      if (testRunning_ && std::chrono::steady_clock::now() - since_ > bound_) {
        std::fflush(stdout);  // what the test printed so far, its failures included
        std::fprintf(stderr,
                     "\nwatchdog: %s has run for more than %d s and is taken to hang (a "
                     "thread that never answered, a wait that never ended); the program ends "
                     "here. QUOVIX_TEST_WATCHDOG_S sets the bound (0: off).\n",
                     name_.c_str(), int(bound_.count()));
        std::fflush(stderr);
        std::abort();
      }
      changed_.wait_for(hold, std::chrono::milliseconds(250));
    }
  }

  const std::chrono::seconds bound_;
  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_: written by the test program's thread, read by the watchdog's.
  bool stopping_ = false;
  bool testRunning_ = false;
  std::string name_;
  std::chrono::steady_clock::time_point since_;
  std::thread thread_;  // made at the program's start, joined at its end (main thread)
};

const bool installed = [] {
  int seconds = DefaultBoundSeconds;
  if (const char* value = std::getenv("QUOVIX_TEST_WATCHDOG_S")) seconds = std::atoi(value);
  // The listener list owns the listener from here on.
  if (seconds > 0) testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(seconds));
  return true;
}();

}  // namespace

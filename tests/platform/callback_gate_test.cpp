// label: platform
#include "platform/callback_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

using GateRun = CallbackGate::Run;

TEST(CallbackGateRuns, OnlyCallbacksOfTheCurrentRunPass) {
  CallbackGate gate;
  const GateRun first = gate.currentRun();
  int calls = 0;
  EXPECT_TRUE(gate.pass(first, [&] { ++calls; }));
  gate.endRun();
  const GateRun second = gate.currentRun();
  EXPECT_NE(second, first);
  EXPECT_FALSE(gate.pass(first, [&] { ++calls; })) << "a handler of the ended run passed";
  EXPECT_TRUE(gate.pass(second, [&] { ++calls; }));
  EXPECT_EQ(calls, 2);
}

TEST(CallbackGateRuns, AThrowingCallbackStillLeaves) {
  CallbackGate gate;
  EXPECT_THROW(gate.pass(gate.currentRun(), [] { throw 1; }), int);
  // A passage left open would make this wait for good.
  gate.endRun();
}

// A callback that ends its own run (a stop() from within onReady) is not
// waited for: that would wait for itself. A callback of another gate on the
// same thread does not count as one of this gate's.
TEST(CallbackGateRuns, ACallbackMayEndItsOwnRun) {
  CallbackGate gate;
  CallbackGate other;
  bool ranOn = false;
  gate.pass(gate.currentRun(), [&] {
    other.pass(other.currentRun(), [&] { gate.endRun(); });
    gate.endRun();
    ranOn = true;
  });
  EXPECT_TRUE(ranOn);
  other.endRun();
}

TEST(CallbackGateRuns, EndingARunWaitsForItsCallbackOnAnotherThread) {
  CallbackGate gate;
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  std::atomic<bool> finished{false};
  std::thread callbackThread([&] {
    gate.pass(gate.currentRun(), [&] {
      std::unique_lock lock(mutex);
      entered = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      finished = true;
    });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered; });
  }
  std::atomic<bool> ended{false};
  std::thread ender([&] {
    gate.endRun();
    EXPECT_TRUE(finished) << "endRun() returned while the callback was still running";
    ended = true;
  });
  // A gate that does not wait has long returned by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(ended);
  {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  ender.join();
  callbackThread.join();
  EXPECT_TRUE(ended);
}

// A callback of the run being ended asks for its next read, as a receiver's
// handler does, while the stop waits for it: that read belongs to the ended
// run, or it would report after the stop had returned.
TEST(CallbackGateRuns, AHandlerArmedWhileItsRunEndsBelongsToTheEndedRun) {
  CallbackGate gate;
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool ending = false;
  GateRun armed = gate.currentRun();
  std::thread callbackThread([&] {
    gate.pass(gate.currentRun(), [&] {
      std::unique_lock lock(mutex);
      entered = true;
      changed.notify_all();
      changed.wait(lock, [&] { return ending; });
      lock.unlock();
      // Long enough for the ender to be waiting inside endRun().
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      armed = gate.currentRun();
    });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered; });
  }
  std::thread ender([&] {
    {
      std::lock_guard lock(mutex);
      ending = true;
      changed.notify_all();
    }
    gate.endRun();
  });
  ender.join();
  callbackThread.join();
  int calls = 0;
  EXPECT_FALSE(gate.pass(armed, [&] { ++calls; })) << "a handler armed during the stop passed after it";
  EXPECT_EQ(calls, 0);
  // Once the run has ended, handlers armed anew belong to the next one.
  EXPECT_TRUE(gate.pass(gate.currentRun(), [&] { ++calls; }));
  EXPECT_EQ(calls, 1);
}

}  // namespace LUMETRA_FILE_LOCAL
}  // namespace quorvex::platform

// Keeps an object's promise that once stop() has returned none of its
// callbacks runs. A check that the object is still running, made under a
// lock that is then let go before the callback, leaves a window in which
// stop() can run to its end on another thread; the gate closes the window by
// counting the callbacks that have passed its check, and the stop waits for
// them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

namespace quorvex::platform {

// Callbacks belong to a run (a start to its stop, say): a handler installed
// during a run keeps currentRun() and passes while that run lasts. endRun()
// starts the next run and returns once no callback of the ended one is
// running on another thread; none starts afterwards. A callback that ends the
// run itself (a stop() from within onReady) is not waited for: it returns to
// the rest of its own body. A handler armed while a run is ending (a read
// that a callback of the ending run asks for again, say) belongs to the
// ended run. Callbacks must not wait for a thread that is ending the run.
class CallbackGate {
 public:
  using Run = std::uint64_t;
  // The run a gate begins in: an object whose stop() is final keeps every
  // callback in it.
  static constexpr Run firstRun = 0;

  CallbackGate() = default;
  CallbackGate(const CallbackGate&) = delete;
  CallbackGate& operator=(const CallbackGate&) = delete;

  Run currentRun() const;

  // Calls `body` when `run` is still the current run; says whether it did.
  template <class Body>
  bool pass(Run run, Body&& body) {
    if (!enter(run)) return false;
    const Passage passage(*this);
    std::forward<Body>(body)();
    return true;
  }

  void endRun();

 private:
  // Leaves on every way out of the body, a throw included.
  class Passage {
   public:
    explicit Passage(CallbackGate& gate) : gate_(gate) {}
    ~Passage() { gate_.leave(); }
    Passage(const Passage&) = delete;
    Passage& operator=(const Passage&) = delete;

   private:
    CallbackGate& gate_;
  };

  bool enter(Run run);
  void leave();

  mutable std::mutex mutex_;
  std::condition_variable left_;
  Run run_ = firstRun;
  // Callbacks between enter() and leave(), on any thread.
  std::size_t passing_ = 0;
  // endRun() calls waiting for those callbacks.
  std::size_t ending_ = 0;
};

}  // namespace quorvex::platform

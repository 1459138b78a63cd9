// A process-wide log sink for one scope: installed when made, and standard
// error put back when it goes, however the test leaves the scope (a failed
// ASSERT returns early). A sink left behind would take the next test's log
// writes, and one that refers to objects of its own test (an executor's
// clock, say) would read them after they are gone. Declare it after what its
// sink refers to, so that it goes first.
#pragma once

#include <memory>
#include <utility>

#include "platform/log.h"

namespace quorvex::test {

template <class Sink = platform::CapturingLogSink>
class ScopedLogSink {
 public:
  template <class... Arguments>
  explicit ScopedLogSink(Arguments&&... arguments)
      : sink_(std::make_shared<Sink>(std::forward<Arguments>(arguments)...)) {
    platform::installLogSink(sink_);
  }
  ~ScopedLogSink() { platform::installLogSink(nullptr); }
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

  Sink* operator->() const { return sink_.get(); }

 private:
  std::shared_ptr<Sink> sink_;
};

}  // namespace quorvex::test

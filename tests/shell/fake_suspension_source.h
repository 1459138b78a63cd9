// A suspension source that tests drive by hand.
#pragma once

#include <utility>

#include "Lumetra_Receiver/shell/suspension_source.h"

namespace quorvex {

class FakeSuspensionSource final : public SuspensionSource {
 public:
  void observe(Handler handler) override {
    ++observeCount;
    handler_ = std::move(handler);
  }
  void send(SecuritySuspension suspension, bool begins) {
    if (handler_) handler_(SuspensionEvent{suspension, begins});
  }

  int observeCount = 0;

 private:
  Handler handler_;
};

}  // namespace quorvex

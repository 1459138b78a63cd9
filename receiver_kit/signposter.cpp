// The process's signpost sink and the intervals that report to it.
#include "receiver_kit/signposter.h"

#include <mutex>
#include <utility>

namespace quorvex {
namespace {

// Guards installedSink; tracing is off until a sink is installed.
std::mutex sinkMutex;
std::shared_ptr<SignpostSink> installedSink;

// Returns a copy, so an interval keeps its sink alive even after another is installed.
std::shared_ptr<SignpostSink> currentSink() {
  std::lock_guard guard(sinkMutex);
  return installedSink;
}

}  // namespace

void installSignpostSink(std::shared_ptr<SignpostSink> sink) {
  std::lock_guard guard(sinkMutex);
  installedSink = std::move(sink);
}

Signposter::Signposter(std::string subsystem, std::string category, const platform::MonotonicClock& clock)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), clock_(clock) {}

Signposter::Interval Signposter::beginInterval(std::string_view name) const { return Interval(this, name, currentSink()); }

Signposter::Interval::Interval(const Signposter* owner, std::string_view name, std::shared_ptr<SignpostSink> sink)
    : owner_(owner), name_(name), sink_(std::move(sink)) {
  // Without a sink the interval takes no identifier and reads no clock; end() then records
  // nothing.
  if (!sink_) return;
  // Relaxed order suffices: only distinct values are needed, not ordering with other memory.
  identifier_ = owner_->nextIdentifier_.fetch_add(1, std::memory_order_relaxed);
  beginNanoseconds_ = owner_->clock_.nowNanoseconds();
}

// Taking the sink leaves the moved-from interval empty, so its destructor records nothing.
Signposter::Interval::Interval(Interval&& other) noexcept
    : owner_(other.owner_),
      name_(other.name_),
      sink_(std::move(other.sink_)),
      identifier_(other.identifier_),
      beginNanoseconds_(other.beginNanoseconds_) {}

void Signposter::Interval::end() {
  // Clearing the sink before recording makes a second end(), or the destructor after end(), do
  // nothing.
  const std::shared_ptr<SignpostSink> sink = std::exchange(sink_, nullptr);
  if (!sink) return;
  sink->record(SignpostInterval{owner_->subsystem_, owner_->category_, std::string(name_), identifier_,
                                beginNanoseconds_, owner_->clock_.nowNanoseconds()});
}

}  // namespace quorvex
